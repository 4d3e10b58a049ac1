#pragma once
// The browser pane: a second web view laid over the main window at a rectangle
// the page reserves, in the page's CSS pixels.
#include <optional>
#include <string>

#include "bridge/command_table.h"
#include "bridge/result.h"

namespace vaxel {

struct BrowserBounds {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
};

inline constexpr char kBrowserNotOpenMessage[] = "browser not open";
inline constexpr char kMainWindowMissingMessage[] = "main window not found";

// Sizes below 1 (or not numbers) become 1; positions that are not numbers become 0.
BrowserBounds clamp_browser_bounds(BrowserBounds bounds);

// The script-free navigation a `browser_nav` action stands for, or nothing.
enum class BrowserNav { Back, Forward, Reload };
Result<BrowserNav> parse_browser_nav(const std::string& action);

// Main thread only.
Status browser_show(CommandContext& context, const std::optional<std::string>& url, BrowserBounds bounds);
Status browser_bounds(CommandContext& context, BrowserBounds bounds);
Status browser_hide(CommandContext& context);
Status browser_close(CommandContext& context);
Result<std::string> browser_go(CommandContext& context, const std::string& url);
Status browser_nav(CommandContext& context, const std::string& action);

}  // namespace vaxel
