#pragma once
// Addresses the browser pane may show: http and https URLs, parsed and written
// back the way web browsers do (WHATWG URL rules), and the filter that every
// navigation of the pane goes through.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// Parses `text` as an absolute URL and answers its serialisation. Only the
// special schemes http, https (and the other special ones, so their hosts are
// checked) are parsed in full; any other well-formed scheme is answered as
// "{scheme}:" so the caller can refuse it by scheme.
Result<std::string> parse_web_url(std::string_view text);

// The scheme of a serialised URL ("https" for "https://a/").
std::string url_scheme(std::string_view url);

// A typed or linked address: trimmed, "https://" put in front when it holds no
// "://", parsed, and accepted only for http and https with a host.
Result<std::string> normalize_browser_url(std::string_view text);

// The pane may show http and https pages and the empty page, nothing else.
bool browser_navigation_allowed(std::string_view url);

}  // namespace vaxel
