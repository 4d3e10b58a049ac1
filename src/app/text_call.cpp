/*
 * Rebuilds a call's JSON arguments from two headers and the raw body, returning the first failure
 * met.
 */
#include "app/text_call.h"

#include "bridge/call_args.h"
#include "files/asset_store.h"
#include "files/utf8_text.h"

namespace vaxel {

bool is_text_call(const std::map<std::string, std::string>& headers) {
  return headers.count(std::string(kTextCallArgsHeader)) > 0;
}

Result<Json> text_call_args(std::string_view command, const std::map<std::string, std::string>& headers,
                            std::string body) {
  auto args_text = read_asset_header(headers, kTextCallArgsHeader);
  if (!args_text) return args_text.failure();
  auto key = read_asset_header(headers, kTextCallKeyHeader);
  if (!key) return key.failure();
  auto parsed = parse_call_args(command, *args_text);
  if (!parsed) return parsed.failure();
  Json args = std::move(parsed).value();
  // Setting a named member on an array or number would throw, so only an object passes.
  if (!args.is_object() || key->empty() || !is_valid_utf8(body)) return fail(std::string(kInvalidRequestBodyMessage));
  // A parsed argument of the same name is replaced by the body.
  args[*key] = std::move(body);
  return args;
}

}  // namespace vaxel
