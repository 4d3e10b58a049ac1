#pragma once
// UTF-8 helpers for text read from the file system: names and file contents are
// bytes on Linux, but everything the page sees must be valid UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);

// The first place where `bytes` is not UTF-8: where the bad sequence starts, how
// many of its bytes could begin a character (at least 1), and whether the text
// ends inside it (a character cut short rather than a wrong byte).
struct Utf8Flaw {
  size_t at = 0;
  size_t length = 0;
  bool cut_short = false;
};
std::optional<Utf8Flaw> first_utf8_flaw(std::string_view bytes);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Full Unicode lower-casing of valid UTF-8 (ASCII handled without allocation games).
std::string utf8_lower(std::string_view text);

// Number of Unicode scalar values in valid UTF-8.
size_t utf8_length(std::string_view text);

// The length of valid UTF-8 in UTF-16 code units (the page's string length).
size_t utf16_length(std::string_view text);

// The byte offset `units` UTF-16 code units on from the byte offset `from` in
// valid UTF-8; nothing when that passes the end or falls between the two units
// of one character.
std::optional<size_t> utf16_advance(std::string_view text, size_t from, size_t units);

// The first `count` scalar values of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, size_t count);

// The length in bytes of the Unicode white-space character that `text` starts
// with, or 0 when it starts with anything else (invalid UTF-8 included).
size_t unicode_space_length(std::string_view text);

// Valid UTF-8 without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// Only the letters A-Z and a-z change case; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

}  // namespace vaxel
