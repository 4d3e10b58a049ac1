#pragma once

#include <map>
#include <string>
#include <string_view>

#include "bridge/answer.h"
#include "bridge/result.h"

namespace vaxel {

// A byte-channel call whose one long text argument is the request's body: the
// page need not escape megabytes into the arguments' JSON. The other arguments
// come as percent-encoded JSON in one header, the long one's name in another.
inline constexpr std::string_view kTextCallArgsHeader = "x-vaxel-args";
inline constexpr std::string_view kTextCallKeyHeader = "x-vaxel-text-key";

// True when the request is a text call.
bool is_text_call(const std::map<std::string, std::string>& headers);

// The call's arguments with the body under its key; the rejection message when
// a header is missing or not what it should be, or the body is not UTF-8.
Result<Json> text_call_args(std::string_view command, const std::map<std::string, std::string>& headers,
                            std::string body);

}  // namespace vaxel
