/*
 * Checks, repairs, measures, cuts and re-cases UTF-8 held as plain bytes. Validation, flaw
 * reporting, repair and white-space trimming share one strict sequence check, which refuses
 * overlong forms, surrogates and values past U+10FFFF. The counting and offset functions look only
 * at lead and continuation bits, so they need input that is already valid. No state is kept
 * between calls.
 */
#include "files/utf8_text.h"

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace vaxel {
namespace {

// Bytes from 0x80 up pass unchanged, so multi-byte characters survive.
char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t valid_sequence_length(const unsigned char* s, size_t n) {
  // Read without a check: `n` must be at least 1.
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && (s[1] & 0xC0) == 0x80 ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && s[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && s[1] > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
      return 0;
    if (c == 0xF0 && s[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && s[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes a sequence starting with `lead` needs, or 0 for a byte that cannot start one.
size_t sequence_length(unsigned char lead) {
  // ASCII also gives 0, so this is asked only about bytes that valid_sequence_length has refused.
  return (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
         : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
}

// How many bytes of an invalid sequence to replace by one U+FFFD: the maximal
// prefix of a well-formed sequence, at least one byte.
size_t invalid_prefix_length(const unsigned char* s, size_t n) {
  unsigned char c = s[0];
  size_t need = sequence_length(c);
  if (need == 0) return 1;
  size_t i = 1;
  for (; i < need && i < n; ++i) {
    unsigned char b = s[i];
    // Four leads narrow the range of the second byte, with the same limits as
    // valid_sequence_length. E2 82 41 gives 2, which leaves the 41 to be read as a letter; ED A0
    // 80 gives 1, since A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) break;
  }
  return i;
}

// `len` must come from valid_sequence_length and not be 0, which would read four bytes. E2 82 AC
// gives 0x2000 + 0x80 + 0x2C = U+20AC.
char32_t decode_at(const unsigned char* s, size_t len) {
  switch (len) {
    case 1: return s[0];
    case 2: return ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3: return ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    default:
      return ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  }
}

// Zero-width characters such as U+200B are not in the list, so trimming keeps them.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    // Copied because `p + i` may not be aligned for a word; the mask then tests the top bit of
    // eight bytes at once, in either byte order.
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Skip ASCII a word at a time: most text is mostly ASCII.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    // Steps over ASCII that shares a word with a non-ASCII byte, and over a tail shorter than a
    // word.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    size_t len = valid_sequence_length(s + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::optional<Utf8Flaw> first_utf8_flaw(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (size_t len = valid_sequence_length(s + i, n - i)) {
      i += len;
      continue;
    }
    const size_t length = invalid_prefix_length(s + i, n - i);
    // Cut short means the good prefix reaches the end and its lead wants more: a final E2 82 has 2
    // of 3 bytes. A final FF needs 0, so it is a wrong byte.
    return Utf8Flaw{i, length, i + length == n && length < sequence_length(s[i])};
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  std::string out;
  out.reserve(n + 8);
  size_t i = 0;
  while (i < n) {
    size_t len = valid_sequence_length(s + i, n - i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // At least 1, so the loop always moves on.
      i += invalid_prefix_length(s + i, n - i);
    }
  }
  return out;
}

std::string utf8_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // GLib answers a NUL-terminated string, so NUL bytes (valid UTF-8) are kept by
  // lower-casing the pieces between them.
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t nul = text.find('\0', start);
    // The piece is not NUL-terminated, so its length goes to GLib with it. Two NULs in a row give
    // an empty piece between them.
    std::string_view piece = text.substr(start, nul == std::string_view::npos ? nul : nul - start);
    std::unique_ptr<gchar, decltype(&g_free)> lower(
        g_utf8_strdown(piece.data(), static_cast<gssize>(piece.size())), &g_free);
    out += lower.get();
    if (nul == std::string_view::npos) break;
    out += '\0';
    start = nul + 1;
  }
  return out;
}

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

size_t utf16_length(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Leads from F0 up start characters beyond U+FFFF, which take a surrogate pair in UTF-16.
    if ((byte & 0xC0) != 0x80) count += byte >= 0xF0 ? 2 : 1;
  }
  return count;
}

// `from` must be the start of a character. In an "a", a four-byte emoji and a "b", 3 units from 0
// lead to byte 5, while 2 units give nothing because the emoji needs two and one is left.
std::optional<size_t> utf16_advance(std::string_view text, size_t from, size_t units) {
  size_t at = from;
  while (units > 0) {
    if (at >= text.size()) return std::nullopt;
    auto byte = static_cast<unsigned char>(text[at]);
    size_t width = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    size_t taken = width == 4 ? 2 : 1;
    if (taken > units) return std::nullopt;
    units -= taken;
    at += width;
  }
  // Catches a `from` past the end when `units` is 0, and a last character whose lead promises more
  // bytes than there are.
  return at <= text.size() ? std::optional<size_t>(at) : std::nullopt;
}

std::string_view utf8_prefix(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of the character after the last one wanted, so that one keeps all
      // its bytes.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

size_t unicode_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = valid_sequence_length(s, text.size());
  // The length is tested first, as decode_at cannot take 0.
  return len != 0 && is_unicode_space(decode_at(s, len)) ? len : 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t begin = 0, end = text.size();
  while (size_t len = unicode_space_length(text.substr(begin))) begin += len;
  // Works backwards: step over continuation bytes to a possible lead, then require the sequence to
  // fill the bytes up to `end` exactly. For a space, "a" and U+3000, `end` goes from 5 to 2 and
  // stops at the "a". Text of white space alone is already used up from the front.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (s[start] & 0xC0) == 0x80) --start;
    size_t len = end - start;
    if (valid_sequence_length(s + start, len) != len || !is_unicode_space(decode_at(s + start, len)))
      break;
    end = start;
  }
  // A view into `text`, valid only as long as its bytes are.
  return text.substr(begin, end - begin);
}

}  // namespace vaxel
