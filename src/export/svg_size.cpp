/*
 * Finds and rewrites attributes in an SVG's opening tag by plain text search, without an XML
 * parser. Sizing takes the text before the first ">", reads the viewBox from it, splits that into
 * numbers and swaps the old width and height for the viewBox's own. Both the viewBox numbers and
 * the ex lengths are read by the same strict decimal parser, so malformed input yields no value
 * instead of a partial one. No state is kept between calls.
 */
#include "export/svg_size.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "export/number_format.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

// The leading blank keeps a search for "width" from matching inside "stroke-width=".
std::string needle_for(std::string_view name) {
  std::string needle = " ";
  needle += name;
  needle += "=\"";
  return needle;
}

// Pieces that are not numbers are dropped, so "0 0 auto 12" gives three numbers and fails the
// caller's check for four.
std::vector<double> viewbox_numbers(std::string_view value) {
  std::vector<double> numbers;
  std::size_t i = 0, start = 0;
  auto flush = [&](std::size_t end) {
    // A comma followed by a blank leaves an empty piece between the two separators, which is
    // skipped.
    if (end > start)
      if (auto n = parse_decimal(value.substr(start, end - start))) numbers.push_back(*n);
  };
  while (i < value.size()) {
    std::size_t sep = value[i] == ',' ? 1 : unicode_space_length(value.substr(i));
    if (sep == 0) {
      ++i;
      continue;
    }
    flush(i);
    i += sep;
    start = i;
  }
  flush(value.size());
  return numbers;
}

}  // namespace

// The result is a view into `svg`, so it must not outlive that text.
std::optional<std::string_view> svg_root_attribute(std::string_view svg, std::size_t head_length,
                                                   std::string_view name) {
  const std::string_view head = svg.substr(0, head_length);
  const std::string needle = needle_for(name);
  const std::size_t at = head.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t value = at + needle.size();
  const std::size_t close = head.find('"', value);
  if (close == std::string_view::npos) return std::nullopt;
  return head.substr(value, close - value);
}

std::string remove_svg_root_attribute(std::string_view head, std::string_view name) {
  const std::string needle = needle_for(name);
  const std::size_t at = head.find(needle);
  if (at == std::string_view::npos) return std::string(head);
  const std::size_t close = head.find('"', at + needle.size());
  if (close == std::string_view::npos) return std::string(head);
  // The cut starts at the blank before the name; the next attribute keeps its own blank.
  std::string out(head.substr(0, at));
  out += head.substr(close + 1);
  return out;
}

std::string normalize_svg_size(std::string_view svg) {
  const std::size_t gt = svg.find('>');
  if (gt == std::string_view::npos) return std::string(svg);
  const std::string_view head = svg.substr(0, gt);
  const std::string_view tail = svg.substr(gt);
  const auto viewbox = svg_root_attribute(svg, gt, "viewBox");
  if (!viewbox) return std::string(svg);
  const std::vector<double> numbers = viewbox_numbers(*viewbox);
  // The third and fourth numbers are width and height; zero or negative sizes leave the SVG as it
  // was.
  if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::string(svg);

  std::string out = remove_svg_root_attribute(remove_svg_root_attribute(head, "width"), "height");
  // `head` stops short of the ">", which opens `tail`, so the appended attributes land inside the
  // tag.
  out += " width=\"" + shortest_decimal(numbers[2]) + "\" height=\"" + shortest_decimal(numbers[3]) + "\"";
  out += tail;
  return out;
}

std::optional<double> parse_ex_length(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  while (s.size() >= 2 && s.substr(s.size() - 2) == "ex") s.remove_suffix(2);
  // The second trim lets "2 ex" through as 2.
  return parse_decimal(trim_unicode_space(s));
}

std::optional<double> parse_decimal(std::string_view text) {
  std::string_view s = text;
  // std::from_chars does not accept a leading plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Only digits, one point, and an exponent: no "inf", "nan" or hex forms.
  std::size_t i = 0;
  if (s[i] == '-') ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  // ".5" and "5." pass, while "." and "-" have no digit and do not.
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, exp_digits = true;
    if (!exp_digits) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // An exponent too large for a double, as in "1e999", passes the syntax scan and is rejected
  // here.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace vaxel
