/*
 * Checks and normalises a request before anything is sent, without touching the network.
 * prepare_request runs the checks one after another and returns at the first failure, so a
 * PreparedRequest is built from parts that have all passed. On the way, names change case, outer
 * spaces go and defaults are filled in. The helpers share no state.
 */
#include "http/http_request.h"

#include <algorithm>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

// Headers the client writes itself from the request it actually sends.
constexpr std::string_view kClientOwnedHeaders[] = {"host", "connection", "content-length",
                                                    "transfer-encoding"};

bool is_client_owned(std::string_view lower_name) {
  return std::find(std::begin(kClientOwnedHeaders), std::end(kClientOwnedHeaders), lower_name) !=
         std::end(kClientOwnedHeaders);
}

// A byte that would end or corrupt a header line: controls other than TAB, and DEL.
bool has_forbidden_value_byte(std::string_view value) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
  // 0x20 and make UTF-8 values fail.
  return std::any_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

Result<WebUrl> check_address(const std::string& url) {
  auto parsed = parse_web_url(trim_unicode_space(url));
  if (!parsed) return fail(url + ": " + parsed.error());
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty())
    return fail(url + ": only http and https addresses are allowed");
  return parsed;
}

// Order and repeated names are kept, so two cookie headers stay two pairs.
Result<std::vector<HeaderPair>> check_headers(const std::vector<HeaderPair>& given) {
  std::vector<HeaderPair> out;
  for (const auto& [raw_name, raw_value] : given) {
    std::string_view name = trim_unicode_space(raw_name);
    if (!is_http_token(name)) return fail("invalid header name: " + raw_name);
    std::string lower = ascii_lower(name);
    // Dropped without an error, and before the value is looked at.
    if (is_client_owned(lower)) continue;
    std::string_view value = trim_unicode_space(raw_value);
    if (has_forbidden_value_byte(value)) return fail("invalid value for header " + lower);
    out.emplace_back(std::move(lower), std::string(value));
  }
  // A user-agent given by the page suppresses the default, even when its value is empty.
  bool has_agent = std::any_of(out.begin(), out.end(), [](const HeaderPair& h) { return h.first == "user-agent"; });
  if (!has_agent) out.emplace_back("user-agent", std::string(kDefaultUserAgent));
  return out;
}

}  // namespace

bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != kSymbols.npos;
  });
}

std::uint32_t effective_timeout(std::optional<std::uint64_t> requested) {
  if (!requested) return kDefaultTimeoutSecs;
  // Clamped in 64 bits before narrowing: 4,294,967,297 becomes 120, whereas narrowing first would
  // give 1. A request for 0 becomes 1.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*requested, 1, kMaxTimeoutSecs));
}

Result<PreparedRequest> prepare_request(const HttpRequest& request) {
  auto url = check_address(request.url);
  if (!url) return url.failure();
  std::string method = ascii_upper(trim_unicode_space(request.method));
  if (!is_http_token(method)) return fail("invalid method: " + request.method);
  auto headers = check_headers(request.headers);
  if (!headers) return headers.failure();

  PreparedRequest out;
  out.method = std::move(method);
  out.url = std::move(*url);
  out.headers = std::move(*headers);
  // An empty body is treated as absent, so http_send adds no body options for it.
  if (request.body && !request.body->empty()) out.body = request.body;
  out.timeout_secs = effective_timeout(request.timeout_secs);
  return out;
}

}  // namespace vaxel
