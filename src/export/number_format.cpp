#include "export/number_format.h"

#include <charconv>

namespace vaxel {
namespace {

template <typename Number>
std::string shortest_fixed(Number value) {
  // Large enough for any finite double in fixed notation.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace

std::string shortest_float(float value) { return shortest_fixed(value); }

std::string shortest_decimal(double value) { return shortest_fixed(value); }

std::string fixed_two_decimals(double value) {
  // Large enough for any finite double in fixed notation.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buf, end);
}

}  // namespace vaxel
