#include "export/html_safety.h"

#include <array>
#include <cstdint>
#include <vector>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

constexpr std::array<std::string_view, 6> kDenied{"<script", "javascript:", "<iframe", "<embed", "<object",
                                                  "data:text/html"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// One start or end tag as the browser's tokenizer reads it.
struct Attribute {
  std::string name;   // lower-cased
  std::string value;  // lower-cased, references not yet decoded
};
struct Tag {
  std::string name;  // lower-cased
  bool end = false;
  std::vector<Attribute> attributes;
};

// Reads the tag whose "<" is at `i` (the next character is a letter or "/"),
// following the HTML tokenizer's states for tag names and attributes: an
// unquoted value runs to white space or ">" and may hold quotes, a quoted
// value to its own quote, and a missing blank between attributes is allowed.
// Answers the index after the tag's ">" (or the end of the text).
std::size_t read_tag(std::string_view s, std::size_t i, Tag& tag) {
  ++i;
  if (i < s.size() && s[i] == '/') {
    tag.end = true;
    ++i;
  }
  while (i < s.size() && !is_tag_space(s[i]) && s[i] != '/' && s[i] != '>') tag.name += s[i++];
  while (i < s.size()) {
    while (i < s.size() && (is_tag_space(s[i]) || s[i] == '/')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '>') return i + 1;
    Attribute a;
    // A "=" first is part of the name; so are quotes and "<".
    a.name += s[i++];
    while (i < s.size() && !is_tag_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') a.name += s[i++];
    while (i < s.size() && is_tag_space(s[i])) ++i;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && is_tag_space(s[i])) ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const char quote = s[i++];
        const std::size_t close = s.find(quote, i);
        const std::size_t stop = close == std::string_view::npos ? s.size() : close;
        a.value = s.substr(i, stop - i);
        i = close == std::string_view::npos ? s.size() : close + 1;
      } else {
        while (i < s.size() && !is_tag_space(s[i]) && s[i] != '>') a.value += s[i++];
      }
    }
    tag.attributes.push_back(std::move(a));
  }
  return s.size();
}

// Elements that run script, load documents or code, change where relative
// URLs point, refresh or navigate the page, or send form data elsewhere.
constexpr std::array<std::string_view, 19> kDeniedElements{
    "script", "iframe", "frame",  "frameset", "embed",  "object",   "applet", "base",   "meta",   "link",
    "form",   "input",  "button", "textarea", "select", "isindex",  "portal", "handler", "listener"};

// Attributes whose value is a URL the browser may load or navigate to.
bool is_url_attribute(std::string_view name) {
  for (std::string_view n : {"href", "xlink:href", "src", "action", "formaction", "data", "poster", "background",
                             "codebase", "srcset", "ping", "lowsrc", "dynsrc"})
    if (name == n) return true;
  return false;
}

// A URL as the browser reads it: references decoded, then every control
// character and blank removed (the URL parser drops tabs and line breaks
// anywhere and blanks around it).
std::string url_as_read(std::string_view value) {
  std::string out;
  for (char c : decode_references(value))
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) out += c;
  return out;
}

bool is_harmless_url(std::string_view url) {
  if (!starts_with(url, "data:")) return !contains_denied(url) && !starts_with(url, "vbscript:");
  for (std::string_view ok : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"})
    if (starts_with(url, ok)) return true;
  return false;
}

// CSS with its escapes resolved ("\69" and "\i" are both "i"), lower-cased.
std::string css_as_read(std::string_view css) {
  std::string out;
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] != '\\' || i + 1 >= css.size()) {
      out += lower(css[i]);
      continue;
    }
    std::size_t j = i + 1;
    std::uint32_t cp = 0;
    while (j < css.size() && j < i + 7 && is_hex(css[j])) {
      cp = cp * 16 + static_cast<std::uint32_t>(is_digit(css[j]) ? css[j] - '0' : lower(css[j]) - 'a' + 10);
      ++j;
    }
    if (j == i + 1) {
      out += lower(css[j]);
      i = j;
      continue;
    }
    if (j < css.size() && is_tag_space(css[j])) ++j;
    out += cp < 0x80 ? lower(static_cast<char>(cp)) : '\x7f';
    i = j - 1;
  }
  return out;
}

// Style that pulls in other style sheets or names a script URL.
bool is_denied_css(std::string_view css) {
  const std::string read = css_as_read(decode_references(css));
  return read.find("@import") != std::string::npos || url_as_read(read).find("javascript:") != std::string::npos;
}

bool is_denied_tag(const Tag& tag) {
  for (std::string_view d : kDeniedElements)
    if (tag.name == d) return true;
  for (const Attribute& a : tag.attributes) {
    // Every event handler: on followed by anything.
    if (a.name.size() > 2 && starts_with(a.name, "on")) return true;
    if (is_url_attribute(a.name) && !is_harmless_url(url_as_read(a.value))) return true;
    if (a.name == "style" && is_denied_css(a.value)) return true;
    // Animation that writes an event handler or a link target.
    if (a.name == "attributename") {
      const std::string target = url_as_read(a.value);
      if (starts_with(target, "on") || target == "href" || target == "xlink:href") return true;
    }
  }
  return false;
}

// Walks the fragment as the browser's tokenizer would: text, comments and
// other "<!" and "<?" constructs (ended at their first ">", the earliest end
// any context gives them, so nothing the browser reads as a tag is skipped),
// and tags, each checked. Text is checked as style sheet text too, since
// style elements in an SVG hold it.
bool has_denied_markup(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    const std::string_view text = s.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
    if (is_denied_css(text)) return true;
    if (lt == std::string_view::npos) return false;
    const char next = lt + 1 < s.size() ? s[lt + 1] : '\0';
    if (next == '!' || next == '?') {
      const std::size_t gt = s.find('>', lt);
      if (gt == std::string_view::npos) return false;
      i = gt + 1;
      continue;
    }
    if (!is_letter(next) && !(next == '/' && lt + 2 < s.size() && is_letter(s[lt + 2]))) {
      i = lt + 1;
      continue;
    }
    Tag tag;
    i = read_tag(s, lt, tag);
    if (is_denied_tag(tag)) return true;
  }
  return false;
}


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
  const std::string lowered = ascii_lower(fragment);
  if (contains_denied(lowered)) return false;
  const std::string decoded = decode_references(lowered);
  if (contains_denied(without_url_blanks(decoded))) return false;
  return !has_denied_markup(lowered);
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
  const std::string u = ascii_lower(url.substr(0, 32));
  if (starts_with(u, "javascript:") || starts_with(u, "vbscript:") || starts_with(u, "file:")) return true;
  if (!starts_with(u, "data:")) return false;
  for (std::string_view ok : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/webp"})
    if (starts_with(u, ok)) return false;
  return true;
}

}  // namespace vaxel
