#include "export/html_safety.h"

#include <array>
#include <cstdint>

namespace vaxel {
namespace {

constexpr std::array<std::string_view, 6> kDenied{"<script", "javascript:", "<iframe", "<embed", "<object",
                                                  "data:text/html"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool contains_denied(std::string_view s) {
  for (std::string_view d : kDenied)
    if (s.find(d) != std::string_view::npos) return true;
  return false;
}

// The named references that spell URL punctuation and white space; letters
// have no short named forms worth an attacker's while.
constexpr std::array<std::pair<std::string_view, char>, 12> kNamed{{
    {"colon", ':'}, {"tab", '\t'}, {"newline", '\n'}, {"sol", '/'}, {"lpar", '('}, {"rpar", ')'},
    {"period", '.'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
}};

// Decodes numeric and the named references above in lower-cased text, the way
// a browser does inside attribute values (the closing ";" may be missing).
// Characters beyond ASCII decode to a placeholder: only ASCII spells danger.
std::string decode_references(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      const bool hex = j < s.size() && s[j] == 'x';
      if (hex) ++j;
      std::uint32_t cp = 0;
      const std::size_t digits_begin = j;
      while (j < s.size() && (hex ? is_hex(s[j]) : is_digit(s[j]))) {
        const char c = s[j];
        const std::uint32_t d = is_digit(c) ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10);
        if (cp < 0x110000) cp = cp * (hex ? 16 : 10) + d;
        ++j;
      }
      if (j == digits_begin) {
        out += s[i];
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      if (cp != 0) out += cp < 0x80 ? static_cast<char>(cp) : '\x7f';
      i = j - 1;
      continue;
    }
    bool matched = false;
    for (const auto& [name, ch] : kNamed) {
      if (s.substr(j, name.size()) == name) {
        std::size_t end = j + name.size();
        if (end < s.size() && s[end] == ';') ++end;
        out += ch;
        i = end - 1;
        matched = true;
        break;
      }
    }
    if (!matched) out += s[i];
  }
  return out;
}

// URL parsers drop tabs and line breaks anywhere in a URL ("java&#9;script:").
std::string without_url_blanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// An attribute whose name starts with "on" followed by letters, then "=",
// anywhere inside a tag but outside quoted values.
bool has_event_handler_attribute(std::string_view s) {
  bool in_tag = false;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!in_tag) {
      if (c == '<') in_tag = true;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c == '>') {
      in_tag = false;
      continue;
    }
    if (c != 'o' || i == 0 || i + 1 >= s.size() || s[i + 1] != 'n') continue;
    const char before = s[i - 1];
    if (!is_tag_space(before) && before != '"' && before != '\'' && before != '/') continue;
    std::size_t j = i + 2;
    while (j < s.size() && is_letter(s[j])) ++j;
    if (j == i + 2) continue;
    while (j < s.size() && is_tag_space(s[j])) ++j;
    if (j < s.size() && s[j] == '=') return true;
  }
  return false;
}

// SVG animation elements (set, animate) can write an event-handler attribute:
// attributeName="onclick". Refuse any attributeName whose value starts with "on".
bool animates_event_handler(std::string_view s) {
  constexpr std::string_view kName = "attributename";
  for (std::size_t at = s.find(kName); at != std::string_view::npos; at = s.find(kName, at + 1)) {
    std::size_t j = at + kName.size();
    while (j < s.size() && is_tag_space(s[j])) ++j;
    if (j >= s.size() || s[j] != '=') continue;
    ++j;
    while (j < s.size() && is_tag_space(s[j])) ++j;
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) ++j;
    while (j < s.size() && is_tag_space(s[j])) ++j;
    if (s.substr(j, 2) == "on") return true;
  }
  return false;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_safe_html_fragment(std::string_view fragment) {
  const std::string lowered = ascii_lower_copy(fragment);
  if (contains_denied(lowered)) return false;
  if (has_event_handler_attribute(lowered)) return false;
  const std::string decoded = decode_references(lowered);
  if (contains_denied(without_url_blanks(decoded))) return false;
  if (animates_event_handler(decoded)) return false;
  return true;
}

bool is_plain_highlight(std::string_view fragment) {
  constexpr std::string_view kClose = "</span>";
  constexpr std::string_view kOpen = "<span class=\"hl-";
  for (std::size_t i = fragment.find('<'); i != std::string_view::npos; i = fragment.find('<', i)) {
    if (fragment.size() - i < 7) return false;
    const std::string_view rest = fragment.substr(i);
    if (starts_with(rest, kClose)) {
      i += kClose.size();
      continue;
    }
    if (!starts_with(rest, kOpen)) return false;
    std::size_t j = i + kOpen.size();
    while (j < fragment.size() && (is_letter(fragment[j]) || is_digit(fragment[j]) || fragment[j] == '-')) ++j;
    if (fragment.substr(j, 2) != "\">") return false;
    i = j + 2;
  }
  return true;
}

bool is_dangerous_url(std::string_view url) {
  const std::string u = ascii_lower_copy(url.substr(0, 32));
  if (starts_with(u, "javascript:") || starts_with(u, "vbscript:") || starts_with(u, "file:")) return true;
  if (!starts_with(u, "data:")) return false;
  for (std::string_view ok : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"})
    if (starts_with(u, ok)) return false;
  return true;
}

}  // namespace vaxel
