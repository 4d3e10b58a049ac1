#pragma once

#include <glib.h>

#include <string_view>
#include <vector>

#include "bridge/answer.h"

namespace vaxel {

// The arguments of one page call that hands `payloads` of event `name` to the
// page: `n` (the name) and `ps` (the payloads keyed "0", "1", ...). A page call
// takes only strings, numbers and objects of them; nullptr when a payload holds
// anything else (arrays, booleans, null, text that is not UTF-8). The result is
// owned by the caller.
GVariant* page_call_arguments(std::string_view name, const std::vector<Json>& payloads);

}  // namespace vaxel
