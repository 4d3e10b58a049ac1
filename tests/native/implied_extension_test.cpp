/*
 * Pins how a save name gets the first extension of the chosen filter unless it already ends in one
 * of the filter's extensions.
 */
#include "app/implied_extension.h"

#include <gtest/gtest.h>

namespace vaxel {
namespace {

TEST(ImpliedExtension, TheChosenFilterCompletesANameWithoutOneOfItsExtensions) {
  const std::vector<std::string> markdown{"md", "markdown", "txt"};
  // Case is ignored when matching, "v2" counts as part of the name, a trailing dot is reused, and
  // dots in folder names do not matter.
  struct Case {
    const char* answered;
    const char* saved;
  } cases[] = {
      {"/d/notes", "/d/notes.md"},
      {"/d/notes.md", "/d/notes.md"},
      {"/d/notes.MD", "/d/notes.MD"},
      {"/d/notes.txt", "/d/notes.txt"},
      {"/d/notes.v2", "/d/notes.v2.md"},
      {"/d/notes.", "/d/notes.md"},
      {"/d/.hidden", "/d/.hidden.md"},
      {"/d.md/notes", "/d.md/notes.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_implied_extension(c.answered, markdown), c.saved) << c.answered;
  EXPECT_EQ(with_implied_extension("/d/page", {"html"}), "/d/page.html");
  EXPECT_EQ(with_implied_extension("/d/anything", {}), "/d/anything");
}

}  // namespace
}  // namespace vaxel
