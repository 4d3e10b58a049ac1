#pragma once
// DOCX and ODT export: the Markdown goes to pandoc on its standard input.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kPandocInstallHint = "sudo apt install pandoc";

// Checks the format, the output path and the document's images, then runs
// pandoc; a refused export never starts it. Null on success, else the message.
Status export_pandoc(std::string_view path, std::string_view markdown, std::string_view format,
                     std::optional<std::string_view> base_dir);

// The first image URL of the Markdown that points outside the document folder
// (or anywhere, for an untitled document), as written; nothing when all pass.
// `canonical_dir` is the resolved folder, absent when there is none.
std::optional<std::string> first_refused_image(std::string_view markdown,
                                               std::optional<std::string_view> canonical_dir);

}  // namespace vaxel
