#pragma once
// A plain HTTPS GET for small documents (the update feed): no redirects followed,
// a limit on connecting, a cap on the body, and a transfer that stalls is given up.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

struct HttpGetResponse {
  long status = 0;
  std::string body;
};

// A transfer that moves no byte for this long is given up, so a server that
// accepts the connection and then says nothing cannot hold a worker forever.
inline constexpr long kStalledTransferSeconds = 30;

Result<HttpGetResponse> http_get(std::string_view url, long connect_timeout_ms, std::size_t max_body);

}  // namespace vaxel
