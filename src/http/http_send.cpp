/*
 * Sends a checked request through libcurl and follows redirects itself, one transfer per address.
 * Each round of the loop in http_send sets up a fresh Exchange, which the two callbacks fill while
 * curl_easy_perform runs: the header callback decides on a redirect once the head ends, and the
 * body callback stores bytes or stops the transfer. The loop then either summarises the exchange
 * or adjusts method, body and headers and goes round again. The curl handle, the deadline and the
 * list of visited addresses are shared by the whole chain.
 */
#include "http/http_send.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "files/utf8_text.h"
#include "platform/reason_phrase.h"
#include "http/redirect_policy.h"

namespace vaxel {
namespace {

using Clock = std::chrono::steady_clock;
using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Other 3xx answers, such as 300 and 304, are returned to the page as they are.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// What curl reports about one exchange (one address of the redirect chain).
struct Exchange {
  // Both pointers borrow from the visited list in http_send and hold until that list grows, which
  // happens after the transfer has ended.
  const WebUrl* address = nullptr;
  const std::vector<WebUrl>* visited = nullptr;
  long status = 0;
  ResponseHeaders headers;
  BodyBuffer body;
  bool in_body = false;
  bool stopped_on_purpose = false;  // reading ended by us: body limit, or a redirect we follow
  std::optional<WebUrl> follow_to;
};

// At the end of a final response head: is this a redirect the policy follows?
void decide_redirect(Exchange& x) {
  // Whenever a test here fails, follow_to stays empty and the redirect answer itself is returned
  // with its body.
  if (!is_redirect_status(x.status)) return;
  const std::string* location = x.headers.first("location");
  if (!location || !is_valid_utf8(*location)) return;
  auto target = parse_web_url(*location, x.address);
  if (!target) return;
  if (redirect_same_host_only(*target, *x.visited) == RedirectDecision::Follow) x.follow_to = std::move(*target);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  size_t n = size * count;
  // curl takes any return value other than n as an error, so ignored lines must also return n.
  if (x.in_body) return n;  // trailers are not part of the answer
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response head: an interim 1xx answer or a proxy's reply came before.
    size_t space = line.find(' ');
    // In HTTP/1.1 404 Not Found the space is at index 8, and the three characters after it give
    // 404.
    x.status = space == line.npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    x.headers.clear();
    return n;
  }
  if (line.empty()) {
    // An interim head is not final: no redirect is decided, and the next status line clears its
    // headers.
    if (x.status < 200) return n;
    decide_redirect(x);
    // Used just to reserve memory, which expect limits, so a wrong or unreadable length does not
    // change what is stored.
    if (const std::string* length = x.headers.first("content-length"))
      x.body.expect(static_cast<std::size_t>(std::strtoull(length->c_str(), nullptr, 10)));
    return n;
  }
  size_t colon = line.find(':');
  if (colon == line.npos || colon == 0) return n;
  x.headers.add(line.substr(0, colon), trim_ows(line.substr(colon + 1)));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  size_t n = size * count;
  x.in_body = true;
  // The body of a redirect that will be followed is not stored. Returning 0 makes curl fail with a
  // write error, and the flag set here lets http_send tell that from a real failure.
  if (x.follow_to || !x.body.add(std::string_view(data, n))) {
    x.stopped_on_purpose = true;
    return 0;  // stops the transfer; the rest is never read
  }
  return n;
}

bool has_header(const std::vector<HeaderPair>& headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HeaderPair& h) { return h.first == lower_name; });
}

HeaderList build_header_list(const std::vector<HeaderPair>& headers, bool with_body) {
  HeaderList list(nullptr, curl_slist_free_all);
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next) {
      // curl returns the head of the list, the same pointer once the list is non-empty, so
      // ownership is released first; reset alone would free the list being kept. On failure curl
      // returns null and the old list stays owned.
      list.release();
      list.reset(next);
    }
  };
  // The form with a semicolon is how curl is told to send a header with an empty value; a colon
  // with nothing after it would remove the header instead.
  for (const auto& [name, value] : headers) append(value.empty() ? name + ";" : name + ": " + value);
  // Without these the client would add a form content type and a 100-continue
  // round trip that the user never wrote.
  if (with_body && !has_header(headers, "content-type")) append("Content-Type:");
  if (with_body && !has_header(headers, "expect")) append("Expect:");
  return list;
}

// A followed 301/302 turns POST into GET, a 303 turns everything but HEAD into
// GET; the body and its description go with the change.
void carry_over_redirect(long status, std::string& method, std::optional<std::string>& body,
                         std::vector<HeaderPair>& headers) {
  // A 307 or 308 keeps method and body, and so does a 301 answering a PUT.
  bool to_get = ((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "HEAD");
  if (!to_get) return;
  method = "GET";
  body.reset();
  std::erase_if(headers, [](const HeaderPair& h) { return h.first == "content-type" || h.first == "content-encoding"; });
}

void set_method_and_body(CURL* curl, const std::string& method, const std::optional<std::string>& body) {
  // The handle is reused along the chain, so the method and body settings of the previous exchange
  // are undone before new ones are made.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (method == "HEAD") {
    // Returning here means that a body given with HEAD is not sent.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return;
  }
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    // curl does not copy these bytes; body must stay unchanged until the transfer ends. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  }
  // Setting post fields switches curl to POST, so the method is named again, even for a GET with a
  // body. A POST without a body is sent as a bodiless request under that name.
  if (method != "GET" || body) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
}

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

HttpResponse summarise(Exchange& x, Clock::time_point sent) {
  HttpResponse r;
  r.status = static_cast<std::uint16_t>(x.status);
  r.status_text = std::string(standard_reason_phrase(static_cast<unsigned>(x.status)));
  r.headers = x.headers.pairs();
  r.truncated = x.body.truncated();
  // Counts the bytes kept, not the announced length, and is read before take() moves them away. It
  // stays set for a binary body, whose text is empty.
  r.size = x.body.bytes().size();
  BodyText text = decode_body(x.body.take(), r.truncated);
  r.body = std::move(text.text);
  r.binary = text.binary;
  r.millis = elapsed_ms(sent);
  return r;
}

}  // namespace

Result<HttpResponse> http_send(const HttpRequest& request, const HttpClientOptions& options) {
  auto prepared = prepare_request(request);
  if (!prepared) return prepared.failure();

  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("failed to initialise the HTTP client");
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // Keeps curl from using signals for its timeouts, which is needed when transfers run on threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are left to the loop below, so that the policy sees each target before it is
  // contacted.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps a proxy's reply to CONNECT away from on_header, where it would look like a response
  // head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

  std::string method = prepared->method;
  std::optional<std::string> body = prepared->body;
  std::vector<HeaderPair> headers = prepared->headers;
  std::vector<WebUrl> visited{prepared->url};

  const auto sent = Clock::now();
  const auto deadline = sent + std::chrono::seconds(prepared->timeout_secs);
  while (true) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero must not reach curl, which reads a timeout of 0 as no limit. The deadline covers the
    // whole chain: with 30 s allowed and 12 s spent on the first address, the second gets 18,000
    // ms.
    if (remaining <= 0) return fail("Operation timed out after " + std::to_string(elapsed_ms(sent)) + " milliseconds");
    const WebUrl& address = visited.back();
    std::string href = address.href_without_fragment();
    // Built anew for each address because a redirect may have dropped the body or headers. curl
    // keeps just the pointer, so the list has to outlive the transfer.
    HeaderList header_list = build_header_list(headers, body.has_value());
    Exchange x;
    x.address = &address;
    x.visited = &visited;
    curl_easy_setopt(c, CURLOPT_URL, href.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    set_method_and_body(c, method, body);
    // Cleared so that a failure without its own text does not show the message of an earlier
    // exchange.
    error[0] = '\0';
    CURLcode rc = curl_easy_perform(c);
    // A write error is accepted if on_body caused it on purpose; what arrived before the stop is
    // then used as the answer.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && x.stopped_on_purpose))
      return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    if (!x.follow_to) return summarise(x, sent);
    carry_over_redirect(x.status, method, body, headers);
    // Comes last because growing the vector may move its elements, leaving address and x.address
    // dangling; the next round takes them afresh.
    visited.push_back(std::move(*x.follow_to));
  }
}

}  // namespace vaxel
