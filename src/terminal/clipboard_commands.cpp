/*
 * Binds each command to one of the two selections and hands the platform layer's result or failure
 * on unchanged, keeping nothing between calls.
 */
#include "terminal/clipboard_commands.h"

#include "platform/clipboard.h"

namespace vaxel {

Result<std::string> clipboard_get() { return read_selection_text(Selection::Clipboard); }

Status clipboard_set(std::string_view text) { return set_selection_text(Selection::Clipboard, text); }

Result<std::string> primary_get() { return read_selection_text(Selection::Primary); }

Status primary_set(std::string_view text) { return set_selection_text(Selection::Primary, text); }

}  // namespace vaxel
