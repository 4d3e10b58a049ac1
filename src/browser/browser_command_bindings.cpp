/*
 * Binds the pane's command names to the browser functions: a handler reads its arguments, calls
 * one function and turns the outcome into an answer. An ArgError thrown while reading leaves the
 * handler before the pane is touched, and run_command makes it a failure answer.
 */
#include "bridge/command_registry.h"
#include "browser/browser_pane.h"

namespace vaxel {
namespace {

// The rectangle is passed on as the page sent it; the pane clamps it and applies the zoom.
BrowserBounds read_bounds(const ArgReader& args) {
  BrowserBounds b;
  b.x = args.required<double>("x");
  b.y = args.required<double>("y");
  b.width = args.required<double>("width");
  b.height = args.required<double>("height");
  return b;
}

}  // namespace

// Commands of the browser pane; all run on the main thread, where the views live.
void register_browser_commands(CommandTable& table) {
  table.add("browser_show", Runs::Main, [](CommandRequest& r) {
    // Optional, since a pane that already exists ignores it and a new one without it starts at
    // about:blank.
    auto url = r.args.optional<std::string>("url");
    return to_answer(browser_show(r.context, url, read_bounds(r.args)));
  });
  table.add("browser_bounds", Runs::Main,
            [](CommandRequest& r) { return to_answer(browser_bounds(r.context, read_bounds(r.args))); });
  table.add("browser_hide", Runs::Main, [](CommandRequest& r) { return to_answer(browser_hide(r.context)); });
  table.add("browser_close", Runs::Main, [](CommandRequest& r) { return to_answer(browser_close(r.context)); });
  table.add("browser_go", Runs::Main, [](CommandRequest& r) {
    return to_answer(browser_go(r.context, r.args.required<std::string>("url")));
  });
  table.add("browser_nav", Runs::Main, [](CommandRequest& r) {
    return to_answer(browser_nav(r.context, r.args.required<std::string>("action")));
  });
}

}  // namespace vaxel
