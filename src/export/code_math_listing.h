#pragma once
// What the page must prepare before an export: the code blocks to highlight,
// the diagrams and the formulas to draw, listed with exactly the keys the exporters look up.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"

namespace vaxel {

struct CodeListing {
  std::string lang;
  std::string code;
};

struct MathListing {
  bool display = false;
  std::string tex;
};

// Code blocks of plain CommonMark with a language (normalised), mermaid blocks
// left out, repeats of one language and code dropped.
std::vector<CodeListing> list_code(std::string_view markdown);

// Dollar-math formulas, TeX trimmed, empty ones and repeats of one kind and TeX dropped.
std::vector<MathListing> list_math(std::string_view markdown);

// Mermaid diagram sources, trimmed, as the exporters look them up: empty ones
// and repeats dropped, in document order.
std::vector<std::string> list_diagrams(std::string_view markdown);

void to_json(Json& j, const CodeListing& c);
void to_json(Json& j, const MathListing& m);

}  // namespace vaxel
