/*
 * Compares the printed text of the GVariant built from a name and a list of JSON payloads with the
 * text each case expects.
 */
#include "app/page_call_arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace vaxel {
namespace {

// Drops the caller's reference after printing, so the value must not be used afterwards. Null
// becomes "(none)", which is how the table below spells a refused payload.
std::string printed(GVariant* value) {
  if (!value) return "(none)";
  gchar* text = g_variant_print(value, FALSE);
  std::string out(text);
  g_free(text);
  g_variant_unref(value);
  return out;
}

TEST(PageCallArguments, CarriesStringsNumbersAndObjectsInOrderAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::vector<Json> payloads;
    std::string expected;
  };
  // Payloads are keyed by their position, '0' then '1', and the integer id 2 is expected back as
  // the double 2.0.
  const std::vector<Case> cases = {
      {"terminal output",
       {Json{{"id", 2}, {"data", "aGk="}}, Json{{"id", 2}, {"data", ""}}},
       "{'n': <'term-data'>, 'ps': <{'0': <{'id': <2.0>, 'data': <'aGk='>}>, "
       "'1': <{'id': <2.0>, 'data': <''>}>}>}"},
      {"nested objects", {Json{{"a", Json{{"b", "é"}}}}}, "{'n': <'term-data'>, 'ps': <{'0': <{'a': <{'b': <'é'>}>}>}>}"},
      {"an array", {Json{{"id", Json::array({1})}}}, "(none)"},
      {"a boolean", {Json{{"ok", true}}}, "(none)"},
      {"null", {Json{{"id", nullptr}}}, "(none)"},
      {"text that is not UTF-8", {Json{{"data", std::string("\xff\xfe")}}}, "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(page_call_arguments("term-data", c.payloads)), c.expected) << c.what;
}

}  // namespace
}  // namespace vaxel
