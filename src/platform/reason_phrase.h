#pragma once
#include <string_view>

namespace vaxel {

// The standard reason phrase of a status code ("Not Found"), or "" when it has none.
std::string_view standard_reason_phrase(unsigned status);

}  // namespace vaxel
