/*
 * Runs one blocking libcurl transfer on a fresh handle, with a callback gathering the body into a
 * capped Sink. An HTTP error status still counts as success here, so callers must look at the
 * status field; a failure means that the transfer itself broke or the body outgrew its cap.
 */
#include "platform/http_get.h"

#include <curl/curl.h>

#include <memory>

namespace vaxel {
namespace {

struct Sink {
  std::string body;
  std::size_t max;
  bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // With max 100 and 90 bytes held, a chunk of 20 is refused whole.
  if (sink->body.size() + n > sink->max) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

Result<HttpGetResponse> http_get(std::string_view url, long connect_timeout_ms, std::size_t max_body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("HTTP client unavailable");
  Sink sink{{}, max_body};
  std::string u(url);
  curl_easy_setopt(curl.get(), CURLOPT_URL, u.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kStalledTransferSeconds);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl.get());
  // Tested before rc, because the aborted write also makes rc an error and would hide the real
  // reason.
  if (sink.overflow) return fail("response too large");
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  HttpGetResponse out;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  out.body = std::move(sink.body);
  return out;
}

}  // namespace vaxel
