/*
 * Exercises reading, normalising and writing the PDF settings file, first through
 * load_pdf_settings and save_pdf_settings and then through the command table. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, so the tests that touch the disk meet the code through
 * that variable and the file it leads to. A save answers the normalised settings, and a later load
 * must give the same value. A file that cannot be read as settings yields the defaults, whereas
 * the save command refuses the same shapes with a message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "bridge/dispatch.h"
#include "export/pdf_settings.h"

namespace fs = std::filesystem;

namespace vaxel {
namespace {

// Points the configuration folder at a fresh temporary folder for one test.
class PdfSettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the folders of parallel runs and of different tests
    // apart.
    root_ = fs::temp_directory_path() / ("vaxel-pdf-settings-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left behind by an earlier process with the same id could hold a stale settings
    // file, which would break the test that expects none.
    fs::remove_all(root_);
    fs::create_directories(root_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) saved_ = old;
    // An unset variable and one set to the empty string are different states; this flag lets
    // TearDown restore either.
    had_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  std::string settings_file() { return *pdf_settings_path(); }
  void write_settings(const std::string& text) {
    // SetUp makes just the root, and an ofstream creates no parent folders: without this the write
    // would fail silently. The stream below is a temporary, so it is flushed and closed before the
    // test goes on to load the file.
    fs::create_directories(fs::path(settings_file()).parent_path());
    std::ofstream(settings_file(), std::ios::binary) << text;
  }
  std::string read_settings() {
    std::ifstream in(settings_file(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path root_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(PdfSettingsFiles, NoFileGivesDefaultsAndCreatesNothing) {
  auto loaded = load_pdf_settings();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, default_pdf_settings());
  EXPECT_FALSE(fs::exists(settings_file()));
  Json j = *loaded;
  // The compact dump also pins the key order and that a whole margin is written as 22.0, not 22.
  EXPECT_EQ(j.dump(),
            R"({"paper":"a4","marginMm":22.0,"header":["","","{title}"],"footer":["","{page} / {pages}",""]})");
}

TEST_F(PdfSettingsFiles, SaveWritesTheExactFormatAndLoadsItBack) {
  // Chosen so that saving has to change it: the paper name is lowercased and the tab dropped.
  // 12.3f widened to double is 12.300000190734863, yet the file must say 12.3.
  PdfSettings s{"LETTER", 12.3f, {"a\tb", "é \"q\"", "{title}"}, {"", "{page}", ""}};
  auto saved = save_pdf_settings(s);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(read_settings(),
            "{\n  \"paper\": \"letter\",\n  \"marginMm\": 12.3,\n  \"header\": [\n    \"ab\",\n"
            "    \"é \\\"q\\\"\",\n    \"{title}\"\n  ],\n  \"footer\": [\n    \"\",\n    \"{page}\",\n"
            "    \"\"\n  ]\n}");
  // After a successful save the temporary file has been renamed into place, so nothing may be left
  // beside the settings.
  EXPECT_FALSE(fs::exists(fs::path(settings_file()).parent_path() / "pdf-settings.json.tmp"));
  auto loaded = load_pdf_settings();
  ASSERT_TRUE(loaded.ok());
  // Compared with the answer of the save, not with `s`, which still holds "LETTER" and the tab.
  EXPECT_EQ(*loaded, *saved);
  EXPECT_EQ(Json(*loaded).dump(),
            R"({"paper":"letter","marginMm":12.3,"header":["ab","é \"q\"","{title}"],"footer":["","{page}",""]})");

  ASSERT_TRUE(save_pdf_settings(default_pdf_settings()).ok());
  EXPECT_NE(read_settings().find("\"marginMm\": 22.0,"), std::string::npos);
}

TEST_F(PdfSettingsFiles, LoadNormalisesOrFallsBackToDefaults) {
  // The margin 3 is raised to 5, lists that are too short are padded to three entries, and the
  // unknown key is ignored.
  write_settings(R"({"paper":"Letter","marginMm":3,"header":["a"],"footer":[],"extra":{"x":1}})");
  auto loaded = load_pdf_settings();
  EXPECT_EQ(*loaded, (PdfSettings{"letter", 5, {"a", "", ""}, {"", "", ""}}));

  // Several of these carry a margin of 10, so getting 22 back shows that the whole file is
  // dropped, not just the faulty field.
  for (const char* bad : {
           R"({"paper":"a4","marginMm":10,"header":[]})",                               // no footer
           R"({"paper":"a4","paper":"a4","marginMm":10,"header":[],"footer":[]})",       // repeated key
           R"(["a4",10,[],[],5])",                                                      // five elements
           R"({"paper":"a4","marginMm":"10","header":[],"footer":[]})",                 // string number
           R"({"paper":"a4","marginMm":null,"header":[],"footer":[]})",
           R"({"paper":"a4","marginMm":10,"header":[1],"footer":[]})",
           R"({"paper":"a4","marginMm":10,"header":[],"footer":[]} x)",                 // trailing text
           "\xEF\xBB\xBF{\"paper\":\"a4\",\"marginMm\":10,\"header\":[],\"footer\":[]}",  // BOM
           "",
           "{\"paper\":\"a\xFF\",\"marginMm\":10,\"header\":[],\"footer\":[]}",          // not UTF-8
       }) {
    write_settings(bad);
    EXPECT_EQ(*load_pdf_settings(), default_pdf_settings()) << bad;
  }
  // The fields may also come as an array in their fixed order. 61.5 is lowered to 60, and a
  // trailing blank is accepted where trailing text above was not.
  write_settings(R"(["letter", 61.5, ["x"], ["y"]] )");
  EXPECT_EQ(*load_pdf_settings(), (PdfSettings{"letter", 60, {"x", "", ""}, {"y", "", ""}}));
}

TEST_F(PdfSettingsFiles, SaveFailuresNameThePathAndKeepTheOldFile) {
  // The settings path is a folder: the rename fails, the temporary file stays.
  fs::create_directories(fs::path(settings_file()) / "inside");
  auto saved = save_pdf_settings(default_pdf_settings());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with(settings_file() + ": ")) << saved.error();
  EXPECT_TRUE(fs::exists(fs::path(settings_file()).parent_path() / "pdf-settings.json.tmp"));

  // The configuration folder cannot be made: the folder is named.
  fs::remove_all(root_);
  // A regular file now occupies the root's name, so no folder can be created beneath it.
  std::ofstream(root_.string()) << "a file where the folder should be";
  saved = save_pdf_settings(default_pdf_settings());
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with(fs::path(settings_file()).parent_path().string() + ": "))
      << saved.error();
  fs::remove(root_);
}

TEST(PdfSettings, Normalisation) {
  auto margin = [](float m) { return normalize_pdf_settings({"a4", m, {}, {}}).marginMm; };
  EXPECT_EQ(margin(std::numeric_limits<float>::infinity()), 22);  // infinity
  EXPECT_EQ(margin(std::nanf("")), 22);
  EXPECT_EQ(margin(61.5f), 60);
  EXPECT_EQ(margin(-3), 5);
  EXPECT_EQ(margin(12.5f), 12.5f);
  // The paper name is compared without regard to case but is not trimmed, so " letter" becomes a4
  // although "LETTER" is accepted.
  for (const char* paper : {"A4", " letter", "legal", "", "letter "}) {
    EXPECT_EQ(normalize_pdf_settings({paper, 22, {}, {}}).paper, "a4") << paper;
  }
  std::string long_text(250, 'x');
  // Control characters go before the text is cut: the first 8 characters shrink to "abcd", and 196
  // of the 200 y's fill it up to 200. Cutting first would leave 196 characters.
  std::string controls = "a\tb\nc\u0085d\x7F" + std::string(200, 'y');
  auto n = normalize_pdf_settings({"a4", 22, {long_text, controls, "1", "2"}, {"f"}});
  EXPECT_EQ(n.header[0], std::string(200, 'x'));
  EXPECT_EQ(n.header[1], "abcd" + std::string(196, 'y'));
  EXPECT_EQ(n.header[2], "1");
  EXPECT_EQ(n.footer, (std::vector<std::string>{"f", "", ""}));
  // 200 characters counted in characters, not bytes.
  std::string wide;
  for (int i = 0; i < 201; ++i) wide += "é";
  // Each é takes two bytes in UTF-8, so 201 of them are cut to 200 characters, or 400 bytes.
  EXPECT_EQ(normalize_pdf_settings({"a4", 22, {wide}, {}}).header[0].size(), 400u);
}

TEST_F(PdfSettingsFiles, CommandsReadObjectAndArrayFormsAndRejectBadOnes) {
  CommandTable table = build_command_table();
  CommandContext context;
  auto call = [&](const std::string& name, Json args) {
    CommandCall c{name, std::move(args), {}, {}};
    return run_command(*table.find(name), c, context);
  };
  // 1e40 lies beyond the largest float, about 3.4e38. It ends as the default 22, like infinity,
  // and not at the upper limit of 60.
  Answer a = call("save_pdf_settings", Json::parse(R"({"settings":["letter",1e40,["h"],["f"]]})"));
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value.dump(), R"({"paper":"letter","marginMm":22.0,"header":["h","",""],"footer":["f","",""]})");
  EXPECT_EQ(call("load_pdf_settings", Json::object()).value, a.value);

  a = call("save_pdf_settings", Json::parse(R"({"settings":{"paper":"a4","marginMm":10,"header":[]}})"));
  EXPECT_EQ(a.error, "invalid args `settings` for command `save_pdf_settings`: missing field `footer`");
  a = call("save_pdf_settings", Json::parse(R"({"settings":["a4",10,[],[],1]})"));
  EXPECT_EQ(a.error,
            "invalid args `settings` for command `save_pdf_settings`: invalid length 5, expected "
            "struct PdfSettings with 4 elements");
  a = call("save_pdf_settings", Json::parse(R"({"settings":"a4"})"));
  EXPECT_EQ(a.error,
            "invalid args `settings` for command `save_pdf_settings`: invalid type: string \"a4\", "
            "expected struct PdfSettings");
}

}  // namespace
}  // namespace vaxel
