#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// A long request body sent in parts, so the page never hands over megabytes in
// one copy (a copy of 5 MB held its frame for 30 ms). Every part names its
// upload and its place, "<id>:<index>"; all but the last also carry the "more"
// header. The parts wait here until the last one completes the body, and only
// then does the call run, with the body as if it had come whole.
inline constexpr std::string_view kBodyPartHeader = "x-vaxel-part";
inline constexpr std::string_view kBodyMoreHeader = "x-vaxel-more";

class BodyParts {
 public:
  // Uploads left unfinished (a page reloaded mid-way) are forgotten, oldest
  // first, beyond this many.
  static constexpr std::size_t kMaxOpenUploads = 4;

  // Adds a part. Gives the whole body once the last part is in, nothing while
  // more are to come, and "invalid request body" for a label that cannot be
  // read or a part out of its place (its upload is then forgotten). Index 0
  // always starts the upload afresh.
  Result<std::optional<std::string>> add(std::string_view label, std::string part, bool more);

  std::size_t open_uploads() const { return uploads_.size(); }

 private:
  struct Upload {
    std::string id;
    std::size_t next = 0;
    std::string body;
  };
  std::deque<Upload> uploads_;
};

}  // namespace vaxel
