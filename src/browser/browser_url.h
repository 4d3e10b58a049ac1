#pragma once
// Addresses the browser pane may show: what a typed or linked address becomes,
// and the filter that every navigation of the pane goes through.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// A typed or linked address: trimmed of Unicode white space, "https://" put in
// front when it holds no "://", parsed by the WHATWG URL rules, and accepted
// only for http and https with a host. The answer is the serialised URL.
Result<std::string> normalize_browser_url(std::string_view text);

// The pane may show http and https pages and the empty page, nothing else.
bool browser_navigation_allowed(std::string_view url);

}  // namespace vaxel
