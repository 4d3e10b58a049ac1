#include "bridge/dispatch.h"

#include <memory>

#include "bridge/call_args.h"

namespace vaxel {

std::string command_not_found_message(const std::string& name) {
  return "Command " + name + " not found";
}

Answer run_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context) {
  std::optional<Json> parsed;
  if (!call.args && call.args_text) {
    auto read = parse_call_args(spec.name, call.args_text->text);
    if (!read) return Answer::failure(read.error());
    parsed = std::move(read).value();
  }
  const Json* json = call.args ? &*call.args : parsed ? &*parsed : nullptr;
  ArgReader args(spec.name, json);
  CommandRequest request{call, args, context};
  try {
    return spec.handler(request);
  } catch (const ArgError& e) {
    return Answer::failure(e.what());
  } catch (const std::exception& e) {
    // A handler bug must answer its one call, never take the program down.
    return Answer::failure(spec.name + ": " + e.what());
  }
}

namespace {

// A caller may ask for a text answer as its UTF-8 bytes (the header's value
// "text"): the page then takes megabytes of text without a JSON parse.
constexpr char kAnswerHeader[] = "x-vaxel-answer";

bool wants_plain_text(const CommandCall& call) {
  auto it = call.headers.find(kAnswerHeader);
  return it != call.headers.end() && it->second == "text";
}

// The answer in the form the call asked for.
Answer as_requested(Answer answer, const CommandCall& call) {
  if (answer.kind == Answer::Kind::Value && answer.value.is_string() && wants_plain_text(call)) {
    return Answer::raw(std::move(answer.value.get_ref<std::string&>()));
  }
  return answer;
}

// A value answer written as JSON text on the calling thread.
Answer serialised(Answer answer) {
  if (answer.kind != Answer::Kind::Value) return answer;
  return Answer::text(json_text(answer.value));
}

}  // namespace

bool dispatch_command(const CommandTable& table, CommandContext& context, TaskRunner& runner,
                      CommandCall call, Reply reply) {
  const CommandSpec* spec = table.find(call.name);
  if (!spec) return false;
  if (spec->runs == Runs::Main) {
    reply(as_requested(run_command(*spec, call, context), call));
    return true;
  }
  auto job = [spec, &context, &runner, call = std::move(call), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<Answer>(serialised(as_requested(run_command(*spec, call, context), call)));
    runner.post_main([reply = std::move(reply), answer] { reply(std::move(*answer)); });
  };
  if (spec->runs == Runs::Task) runner.run_task(std::move(job));
  else runner.run_blocking(std::move(job));
  return true;
}

}  // namespace vaxel
