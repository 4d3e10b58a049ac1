#pragma once
// Reads the `request` argument (an object, or the positional array of its five
// values) with the argument reader's messages.
#include "bridge/answer.h"
#include "http/http_request.h"
#include "http/http_response.h"

namespace vaxel {

// Throws ValueError with the reason when the value cannot be read.
HttpRequest read_http_request(const Json& value);

// The answer object, keys in their fixed order.
Json http_response_json(const HttpResponse& response);

}  // namespace vaxel
