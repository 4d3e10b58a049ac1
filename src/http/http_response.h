#pragma once
// The bounded summary of one response that crosses to the page, and the pieces
// that keep it bounded while the response is still arriving.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_request.h"

namespace vaxel {

inline constexpr std::size_t kMaxResponseHeaderPairs = 100;
inline constexpr std::size_t kMaxHeaderValueChars = 8192;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HttpResponse {
  std::uint16_t status = 0;
  std::string status_text;
  std::vector<HeaderPair> headers;
  std::string body;
  bool binary = false;
  bool truncated = false;
  std::uint64_t size = 0;
  std::uint64_t millis = 0;
};

// Response headers grouped by name in order of first arrival, one pair per value,
// keeping only what can be among the first 100 pairs, so an endless stream of
// headers costs bounded memory.
class ResponseHeaders {
 public:
  void add(std::string_view name, std::string_view value);
  void clear() { groups_.clear(); }
  // Lower-case names; values as UTF-8 (invalid bytes replaced) cut to 8,192 characters.
  std::vector<HeaderPair> pairs() const;
  // The first value of a header (name in lower case), or nothing.
  const std::string* first(std::string_view lower_name) const;

 private:
  struct Group {
    std::string name;
    std::vector<std::string> values;  // raw bytes, cut where no kept character can lie beyond
  };
  void trim_to_limit();
  std::vector<Group> groups_;
};

// Body bytes up to the limit; `add` answers false once the limit is reached and
// reading should stop.
class BodyBuffer {
 public:
  // Room for the body the server announced (never past the limit), so a large
  // body is not copied again and again as it grows.
  void expect(std::size_t announced_size);
  bool add(std::string_view chunk);
  bool truncated() const { return truncated_; }
  const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }
  void clear() { bytes_.clear(); truncated_ = false; }

 private:
  std::string bytes_;
  bool truncated_ = false;
};

struct BodyText {
  std::string text;
  bool binary = false;
};

// Text when the bytes are UTF-8, also when a cut body ends inside a character;
// binary (empty text) otherwise.
BodyText decode_body(std::string bytes, bool truncated);

}  // namespace vaxel
