// Reads the HTTP commands' JSON arguments and calls the plain functions.
#include "bridge/command_registry.h"
#include "http/http_env.h"
#include "http/http_request_json.h"
#include "http/http_send.h"

namespace vaxel {

// Each handler takes its arguments by name, calls one plain function and turns the result into an
// Answer. http_send is registered with Runs::Task, as it can wait up to its timeout of at most 120
// s; the three variable lookups use Runs::Main.
void register_http_commands(CommandTable& table) {
  table.add("http_send", Runs::Task, [](CommandRequest& r) {
    auto value = r.args.required<Json>("request");
    HttpRequest request;
    try {
      // The reader throws ValueError with a bare reason. It is rethrown as ArgError so that the
      // message also names the argument and the command.
      request = read_http_request(value);
    } catch (const ValueError& e) {
      throw ArgError("invalid args `request` for command `" + r.args.command() + "`: " + e.what());
    }
    auto response = http_send(request, HttpClientOptions{r.context.test_ca_file});
    if (!response) return Answer::failure(response.error());
    return Answer::of(http_response_json(*response));
  });
  table.add("http_env", Runs::Main, [](CommandRequest&) { return to_answer(http_env()); });
  table.add("http_process_env", Runs::Main, [](CommandRequest& r) {
    return to_answer(http_process_env(r.args.required<std::string>("name")));
  });
  table.add("http_dotenv", Runs::Main, [](CommandRequest& r) {
    auto folder = r.args.required<std::string>("folder");
    auto name = r.args.required<std::string>("name");
    return to_answer(http_dotenv(folder, name));
  });
}

}  // namespace vaxel
