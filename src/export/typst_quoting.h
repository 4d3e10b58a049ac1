#pragma once
// Quoting for generated Typst: every piece of document text that enters the
// source goes through one of these, so no text can ever become Typst code.
#include <string>
#include <string_view>

namespace vaxel {

// A closed, escaped Typst string literal ("..." with \\, \", \n, \t; CR dropped).
std::string typst_string_literal(std::string_view text);

// Text made inert in Typst markup: a backslash before each markup character,
// line feeds become blanks, carriage returns are dropped.
std::string escape_typst_markup(std::string_view text);

}  // namespace vaxel
