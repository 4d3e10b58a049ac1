#pragma once
// Which redirects a request follows: only back to the host it was sent to, on the
// same scheme and port or as a plain upgrade from http to https, and at most nine.
#include <vector>

#include "platform/web_url.h"

namespace vaxel {

inline constexpr std::size_t kMaxRedirectChain = 10;  // addresses visited, the starting one included

enum class RedirectDecision { Follow, Stop };

// `visited` holds the starting address first, then every target followed so far.
RedirectDecision redirect_same_host_only(const WebUrl& target, const std::vector<WebUrl>& visited);

}  // namespace vaxel
