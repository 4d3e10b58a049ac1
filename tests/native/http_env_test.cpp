#include "http/http_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "files_test_support.h"

namespace vaxel {
namespace {

using testing_files::TempDir;

TEST(HttpEnv, ReadsTheEnvironmentsFileAsStored) {
  TempDir dir;
  EXPECT_EQ(*http_env_in(dir.path()), "{}");
  dir.write("http-env.json", "{ \"dev\": {\"host\": \"a\"} }\n");
  EXPECT_EQ(*http_env_in(dir.path()), "{ \"dev\": {\"host\": \"a\"} }\n");
  dir.write("http-env.json", "\xff\xfe");
  EXPECT_EQ(http_env_in(dir.path()).error(), dir / "http-env.json" + ": stream did not contain valid UTF-8");
  TempDir other;
  other.mkdir("http-env.json");
  EXPECT_EQ(http_env_in(other.path()).error(), other / "http-env.json" + ": Is a directory");
}

TEST(HttpEnv, ProcessVariablesOnlyWithTheProductPrefix) {
  ::setenv("VAXEL_TEST_TOKEN", "s3cret", 1);
  ::unsetenv("VAXEL_TEST_MISSING");
  EXPECT_EQ(*http_process_env("VAXEL_TEST_TOKEN"), "s3cret");
  EXPECT_EQ(http_process_env("PATH").error(), "only variables starting with VAXEL_ can be read");
  EXPECT_EQ(http_process_env("vaxel_TEST_TOKEN").error(), "only variables starting with VAXEL_ can be read");
  EXPECT_EQ(http_process_env("VAXEL_TEST_MISSING").error(), "environment variable VAXEL_TEST_MISSING is not set");
}

TEST(HttpEnv, DotenvLinesFollowTheSimpleRules) {
  struct Case {
    const char* text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"VAXEL_T=plain", "plain"},
      {"  export VAXEL_T = \"quoted value\"  \r\n", "quoted value"},
      {"VAXEL_T='single'", "single"},
      {"VAXEL_T=\"mismatched'", "\"mismatched'"},
      {"VAXEL_T=\"", "\""},
      {"VAXEL_T=a=b # not a comment", "a=b # not a comment"},
      {"vaxel_t=lower\nVAXEL_TX=other", std::nullopt},
      {"VAXEL_T\nVAXEL_T=second\nVAXEL_T=third", "second"},
      {"export  VAXEL_T=two blanks", "two blanks"},  // the key is trimmed after "export "
  };
  for (const auto& c : cases) EXPECT_EQ(dotenv_lookup(c.text, "VAXEL_T"), c.value) << c.text;
  EXPECT_EQ(lexical_parent("/a/b/"), "/a");
  EXPECT_EQ(lexical_parent("/a"), "/");
  EXPECT_EQ(lexical_parent("/"), std::nullopt);
}

TEST(HttpEnv, DotenvSearchesTheFolderAndFiveParents) {
  TempDir dir;
  std::string deep = dir.mkdir("1/2/3/4/5/6/doc");
  dir.write("1/.env", "VAXEL_SIX=too far\n");
  dir.write("1/2/.env", "VAXEL_FIVE=five up\nVAXEL_NEAR=far\n");
  dir.write("1/2/3/4/5/6/doc/.env", "VAXEL_NEAR=near\n");
  dir.mkdir("1/2/3/4/5/.env");  // unreadable as a file: skipped
  // A FIFO would block the open forever; it is skipped at once like the folder.
  ASSERT_EQ(mkfifo((dir / "1/2/3/4/.env").c_str(), 0600), 0);
  EXPECT_EQ(*http_dotenv(deep, "VAXEL_FIVE"), "five up");
  EXPECT_EQ(*http_dotenv(deep, "VAXEL_NEAR"), "near");
  EXPECT_EQ(http_dotenv(deep, "VAXEL_SIX").error(), "VAXEL_SIX not found in any .env from " + deep + " upwards");
  EXPECT_EQ(http_dotenv(deep, "HOME").error(), "only keys starting with VAXEL_ can be read");
  EXPECT_EQ(http_dotenv("", "VAXEL_FIVE").error(), "save the document first: .env is looked up next to it");
  EXPECT_EQ(http_dotenv("rel/dir", "VAXEL_FIVE").error(), "save the document first: .env is looked up next to it");
  std::string secret = dir.mkdir("home/.ssh");
  EXPECT_EQ(http_dotenv(secret, "VAXEL_FIVE").error(), secret + ": path not allowed");
}

}  // namespace
}  // namespace vaxel
