#pragma once
// Values fixed when the program is built (CMake cache variables).
#include <string_view>

namespace vaxel {

inline constexpr std::string_view kProductName = "vaxel";
inline constexpr std::string_view kVersion = VAXEL_VERSION;
inline constexpr std::string_view kIdentifier = VAXEL_IDENTIFIER;
inline constexpr std::string_view kUpdateFeedUrl = VAXEL_UPDATE_FEED;
inline constexpr std::string_view kSitePrefix = VAXEL_SITE_PREFIX;
inline constexpr std::string_view kPackageDescription = "WYSIWYG Markdown editor";

}  // namespace vaxel
