#pragma once
// The per-launch secret that proves a call comes from the main page. It reaches
// the page only through a script injected into the top frame, which the page's
// bridge takes once and removes, so frames and other origins never learn it.
#include <string>
#include <string_view>

namespace vaxel {

// 32 random bytes from the kernel, as 64 lower-case hex digits.
std::string new_call_secret();

// Compares in time independent of where the texts differ.
bool call_secret_matches(std::string_view expected, std::string_view given);

}  // namespace vaxel
