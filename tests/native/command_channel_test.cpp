// What both command channels share before a call reaches the table: the bounded
// argument reader and the call secret.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "bridge/call_args.h"
#include "bridge/call_secret.h"
#include "files/image_commands.h"
#include "files_test_support.h"
#include "platform/file_read.h"

namespace vaxel {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(CallArgs, ReadsOrdinaryArgumentsWhole) {
  auto args = parse_call_args("write_text_file", R"({"path":"/a\u0000b.md","content":"x"})");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->at("path").get<std::string>(), std::string("/a\0b.md", 7));
  EXPECT_EQ(parse_call_args("x", "{").error(), "invalid request body");
}

TEST(CallArgs, RefusesDeepNestingWithAnArgumentError) {
  for (std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    auto args = parse_call_args("plugin:dialog|open", "{\"filters\":" + nested(depth) + "}");
    ASSERT_FALSE(args.ok()) << depth;
    EXPECT_EQ(args.error(), "invalid args `filters` for command `plugin:dialog|open`: nesting deeper than 64 levels");
    auto bare = parse_call_args("list_dir", nested(depth));
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error(), "invalid args for command `list_dir`: nesting deeper than 64 levels");
  }
  EXPECT_TRUE(parse_call_args("c", "{\"a\":" + nested(kMaxArgumentDepth - 1) + "}").ok());
  EXPECT_FALSE(parse_call_args("c", "{\"a\":" + nested(kMaxArgumentDepth) + "}").ok());
}

TEST(CallSecret, IsRandomHexAndMatchesOnlyItself) {
  std::string a = new_call_secret();
  std::string b = new_call_secret();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(call_secret_matches(a, a));
  EXPECT_FALSE(call_secret_matches(a, b));
  EXPECT_FALSE(call_secret_matches(a, a.substr(0, 63)));
  EXPECT_FALSE(call_secret_matches(a, ""));
  EXPECT_FALSE(call_secret_matches("", ""));
}

TEST(ReadRegularFile, RefusesSpecialFilesAtOnceAndStopsAtTheLimit) {
  testing_files::TempDir dir;
  std::string fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_image_file(fifo).error(), fifo + ": not a regular file");
  EXPECT_EQ(read_image_file("/dev/zero").error(), "unsupported image format");
  // A device node needs privileges; where it can be made it must be refused too.
  std::string device = dir / "zero.png";
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
    EXPECT_EQ(read_image_file(device).error(), device + ": not a regular file");
  }
  std::string link = dir / "link.png";
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  EXPECT_EQ(read_image_file(link).error(), link + ": path not allowed");
  EXPECT_EQ(read_regular_file(dir.path(), 10, "big").error(), dir.path() + ": Is a directory");

  std::string file = dir / "a.png";
  std::ofstream(file) << "12345";
  EXPECT_EQ(read_regular_file(file, 5, "big").value(), "12345");
  EXPECT_EQ(read_regular_file(file, 4, "big").error(), "big");
  EXPECT_EQ(read_image_file(file).value(), "12345");
}

}  // namespace
}  // namespace vaxel
