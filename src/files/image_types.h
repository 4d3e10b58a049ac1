#pragma once
// The image types the program reads, writes and embeds, keyed by file extension.
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// The MIME type for the path's extension (ASCII case ignored), or nothing when the
// extension is not one of png, jpg, jpeg, gif, webp, svg, or the path has none.
std::optional<std::string> image_mime_for(std::string_view path);

}  // namespace vaxel
