#pragma once
// Text on the desktop's clipboards: CLIPBOARD (copy and paste) and the PRIMARY
// selection (select, then middle click). GTK's clipboards belong to the main thread.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

enum class Selection { Clipboard, Primary };

inline constexpr std::string_view kClipboardBusyMessage =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipboardPlaceFailedMessage =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";

// Main thread only. Puts `text` on the selection, owned by this program.
Status set_selection_text(Selection selection, std::string_view text);

// Any thread. The text the selection offers, cut at its first NUL; "" when it offers
// none. Off the main thread it asks the main loop and waits for the answer without
// blocking that loop; on the main thread it reads in a nested loop.
Result<std::string> read_selection_text(Selection selection);

}  // namespace vaxel
