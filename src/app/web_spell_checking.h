#pragma once
// Switches the main view's own spell checker (the underlining while typing).
#include <string>
#include <vector>

namespace vaxel {

// Hands the dictionary codes to the web view's checker; an empty list turns it
// off. Codes that are not plain dictionary codes are dropped. `main_view` is a
// WebKitWebView* or null (no window: nothing to switch). Main thread only.
void set_web_spell_checking(void* main_view, const std::vector<std::string>& codes);

}  // namespace vaxel
