#pragma once
// DOCX and ODT export: the Markdown goes to pandoc on its standard input.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kPandocInstallHint = "sudo apt install pandoc";

// The start of the name of the private folder, in the temporary folder, that
// holds an export's pictures while pandoc runs.
inline constexpr std::string_view kPictureFolderPrefix = "vaxel-pandoc-";

// Checks the format and the output path, then has pandoc parse the Markdown
// and write the file from the tree it parsed, with the pictures checked in
// between (see pandoc_tree.h). A refused export never starts pandoc. On
// success: the pictures left out (shown as their description), as written in
// the document, each once.
Result<std::vector<std::string>> export_pandoc(std::string_view path, std::string_view markdown,
                                               std::string_view format, std::optional<std::string_view> base_dir);

}  // namespace vaxel
