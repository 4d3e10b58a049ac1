/*
 * Downloads an image with libcurl, following redirects in its own loop instead of leaving them to
 * the library. Each request has a fresh handle and buffer, and the write callback filters status,
 * type and size while data arrives. Once a request ends, the loop reads its outcome and either
 * goes on to the next address, fails, or hands over the body. One deadline covers the whole chain
 * of requests.
 */
#include "files/remote_image.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "files/utf8_text.h"
#include "platform/reason_phrase.h"

namespace vaxel {
namespace {

constexpr std::array<std::string_view, 4> kAcceptedTypes = {"image/png", "image/jpeg", "image/gif", "image/webp"};

bool is_https(std::string_view url) { return starts_with_ascii_ci(url, "https://"); }

// What one request's callbacks collect.
struct Transfer {
  // Not owned: the Hop's handle, set by perform so that the callback can ask for the status and
  // type during the transfer.
  CURL* curl = nullptr;
  std::string body;
  std::optional<std::string> failure;  // set when a callback aborted the transfer
  // Still false after a successful answer when no data reached the callback, which tells
  // fetch_remote_image to test the type itself.
  bool checked_type = false;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Bodies of answers that are not a success are dropped; a success's type is
// judged at its first bytes, so a wrong or oversized answer is abandoned early.
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const long status = status_of(t->curl);
  // Reporting the data as consumed lets the transfer end normally, so the status or redirect
  // address can be read afterwards.
  if (status < 200 || status > 299) return n;
  if (!t->checked_type) {
    t->checked_type = true;
    const char* type = nullptr;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_TYPE, &type);
    if (!is_accepted_remote_image_type(type ? type : "")) {
      t->failure = std::string(kUnsupportedImageTypeMessage);
      // Returning less than was delivered makes curl abort with a write error; `failure` keeps the
      // real reason.
      return 0;
    }
  }
  // Counted before appending, so the buffer never exceeds the limit; a body of exactly 10,485,760
  // bytes is accepted.
  if (t->body.size() + n > kMaxRemoteImageBytes) {
    t->failure = std::string(kRemoteImageTooLargeMessage);
    return 0;
  }
  t->body.append(data, n);
  return n;
}

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// perform gives curl the address of `transfer`, so a Hop must stay where it is while its request
// runs.
struct Hop {
  Curl curl{nullptr, curl_easy_cleanup};
  Transfer transfer;
  CURLcode code = CURLE_OK;
};

void perform(Hop& hop, const std::string& url, long timeout_ms, const std::string& ca_file) {
  CURL* c = hop.curl.get();
  hop.transfer.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The loop in fetch_remote_image follows redirects, so that each target passes the https test
  // and counts against the limit.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Keeps curl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop.transfer);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  hop.code = curl_easy_perform(c);
}

// The next address when the answer is a redirect the fetch may follow.
std::optional<std::string> redirect_target(CURL* curl) {
  const long status = status_of(curl);
  if (status < 300 || status > 399) return std::nullopt;
  const char* location = nullptr;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
  if (!location || !is_https(location)) return std::nullopt;
  // Copied because curl owns the text and frees it with the handle, before the next request
  // starts.
  return std::string(location);
}

}  // namespace

bool is_accepted_remote_image_type(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  for (auto accepted : kAcceptedTypes)
    if (lower.starts_with(accepted)) return true;
  return false;
}

std::string http_status_message(long status) {
  std::string out = "HTTP " + std::to_string(status);
  if (status >= 0 && status <= 999) {
    const std::string_view reason = standard_reason_phrase(static_cast<unsigned>(status));
    if (!reason.empty()) out += " " + std::string(reason);
  }
  return out;
}

Result<std::string> fetch_remote_image(std::string_view url, const std::string& ca_file) {
  if (!is_https(url)) return fail(std::string(kOnlyHttpsMessage));
  // Set once, outside the loop: if a first request spends 3,000 ms on a redirect, the next has
  // about 7,000 ms left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRemoteImageTimeoutMs);
  std::string current(url);
  for (int redirects = 0;; ++redirects) {
    Hop hop;
    hop.curl.reset(curl_easy_init());
    if (!hop.curl) return fail("HTTP client unavailable");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A zero timeout means "none" to the client: spend at least one millisecond.
    perform(hop, current, std::max<long>(1, static_cast<long>(left.count())), ca_file);
    // Tested before the curl code, since an aborted transfer also sets that code and its general
    // text would hide the reason.
    if (hop.transfer.failure) return fail(*hop.transfer.failure);
    if (hop.code != CURLE_OK) return fail(curl_easy_strerror(hop.code));
    // Four redirects are followed, making at most five requests; a fifth redirect falls through to
    // the status test and is reported as, say, an HTTP 302 failure.
    if (redirects < kMaxRemoteImageRedirects) {
      if (auto next = redirect_target(hop.curl.get())) {
        current = std::move(*next);
        continue;
      }
    }
    const long status = status_of(hop.curl.get());
    if (status < 200 || status > 299) return fail(http_status_message(status));
    if (!hop.transfer.checked_type) {
      // An empty body never reached the type check.
      const char* type = nullptr;
      curl_easy_getinfo(hop.curl.get(), CURLINFO_CONTENT_TYPE, &type);
      if (!is_accepted_remote_image_type(type ? type : "")) return fail(std::string(kUnsupportedImageTypeMessage));
    }
    return std::move(hop.transfer.body);
  }
}

}  // namespace vaxel
