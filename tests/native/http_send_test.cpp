#include "http/http_send.h"

#include <gtest/gtest.h>

#include <chrono>

#include "files/remote_image.h"
#include "files/utf8_text.h"
#include "bridge/arg_reader.h"
#include "http/http_request_json.h"
#include "platform/reason_phrase.h"
#include "http/redirect_policy.h"
#include "http_test_server.h"

namespace vaxel {
namespace {

using testing_http::Connection;
using testing_http::ReceivedRequest;
using testing_http::TestServer;
using testing_http::response;

HttpRequest get(const std::string& url, std::vector<HeaderPair> headers = {}) {
  return HttpRequest{"GET", url, std::move(headers), std::nullopt, std::nullopt};
}

TEST(WebUrl, ParsesAndSerialisesLikeTheBrowser) {
  struct Case {
    const char* input;
    const char* href;  // or the failure reason
    bool ok;
  };
  const Case cases[] = {
      {"  https://Example.COM/a/./b/../c?x=1 y#f  ", "https://example.com/a/c?x=1%20y#f", true},
      {"http://example.com:80/", "http://example.com/", true},
      {"http://example.com:8080", "http://example.com:8080/", true},
      {"HTTP://example.com\\a\\b", "http://example.com/a/b", true},
      {"http:example.com/x", "http://example.com/x", true},
      {"http://user:p@ss@host/", "http://user:p%40ss@host/", true},
      {"http://0x7f.1/", "http://127.0.0.1/", true},
      {"http://[::1]:9000/x", "http://[::1]:9000/x", true},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", true},
      {"http://bücher.de/ä", "http://xn--bcher-kva.de/%C3%A4", true},
      {"http://a/%2e%2E/b/..", "http://a/", true},
      {"ftp://files.example/x", "ftp://files.example/x", true},
      {"mailto:someone@example.com", "mailto:someone@example.com", true},
      {"example.com/path", "relative URL without a base", false},
      {"/path", "relative URL without a base", false},
      {"http://", "empty host", false},
      {"http://user@/", "empty host", false},
      {"http://a:99999/", "invalid port number", false},
      {"http://a:8x/", "invalid port number", false},
      {"http://1.2.3.256/", "invalid IPv4 address", false},
      {"http://[::1/", "invalid IPv6 address", false},
      {"http://a<b/", "invalid domain character", false},
      {"http://a%20b/", "invalid domain character", false},
  };
  for (const auto& c : cases) {
    auto url = parse_web_url(c.input);
    ASSERT_EQ(url.ok(), c.ok) << c.input << (url.ok() ? url->href() : url.error());
    EXPECT_EQ(c.ok ? url->href() : url.error(), c.href) << c.input;
  }
}

TEST(WebUrl, ResolvesRedirectTargetsAgainstTheAnsweringAddress) {
  auto base = parse_web_url("http://h:81/a/b?q#f");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"c", "http://h:81/a/c"},           {"../c", "http://h:81/c"},
      {"/x/y", "http://h:81/x/y"},        {"?z", "http://h:81/a/b?z"},
      {"//other/p", "http://other/p"},    {"https://h/s", "https://h/s"},
      {"http:/abs", "http://h:81/abs"},   {"", "http://h:81/a/b?q"},
  };
  for (const auto& [input, href] : cases) {
    auto url = parse_web_url(input, &*base);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(HttpRequestValidation, RefusesWithTheMessagesThePageShows) {
  struct Case {
    HttpRequest request;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {{"GET", "example.com/a", {}, {}, {}}, "example.com/a: relative URL without a base"},
      {{"GET", "ftp://example.com/", {}, {}, {}}, "ftp://example.com/: only http and https addresses are allowed"},
      {{"GET", "mailto:a@b", {}, {}, {}}, "mailto:a@b: only http and https addresses are allowed"},
      {{"GET", "  https://example.com/  ", {}, {}, {}}, ""},
      {{"GE T", "http://a/", {}, {}, {}}, "invalid method: GE T"},
      {{"  ", "http://a/", {}, {}, {}}, "invalid method:   "},
      {{" patch ", "http://a/", {}, {}, {}}, ""},
      {{"GET", "http://a/", {{"Bad Name", "x"}}, {}, {}}, "invalid header name: Bad Name"},
      {{"GET", "http://a/", {{"", "x"}}, {}, {}}, "invalid header name: "},
      {{"GET", "http://a/", {{"X-A", "one\ntwo"}}, {}, {}}, "invalid value for header x-a"},
      {{"GET", "http://a/", {{"X-A", "a\rb"}}, {}, {}}, "invalid value for header x-a"},
      {{"GET", "http://a/", {{"X-A", "a\x7f"}}, {}, {}}, "invalid value for header x-a"},
      {{"GET", "http://a/", {{"Host", "evil\r\nX: 1"}}, {}, {}}, ""},  // skipped before its value is read
      {{"GET", "http://a/", {{"X-A", "tab\there"}, {"X-B", "caf\xc3\xa9"}, {"X-C", ""}}, {}, {}}, ""},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_request(c.request);
    EXPECT_EQ(prepared.ok() ? std::string() : prepared.error(), c.message) << c.request.method << " " << c.request.url;
  }
}

TEST(HttpRequestValidation, NormalisesMethodHeadersBodyAndDeadline) {
  HttpRequest r{" propfind ", "http://a/", {{"Accept", "a"}, {"CONTENT-LENGTH", "9"}, {"accept", " b "}}, "", 0};
  auto p = prepare_request(r);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->method, "PROPFIND");
  EXPECT_EQ(p->headers, (std::vector<HeaderPair>{{"accept", "a"}, {"accept", "b"}, {"user-agent", "vaxel"}}));
  EXPECT_FALSE(p->body.has_value());
  EXPECT_EQ(p->timeout_secs, 1u);
  r.headers = {{"User-Agent", "mine"}};
  EXPECT_EQ(prepare_request(r)->headers, (std::vector<HeaderPair>{{"user-agent", "mine"}}));
  EXPECT_EQ(effective_timeout(std::nullopt), 30u);
  EXPECT_EQ(effective_timeout(500), 120u);
  EXPECT_EQ(effective_timeout(45), 45u);
}

TEST(RedirectPolicy, FollowsOnlyToTheStartingHost) {
  struct Case {
    const char* start;
    const char* target;
    bool follow;
  };
  const Case cases[] = {
      {"http://a/x", "http://a/y", true},
      {"http://a/x", "https://a/y", true},
      {"https://a/x", "http://a/y", false},
      {"http://a:8080/x", "https://a:8443/y", false},
      {"http://a:8080/x", "https://a/y", false},
      {"http://a:8080/x", "http://a:8080/y", true},
      {"http://a/x", "http://a:80/y", true},
      {"http://a/x", "http://b/y", false},
      {"http://a/x", "http://A/y", true},
      {"http://a/x", "ftp://a/y", false},
  };
  for (const auto& c : cases) {
    std::vector<WebUrl> visited{*parse_web_url(c.start)};
    auto target = *parse_web_url(c.target);
    EXPECT_EQ(redirect_same_host_only(target, visited) == RedirectDecision::Follow, c.follow) << c.start << " -> " << c.target;
  }
  auto a = *parse_web_url("http://a/");
  EXPECT_EQ(redirect_same_host_only(a, {}), RedirectDecision::Stop);
  EXPECT_EQ(redirect_same_host_only(a, std::vector<WebUrl>(9, a)), RedirectDecision::Follow);
  EXPECT_EQ(redirect_same_host_only(a, std::vector<WebUrl>(10, a)), RedirectDecision::Stop);
}

TEST(HttpResponseLimits, HeadersAreGroupedAndBounded) {
  ResponseHeaders h;
  h.add("X-One", "1");
  for (int i = 0; i < 150; ++i) h.add("X-Many", std::to_string(i));
  h.add("x-one", "2");
  h.add("X-Late", "never");
  h.add("X-Long", std::string(10000, 'v'));
  h.add("X-Bytes", "a\xff");
  auto pairs = h.pairs();
  ASSERT_EQ(pairs.size(), 100u);
  EXPECT_EQ(pairs[0], (HeaderPair{"x-one", "1"}));
  EXPECT_EQ(pairs[1], (HeaderPair{"x-one", "2"}));
  EXPECT_EQ(pairs[2], (HeaderPair{"x-many", "0"}));
  EXPECT_EQ(pairs[99], (HeaderPair{"x-many", "97"}));

  ResponseHeaders other;
  other.add("X-Long", std::string(10000, 'v'));
  other.add("X-Wide", std::string(9000, '\xc3') + "");  // 9000 broken bytes: one U+FFFD each
  other.add("X-Bytes", "a\xff");
  auto p = other.pairs();
  EXPECT_EQ(p[0].second, std::string(8192, 'v'));
  EXPECT_EQ(utf8_length(p[1].second), 8192u);
  EXPECT_EQ(p[2].second, "a\xef\xbf\xbd");
}

TEST(HttpResponseLimits, BodyIsTextOrBinary) {
  struct Case {
    std::string bytes;
    bool truncated;
    std::string text;
    bool binary;
  };
  const Case cases[] = {
      {"plain é", false, "plain é", false},
      {"cut \xe2\x82", true, "cut ", false},    // the cut fell inside "€"
      {"cut \xe2\x82", false, "", true},        // the same bytes, not cut: broken
      {"bad \xff rest \xe2\x82", true, "", true},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), false, "", true},
  };
  for (const auto& c : cases) {
    auto text = decode_body(c.bytes, c.truncated);
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.binary, c.binary);
  }
  EXPECT_EQ(standard_reason_phrase(404), "Not Found");
  EXPECT_EQ(standard_reason_phrase(299), "");
}

// A remote image's bad status is named from the same table as a response's status text.
TEST(HttpStatusMessage, UsesTheStandardReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {404, "HTTP 404 Not Found"}, {425, "HTTP 425 Too Early"}, {599, "HTTP 599"}, {-1, "HTTP -1"}};
  for (const auto& [status, message] : cases) EXPECT_EQ(http_status_message(status), message);
}

TEST(HttpRequestJson, ReadsObjectsAndThePositionalForm) {
  auto a = read_http_request(Json::parse(R"({"method":"GET","url":"http://a/","headers":[["A","1"]]})"));
  EXPECT_EQ(a.headers.size(), 1u);
  EXPECT_FALSE(a.body.has_value());
  auto b = read_http_request(Json::parse(R"(["POST","http://a/",[],"x",5])"));
  EXPECT_EQ(b.body, "x");
  EXPECT_EQ(b.timeout_secs, 5u);
  auto message = [](const char* json) {
    try {
      read_http_request(Json::parse(json));
    } catch (const ValueError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(R"({"url":"http://a/","headers":[]})"), "missing field `method`");
  EXPECT_EQ(message(R"({"method":1,"url":"u","headers":[]})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(message(R"({"method":"G","url":"u","headers":[["a"]]})"), "invalid length 1, expected a tuple of size 2");
  auto out = http_response_json(HttpResponse{200, "OK", {{"a", "b"}}, "x", false, false, 1, 2});
  EXPECT_EQ(out.dump(), R"({"status":200,"statusText":"OK","headers":[["a","b"]],"body":"x","binary":false,"truncated":false,"size":1,"millis":2})");
}

// ---- against a real server on 127.0.0.1 ----------------------------------------

TEST(HttpSend, SendsWhatWasWrittenAndAnswersTheStandardPhrase) {
  TestServer server([](const ReceivedRequest&, Connection& c) {
    c.write(response(404, "Nope Nope", {"X-Reply: 1", "Content-Type: application/json"}, R"({"a":1})"));
  });
  HttpRequest r{" patch ", server.url("/p?q=1"),
                {{"Accept", "a"}, {"accept", "b"}, {"Host", "evil"}, {"Content-Length", "99"}, {"X-Tab", "x\ty"}},
                "payload", std::nullopt};
  auto resp = http_send(r);
  ASSERT_TRUE(resp.ok()) << resp.error();
  EXPECT_EQ(resp->status, 404);
  EXPECT_EQ(resp->status_text, "Not Found");
  EXPECT_EQ(resp->body, R"({"a":1})");
  EXPECT_EQ(resp->size, 7u);
  EXPECT_FALSE(resp->binary || resp->truncated);
  auto got = server.requests().at(0);
  EXPECT_EQ(got.method, "PATCH");
  EXPECT_EQ(got.target, "/p?q=1");
  EXPECT_EQ(got.values("accept"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got.values("host"), (std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())}));
  EXPECT_EQ(got.values("content-length"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(got.values("x-tab"), (std::vector<std::string>{"x\ty"}));
  EXPECT_EQ(got.values("user-agent"), (std::vector<std::string>{"vaxel"}));
  EXPECT_TRUE(got.values("content-type").empty());
  EXPECT_TRUE(got.values("expect").empty());
  EXPECT_EQ(got.body, "payload");
}

TEST(HttpSend, EmptyBodySendsNothingAndOwnUserAgentWins) {
  TestServer server([](const ReceivedRequest&, Connection& c) { c.write(response(200, "OK", {}, "")); });
  auto resp = http_send(HttpRequest{"POST", server.url(), {{"USER-AGENT", "mine"}}, "", std::nullopt});
  ASSERT_TRUE(resp.ok()) << resp.error();
  auto got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.values("user-agent"), (std::vector<std::string>{"mine"}));
  EXPECT_EQ(got.body, "");
}

TEST(HttpSend, RedirectsFollowOnlyTheSameHostAndStopAfterNine) {
  TestServer server([](const ReceivedRequest& req, Connection& c) {
    if (req.target == "/loop") c.write(response(302, "Found", {"Location: /loop"}, "again"));
    else if (req.target == "/away") c.write(response(301, "Moved", {"Location: http://localhost/elsewhere"}, "gone"));
    else if (req.target == "/post") c.write(response(303, "See Other", {"Location: /done"}, ""));
    else c.write(response(200, "OK", {}, req.method + " " + req.target + " " + req.body));
  });
  auto loop = http_send(get(server.url("/loop")));
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ(loop->status, 302);
  EXPECT_EQ(loop->body, "again");
  EXPECT_EQ(server.requests().size(), 10u);

  auto away = http_send(get(server.url("/away")));
  ASSERT_TRUE(away.ok());
  EXPECT_EQ(away->status, 301);
  EXPECT_EQ(away->headers.at(0), (HeaderPair{"location", "http://localhost/elsewhere"}));

  auto post = http_send(HttpRequest{"POST", server.url("/post"), {}, "data", std::nullopt});
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->body, "GET /done ");
}

TEST(HttpSend, BodyLimitIsCountedWhileReading) {
  constexpr size_t kMiB = 1024 * 1024;
  TestServer server([](const ReceivedRequest& req, Connection& c) {
    if (req.target == "/gzip") {
      // Compression stays off: a compressed answer is passed on as the bytes sent, never inflated.
      std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x00\xff\xff", 15);
      c.write(response(200, "OK", {"Content-Encoding: gzip"}, gz));
      return;
    }
    if (req.target == "/endless") {
      c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
      std::string chunk(65536, 'x');
      for (int i = 0; i < 100000 && c.write(chunk); ++i) {}
      return;
    }
    size_t size = req.target == "/exact" ? kMiB : req.target == "/over" ? kMiB + 1 : 2 * kMiB;
    std::string body(size, 'a');
    if (req.target == "/cut") body.replace(kMiB - 1, 3, "\xe2\x82\xac");  // "€" across the limit
    c.write(response(200, "OK", {}, body));
  });
  auto exact = http_send(get(server.url("/exact")));
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->size, kMiB);

  auto over = http_send(get(server.url("/over")));
  ASSERT_TRUE(over.ok());
  EXPECT_TRUE(over->truncated);
  EXPECT_EQ(over->size, kMiB);

  auto cut = http_send(get(server.url("/cut")));
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->truncated);
  EXPECT_FALSE(cut->binary);
  EXPECT_EQ(cut->size, kMiB);
  EXPECT_EQ(cut->body.size(), kMiB - 1);

  auto gzip = http_send(get(server.url("/gzip"), {{"Accept-Encoding", "gzip"}}));
  ASSERT_TRUE(gzip.ok()) << gzip.error();
  EXPECT_TRUE(gzip->binary);
  EXPECT_EQ(gzip->size, 15u);

  auto endless = http_send(get(server.url("/endless")));
  ASSERT_TRUE(endless.ok()) << endless.error();
  EXPECT_TRUE(endless->truncated);
  EXPECT_EQ(endless->size, kMiB);
}

TEST(HttpSend, HostileServersMeetTheDeadline) {
  TestServer server([](const ReceivedRequest& req, Connection& c) {
    if (req.target == "/drip") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
      for (int i = 0; i < 100 && c.write("x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      c.write("HTTP/1.1 200 OK\r\n");
      for (int i = 0; i < 1000000 && c.write("X-Endless-" + std::to_string(i) + ": value\r\n"); ++i) {}
    }
  });
  for (const char* path : {"/drip", "/headers"}) {
    auto start = std::chrono::steady_clock::now();
    auto resp = http_send(HttpRequest{"GET", server.url(path), {}, std::nullopt, 1});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(resp.ok()) << path;
    // The client refuses an oversized head on its own, or the deadline ends it.
    bool limited = resp.error().find("timed out") != std::string::npos ||
                   resp.error().find("Too large response headers") != std::string::npos;
    EXPECT_TRUE(limited) << resp.error();
    EXPECT_LT(took, std::chrono::seconds(5)) << path;
  }
}

TEST(HttpSend, ConnectionFailuresCarryTheClientText) {
  int port;
  {
    TestServer gone([](const ReceivedRequest&, Connection&) {});
    port = gone.port();
  }
  auto resp = http_send(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(resp.ok());
  EXPECT_FALSE(resp.error().empty());
}

}  // namespace
}  // namespace vaxel
