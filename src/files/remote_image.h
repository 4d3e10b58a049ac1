#pragma once
// Remote images for display: fetched by the native side over HTTPS only, under a
// deadline, a redirect limit and a size cap counted while the body streams in.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::size_t kMaxRemoteImageBytes = 10'485'760;
inline constexpr long kRemoteImageTimeoutMs = 10'000;
inline constexpr int kMaxRemoteImageRedirects = 4;
inline constexpr std::string_view kOnlyHttpsMessage = "only https images are supported";
inline constexpr std::string_view kUnsupportedImageTypeMessage = "unsupported image type";
inline constexpr std::string_view kRemoteImageTooLargeMessage = "image too large (max 10 MB)";

// True when the Content-Type (ASCII case ignored) names png, jpeg, gif or webp.
bool is_accepted_remote_image_type(std::string_view content_type);

// "HTTP 404 Not Found": the status and its standard reason phrase.
std::string http_status_message(long status);

// The image's bytes. `ca_file`, when not empty, is the only CA trusted (test runs).
Result<std::string> fetch_remote_image(std::string_view url, const std::string& ca_file = {});

}  // namespace vaxel
