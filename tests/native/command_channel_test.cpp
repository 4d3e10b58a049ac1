// What both command channels share before a call reaches the table: the bounded
// argument reader and the call secret.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <random>
#include <vector>

#include "bridge/call_args.h"
#include "bridge/call_secret.h"
#include "files/image_commands.h"
#include "files_test_support.h"
#include "platform/file_read.h"

namespace vaxel {
namespace {

constexpr std::string_view kInvalidBody() { return "invalid request body"; }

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

// The value with its kinds spelled out: 1 read as unsigned and 1 read as
// signed compare equal as values, but they answer differently.
std::string typed(const Json& j) {
  std::string out = std::to_string(static_cast<int>(j.type())) + ":";
  if (j.is_object()) {
    for (const auto& [k, v] : j.items()) out += Json(k).dump() + "=" + typed(v) + ",";
  } else if (j.is_array()) {
    for (const auto& v : j) out += typed(v) + ",";
  } else {
    out += j.dump(-1, ' ', false, Json::error_handler_t::strict);
  }
  return out;
}

// What the JSON library alone makes of the text: its value, or that it refuses it.
std::string library_reading(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  return j.is_discarded() ? std::string(kInvalidBody()) : typed(j);
}

std::string our_reading(std::string_view text) {
  auto args = parse_call_args("c", text);
  return args.ok() ? typed(*args) : args.error();
}

TEST(CallArgs, ReadsEveryTextAsTheJsonLibraryDoes) {
  const std::vector<std::string> cases = {
      R"({"a":"x\"y\\z\/\b\f\n\r\t","b":[1,-1,0,-0,1.0,1e2,1E-2,18446744073709551615,18446744073709551616,-9223372036854775809]})",
      R"({"k":1,"k":{"n":[true,false,null]},"j":2})",  // a repeated key: its first place, its last value
      " \t\r\n{ \"a\" : [ ] , \"b\" : { } } \n",
      R"({"é":"ünï €𝄞 한","s":"\u00e9\ud834\udd1e\u0000"})",
      "\xEF\xBB\xBF{\"bom\":1}",
      R"("top")", "12", "[]", "null", "true",
      // Refused, each for its own reason.
      "", " ", "{", "}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[1 2]", "{\"a\":1}x", "{a:1}", "'a'",
      "01", "1.", "-", "+1", ".5", "1e", "--1", "tru", "nul", "True", "NaN", "Infinity",
      "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00x\"", "\"a\tb\"", "\"a\nb\"", std::string("\"a\0b\"", 5),
      "\"\xC3\"", "\"\xC3\x28\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE0\x80\xAF\"",
      "\"\xF0\x80\x80\x80\"", "\"\xFF\"", "\"\x80\"", "\"unterminated", "{\"a\":\"b\"", "[\"a\"",
  };
  for (const auto& text : cases) EXPECT_EQ(our_reading(text), library_reading(text)) << text;

  // Short texts from JSON's own alphabet, most of them broken somewhere.
  const std::string alphabet = "{}[]\"\\:,01-.eEu a\x01\xC3\xA9\xED\xA0tnr/ ";
  std::mt19937 random(7);
  for (int i = 0; i < 30000; ++i) {
    std::string text = i % 2 ? "{\"k\":" : "[";
    for (int n = random() % 12; n > 0; --n) text += alphabet[random() % alphabet.size()];
    text += i % 2 ? "}" : "]";
    ASSERT_EQ(our_reading(text), library_reading(text)) << text;
  }
}

TEST(CallArgs, ReadsMegabytesOfTextWhole) {
  std::string content;
  for (int i = 0; content.size() < 3'000'000; ++i) content += "<path d=\"M0 0\"/> ünï 𝄞 line " + std::to_string(i) + "\n\t\\";
  std::string text = Json{{"path", "/x.md"}, {"content", content}}.dump();
  auto args = parse_call_args("write_text_file", text);
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->at("content").get_ref<const std::string&>(), content);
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
