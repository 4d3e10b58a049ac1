#pragma once
// The page's clipboard commands: CLIPBOARD for copy and paste, PRIMARY for the
// select-then-middle-click selection of X11 desktops.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

Result<std::string> clipboard_get();           // any thread; "" when no text is offered
Status clipboard_set(std::string_view text);   // main thread
Result<std::string> primary_get();             // any thread; "" when no text is offered
Status primary_set(std::string_view text);     // main thread

}  // namespace vaxel
