/*
 * Finds a call's arguments by key and words the rejections: a reader's type error becomes the
 * reason inside the message that names the argument and command.
 */
#include "bridge/arg_reader.h"

namespace vaxel {

std::string describe_json_value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + j.dump();
    case Json::value_t::number_integer: return "integer `" + j.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + j.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + j.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

namespace detail {
// For -1 where text is wanted, the reason reads: invalid type: integer `-1`, expected a string.
void throw_type(const Json& j, std::string_view expected) {
  throw ValueError("invalid type: " + describe_json_value(j) + ", expected " + std::string(expected));
}
}  // namespace detail

const Json* ArgReader::lookup(std::string_view key) const {
  // With a bytes payload even an optional argument is rejected, not taken as absent.
  if (!args_) {
    fail_with(key, "command " + command_ + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
  }
  // JSON that is not an object counts as having no keys: required arguments fail as missing,
  // optional ones come back empty.
  if (!args_->is_object()) return nullptr;
  auto it = args_->find(std::string(key));
  return it == args_->end() ? nullptr : &*it;
}

void ArgReader::fail_with(std::string_view key, const std::string& reason) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

}  // namespace vaxel
