#pragma once
#include <string_view>

namespace vaxel {

// True when the first whitespace-separated word of a code block's info string
// is "mermaid" in any ASCII letter case.
bool is_mermaid_info(std::string_view info);

}  // namespace vaxel
