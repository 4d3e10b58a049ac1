#pragma once
// Only the main page served from the embedded assets may call commands.
#include <string_view>

namespace vaxel {

inline constexpr std::string_view kPageOrigin = "vaxel://localhost/";
inline constexpr std::string_view kStartUrl = "vaxel://localhost/index.html";

inline bool is_page_url(std::string_view url) { return url.substr(0, kPageOrigin.size()) == kPageOrigin; }

}  // namespace vaxel
