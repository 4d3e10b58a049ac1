#pragma once
// A plain HTTPS GET for small documents (the update feed): no redirects followed,
// a total deadline and a cap on the body.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

struct HttpGetResponse {
  long status = 0;
  std::string body;
};

Result<HttpGetResponse> http_get(std::string_view url, long timeout_seconds, std::size_t max_body);

}  // namespace vaxel
