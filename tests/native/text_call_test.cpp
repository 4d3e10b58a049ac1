/*
 * Merges percent-encoded JSON arguments from one header with the raw request body and compares the
 * resulting object, then walks a table of input that gets an error text instead. The headers of
 * the success case are reused for the last refusal.
 */
#include "app/text_call.h"

#include <gtest/gtest.h>

namespace vaxel {
namespace {

using Headers = std::map<std::string, std::string>;

TEST(TextCall, TheBodyJoinsTheHeaderArgumentsUnderItsKey) {
  Headers headers{{"x-vaxel-args", "%7B%22path%22%3A%22%2Fd%2F%C3%A9.md%22%7D"}, {"x-vaxel-text-key", "content"}};
  EXPECT_TRUE(is_text_call(headers));
  // The key header alone does not make a text call; the arguments header must be there too.
  EXPECT_FALSE(is_text_call({{"x-vaxel-text-key", "content"}}));
  auto args = text_call_args("write_text_file", headers, "# Title\n\"é\"\n");
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(*args, (Json{{"path", "/d/é.md"}, {"content", "# Title\n\"é\"\n"}}));

  struct Case {
    const char* what;
    Headers headers;
    std::string body;
    std::string error;
  };
  // "%7B" decodes to a lone "{" and "%5B%5D" to "[]". In "\xc3(" the first byte opens a two-byte
  // UTF-8 sequence that "(" cannot complete.
  const std::vector<Case> refused = {
      {"no key", {{"x-vaxel-args", "%7B%7D"}}, "x", "missing header: x-vaxel-text-key"},
      {"an empty key", {{"x-vaxel-args", "%7B%7D"}, {"x-vaxel-text-key", ""}}, "x", "invalid request body"},
      {"arguments that are not JSON", {{"x-vaxel-args", "%7B"}, {"x-vaxel-text-key", "content"}}, "x", "invalid request body"},
      {"arguments that are no object", {{"x-vaxel-args", "%5B%5D"}, {"x-vaxel-text-key", "content"}}, "x", "invalid request body"},
      {"a body that is not UTF-8", headers, "\xc3(", "invalid request body"},
  };
  for (const auto& c : refused) {
    auto got = text_call_args("write_text_file", c.headers, c.body);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace vaxel
