/*
 * Converts between the page's JSON and the request and response structs. Both accepted request
 * shapes, object and array, are first reduced to five pointers, null where a value is absent, and
 * from_values then applies the same checks to either. Problems leave as exceptions, so a returned
 * HttpRequest has been read in full.
 */
#include "http/http_request_json.h"

#include "bridge/arg_reader.h"

namespace vaxel {
namespace {

// The order is relied on: from_values pairs the first three names with its required pointers when
// it reports a missing one.
constexpr std::string_view kFields[] = {"method", "url", "headers", "body", "timeoutSecs"};

// Headers come as two-element arrays rather than an object, which lets a name occur twice and
// keeps the order.
std::vector<HeaderPair> read_headers(const Json& j) {
  if (!j.is_array()) detail::throw_type(j, "a sequence");
  std::vector<HeaderPair> out;
  for (const auto& pair : j) {
    if (!pair.is_array()) detail::throw_type(pair, "a tuple of size 2");
    if (pair.size() != 2)
      throw ValueError("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
    out.emplace_back(read_value<std::string>(pair[0]), read_value<std::string>(pair[1]));
  }
  return out;
}

// An absent value and an explicit null both mean nothing.
std::optional<std::string> read_optional_string(const Json* j) {
  if (!j || j->is_null()) return std::nullopt;
  return read_value<std::string>(*j);
}

std::optional<std::uint64_t> read_optional_u64(const Json* j) {
  if (!j || j->is_null()) return std::nullopt;
  return read_value<std::uint64_t>(*j);
}

HttpRequest from_values(const Json* method, const Json* url, const Json* headers, const Json* body,
                        const Json* timeout) {
  // Presence is tested before any value is read, so an object with a url of the wrong type and no
  // method reports the missing method.
  const Json* required[] = {method, url, headers};
  for (int i = 0; i < 3; ++i)
    if (!required[i]) throw ValueError("missing field `" + std::string(kFields[i]) + "`");
  HttpRequest r;
  r.method = read_value<std::string>(*method);
  r.url = read_value<std::string>(*url);
  r.headers = read_headers(*headers);
  r.body = read_optional_string(body);
  r.timeout_secs = read_optional_u64(timeout);
  return r;
}

}  // namespace

HttpRequest read_http_request(const Json& value) {
  if (value.is_array()) {
    if (value.size() < 3 || value.size() > 5)
      throw ValueError("invalid length " + std::to_string(value.size()) + ", expected struct HttpRequest with 5 elements");
    // The pointers refer into value and are used before this function returns. Three elements
    // leave body and timeout null.
    auto at = [&](size_t i) -> const Json* { return i < value.size() ? &value[i] : nullptr; };
    return from_values(at(0), at(1), at(2), at(3), at(4));
  }
  if (!value.is_object()) detail::throw_type(value, "struct HttpRequest");
  // Keys other than the five looked up are ignored.
  auto field = [&](std::string_view key) -> const Json* {
    auto it = value.find(std::string(key));
    return it == value.end() ? nullptr : &*it;
  };
  return from_values(field("method"), field("url"), field("headers"), field("body"), field("timeoutSecs"));
}

Json http_response_json(const HttpResponse& r) {
  Json headers = Json::array();
  for (const auto& [name, value] : r.headers) headers.push_back(Json::array({name, value}));
  Json out = Json::object();
  out["status"] = r.status;
  out["statusText"] = r.status_text;
  out["headers"] = std::move(headers);
  out["body"] = r.body;
  out["binary"] = r.binary;
  out["truncated"] = r.truncated;
  out["size"] = r.size;
  out["millis"] = r.millis;
  return out;
}

}  // namespace vaxel
