/*
 * Turns typed text into a full web address, and decides whether a given URL may be opened. The
 * first job parses its input; the second only compares the scheme text.
 */
#include "browser/browser_url.h"

#include "files/utf8_text.h"
#include "platform/web_url.h"

namespace vaxel {

Result<std::string> normalize_browser_url(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return fail("empty address");
  std::string candidate = trimmed.find("://") != std::string_view::npos ? std::string(trimmed)
                                                                        : "https://" + std::string(trimmed);
  auto parsed = parse_web_url(candidate);
  if (!parsed) return fail(std::string(trimmed) + ": " + parsed.error());
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty())
    return fail(std::string(trimmed) + ": only http and https addresses are allowed");
  return parsed->href();
}

bool browser_navigation_allowed(std::string_view url) {
  if (url == "about:blank") return true;
  std::string scheme;
  for (char c : url) {
    if (c == ':') break;
    scheme += c;
  }
  // The find matters for text without a colon: the loop would take the whole of "http" as the
  // scheme.
  return url.find(':') != std::string_view::npos && (scheme == "http" || scheme == "https");
}

}  // namespace vaxel
