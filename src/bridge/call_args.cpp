#include "bridge/call_args.h"

namespace vaxel {
namespace {

constexpr std::string_view kInvalidBody = "invalid request body";

// Thrown from the parser callback to stop at the first container too deep; the
// parser builds nothing beyond it.
struct TooDeep {
  std::string key;
};

}  // namespace

Result<Json> parse_call_args(std::string_view command, std::string_view text) {
  std::string top_key;
  auto watch = [&top_key](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) top_key = parsed.get<std::string>();
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxArgumentDepth)
      throw TooDeep{top_key};
    return true;
  };
  try {
    Json args = Json::parse(text.begin(), text.end(), watch, false);
    if (args.is_discarded()) return fail(std::string(kInvalidBody));
    return args;
  } catch (const TooDeep& deep) {
    std::string subject = deep.key.empty() ? "invalid args" : "invalid args `" + deep.key + "`";
    return fail(subject + " for command `" + std::string(command) + "`: nesting deeper than " +
                std::to_string(kMaxArgumentDepth) + " levels");
  }
}

}  // namespace vaxel
