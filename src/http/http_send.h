#pragma once
// Sends one request with a client of its own (no cookies, connections or
// credentials outlive the call) under a total deadline, following only the
// redirects `redirect_same_host_only` allows, and answers a bounded response.
#include <string>

#include "bridge/result.h"
#include "http/http_request.h"
#include "http/http_response.h"

namespace vaxel {

struct HttpClientOptions {
  // An extra certificate authority file for HTTPS (automated test runs only); empty: the system's.
  std::string ca_file;
};

Result<HttpResponse> http_send(const HttpRequest& request, const HttpClientOptions& options = {});

}  // namespace vaxel
