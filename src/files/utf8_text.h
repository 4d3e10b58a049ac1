#pragma once
// UTF-8 helpers for text read from the file system: names and file contents are
// bytes on Linux, but everything the page sees must be valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace vaxel {

bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower-casing of valid UTF-8 (ASCII handled without allocation games).
std::string utf8_lower(std::string_view text);

// Number of Unicode scalar values in valid UTF-8.
size_t utf8_length(std::string_view text);

// The first `count` scalar values of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, size_t count);

// Valid UTF-8 without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vaxel
