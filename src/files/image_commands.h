#pragma once
// Reading local images for display: the page may not open files itself, so it
// asks for the bytes and shows them from an object URL.
#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/result.h"

namespace vaxel {

inline constexpr std::uint64_t kMaxLocalImageBytes = 52'428'800;
inline constexpr std::string_view kUnsupportedImageMessage = "unsupported image format";
inline constexpr std::string_view kLocalImageTooLargeMessage = "image too large (max 50 MB)";

// The image's bytes, after the image guard; refuses files over 50 MiB.
Result<std::string> read_image_file(std::string_view path);

void register_image_commands(CommandTable& table);

}  // namespace vaxel
