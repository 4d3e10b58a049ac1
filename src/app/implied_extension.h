#pragma once
// GTK's save dialog answers the name as typed: "notes" chosen under the
// "Markdown" filter would be refused by the path guard. The filter implies the
// extension, as it does in other programs' save dialogs.
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

// `path` with the filter's first extension added when its name carries none of
// the filter's extensions ("notes" -> "notes.md", "notes.v2" -> "notes.v2.md").
// Unchanged when the filter lists no extension.
std::string with_implied_extension(std::string_view path, const std::vector<std::string>& filter_extensions);

}  // namespace vaxel
