#pragma once
// Number forms the generated Typst source and the settings file rely on.
#include <string>

namespace vaxel {

// The shortest decimal that reads back as the same 32-bit float, never with
// an exponent: 22, 12.5, 0.1.
std::string shortest_float(float value);

// The same for a double: 300, 12.5, 0.1, 1e21 written out in full.
std::string shortest_decimal(double value);

// Exactly two digits after the point, rounded to nearest with ties to even
// on the exact binary value; a negative zero keeps its sign ("-0.00").
std::string fixed_two_decimals(double value);

}  // namespace vaxel
