#pragma once
// Small SVG and length helpers shared by the PDF and HTML exports: sizing a
// page-rendered SVG from its viewBox and reading its root attributes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// The value of `name` on the root element: the first ` name="` inside the first
// `head_length` bytes, up to the next double quote inside them. Single-quoted
// attributes and attributes without a leading blank are not recognised.
std::optional<std::string_view> svg_root_attribute(std::string_view svg, std::size_t head_length,
                                                   std::string_view name);

// The head without its first ` name="…"` attribute; unchanged when there is none
// or its value is not closed.
std::string remove_svg_root_attribute(std::string_view head, std::string_view name);

// Gives the root element width and height attributes equal to its viewBox size,
// replacing any it had, so the SVG keeps its aspect when it is scaled. Text it
// cannot size (no ">", no usable viewBox) is returned unchanged.
std::string normalize_svg_size(std::string_view svg);

// A length in ex: "1.955ex" gives 1.955, " -0.566ex " gives -0.566, "12" gives
// 12; every trailing "ex" is removed. Nothing for anything else ("5px", "ex", "").
std::optional<double> parse_ex_length(std::string_view text);

// A decimal number as the exports read one: optional sign, digits with an
// optional point, optional exponent. Finite values only.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vaxel
