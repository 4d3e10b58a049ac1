#pragma once
// Everything the typesetting engine may see for one export: the generated
// source as "/main.typ" and the virtual files the converter collected.
// The helper maps them into an empty private workspace, so no other path
// exists for the engine; the fonts (Open Sans, then the engine's own faces)
// are handed to the helper once when it starts (see typeset/typeset_client.h).
#include <string>
#include <vector>

#include "typeset/typeset_client.h"

namespace vaxel {

struct PdfWorld {
  std::string main;                // preamble, a line feed, body
  std::vector<TypesetFile> files;  // img0.png, diag1.svg, math2.svg, ...

  TypesetRequest request() && { return TypesetRequest{std::move(main), std::move(files)}; }
};

}  // namespace vaxel
