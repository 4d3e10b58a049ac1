#pragma once
// Only the main page served from the embedded assets may call commands.
#include <string_view>

namespace vaxel {

inline constexpr std::string_view kPageOrigin = "vaxel://localhost/";
inline constexpr std::string_view kStartUrl = "vaxel://localhost/index.html";
// What a srcdoc frame (the page's previews) navigates to.
inline constexpr std::string_view kPreviewFrameUrl = "about:srcdoc";
// The page's origin as an Origin request header names it.
inline constexpr std::string_view kPageOriginName = "vaxel://localhost";
// The request header that carries the call secret on the byte channel.
inline constexpr std::string_view kCallSecretHeader = "x-vaxel-secret";

inline bool is_page_url(std::string_view url) { return url.substr(0, kPageOrigin.size()) == kPageOrigin; }

}  // namespace vaxel
