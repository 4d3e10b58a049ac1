#pragma once
// Reads the JSON text of one call's arguments. Both channels parse through here,
// so no request can nest deeper than the program is willing to walk: deep
// nesting would otherwise exhaust the stack in every recursive copy or dump.
#include <string>
#include <string_view>

#include "bridge/answer.h"

namespace vaxel {

inline constexpr int kMaxArgumentDepth = 64;

// The parsed arguments, or the rejection message: "invalid request body" for text
// that is not JSON, an "invalid args" message for nesting beyond the limit.
Result<Json> parse_call_args(std::string_view command, std::string_view text);

}  // namespace vaxel
