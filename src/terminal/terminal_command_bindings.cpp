#include "bridge/command_registry.h"
#include "terminal/terminal_commands.h"

namespace vaxel {

// Commands of the terminal sessions. All answer at once on the main thread; the
// shells' input and output go through each session's own threads.
void register_terminal_commands(CommandTable& table) {
  table.add("term_start", Runs::Main, [](CommandRequest& r) {
    auto id = r.args.required<std::uint32_t>("id");
    auto cwd = r.args.optional<std::string>("cwd");
    auto rows = r.args.required<std::uint16_t>("rows");
    auto cols = r.args.required<std::uint16_t>("cols");
    return to_answer(term_start(*r.context.terminal, r.context.events, id, cwd, rows, cols));
  });
  table.add("term_write", Runs::Main, [](CommandRequest& r) {
    auto id = r.args.required<std::uint32_t>("id");
    return to_answer(term_write(*r.context.terminal, id, r.args.required<std::string>("data")));
  });
  table.add("term_resize", Runs::Main, [](CommandRequest& r) {
    auto id = r.args.required<std::uint32_t>("id");
    auto rows = r.args.required<std::uint16_t>("rows");
    auto cols = r.args.required<std::uint16_t>("cols");
    return to_answer(term_resize(*r.context.terminal, id, rows, cols));
  });
  table.add("term_stop", Runs::Main, [](CommandRequest& r) {
    term_stop(*r.context.terminal, r.args.required<std::uint32_t>("id"));
    return Answer::null();
  });
  // Asked before a shell is restarted in another folder, so a running program is
  // not ended unasked.
  table.add("term_foreground", Runs::Main, [](CommandRequest& r) {
    auto running = term_foreground(*r.context.terminal, r.args.required<std::uint32_t>("id"));
    if (!running) return Answer::failure(running.error());
    return Answer::of(*running ? Json(**running) : Json(nullptr));
  });
}

}  // namespace vaxel
