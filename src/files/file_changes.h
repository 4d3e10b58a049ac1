#pragma once
// Documents saved from what changed. Autosave writes a document two seconds
// after each pause in typing; sending megabytes each time held the page for a
// tenth of a second. The text last written this way to each of a few files is
// held here, so a save sends the one stretch that changed since, and the file
// is written whole from it exactly as a save of the whole text would write it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// The answer to a change made against another text than the one held for the
// file: the page then sends the whole text.
inline constexpr std::string_view kFileOutOfStepMessage = "changes do not fit the text held for the file";

// A change of a file's text: without `base` the whole text; with it, `remove`
// UTF-16 units at `at` of the text held for the file (of version `base` and
// `length` units) replaced by the call's text.
struct FileTextChange {
  std::optional<std::uint64_t> base;
  std::size_t length = 0;
  std::size_t at = 0;
  std::size_t remove = 0;
};

struct HeldText {
  std::string text;
  std::size_t units = 0;
};

class HeldFileTexts {
 public:
  // Files beyond this many (one per pane, and some room) are forgotten, oldest first.
  static constexpr std::size_t kMaxFiles = 4;

  // The file's next text: `body` itself, or the held text with the change made.
  // Refused when the change does not fit the text held for `path`.
  Result<HeldText> next_text(std::string_view path, const FileTextChange& change, std::string_view body) const;

  // Holds `text` as the one written to `path`; answers its version.
  std::uint64_t keep(std::string_view path, HeldText text);

  // Nothing is known of what `path` holds (its write failed).
  void forget(std::string_view path);

 private:
  struct File {
    std::string path;
    HeldText text;
    std::uint64_t version = 0;
  };
  std::deque<File> files_;
  std::uint64_t versions_ = 0;
};

}  // namespace vaxel
