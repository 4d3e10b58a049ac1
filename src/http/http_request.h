#pragma once
// One request as the page sends it, and its validation into what goes on the
// wire: a parsed address, an HTTP method token and a header list the client can
// send without letting a value break a header line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/result.h"
#include "platform/web_url.h"

namespace vaxel {

using HeaderPair = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<HeaderPair> headers;
  std::optional<std::string> body;
  std::optional<std::uint64_t> timeout_secs;
};

struct PreparedRequest {
  std::string method;               // upper-cased token
  WebUrl url;
  std::vector<HeaderPair> headers;  // lower-case names, trimmed values, user-agent present
  std::optional<std::string> body;  // only a non-empty body is sent
  std::uint32_t timeout_secs = 30;
};

inline constexpr std::uint32_t kDefaultTimeoutSecs = 30;
inline constexpr std::uint32_t kMaxTimeoutSecs = 120;
inline constexpr std::string_view kDefaultUserAgent = "vaxel";

// The total deadline: 30 s when absent, else clamped to 1..120 s.
std::uint32_t effective_timeout(std::optional<std::uint64_t> requested);

// True for the token characters of HTTP (method names and header field names).
bool is_http_token(std::string_view text);

// Checks the address, the method and every header, in that order; the first
// problem is the message.
Result<PreparedRequest> prepare_request(const HttpRequest& request);

}  // namespace vaxel
