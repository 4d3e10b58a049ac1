#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/footnote_expansion.h"
#include "export/pandoc_export.h"
#include "files_test_support.h"
#include "platform/run_process.h"

using namespace vaxel;
namespace fs = std::filesystem;

namespace {

// A valid 1×1 PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
    0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05,
    0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
    0x60, 0x82};

std::string shell_output(const std::string& command) {
  ProcessRun run = run_process({{"sh", "-c", command}, "", true, std::nullopt});
  return run.out;
}

// Puts `dir` alone on PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& dir) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class PandocExport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(doc_.path() + "/images");
    std::ofstream(doc_ / "images/dot.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
    std::ofstream(other_ / "secret.png", std::ios::binary) << "x";
    fs::create_symlink(other_ / "secret.png", doc_ / "link.png");
  }
  testing_files::TempDir doc_, other_, out_;
};

TEST_F(PandocExport, WritesDocxAndOdtWithTheImage) {
  const std::string md = "# Hello vaxel\n\nSome *text* and $x^2$.\n\n![a dot](images/dot.png)\n\n<b>raw</b>\n";
  const std::string docx = out_ / "out.docx";
  const auto r = export_pandoc(docx, md, "docx", doc_.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(shell_output("unzip -p '" + docx + "' word/document.xml").find("Hello vaxel"), std::string::npos);
  EXPECT_NE(shell_output("unzip -l '" + docx + "'").find("media/"), std::string::npos);

  const std::string odt = out_ / "out.odt";
  const auto r2 = export_pandoc(odt, md, "odt", doc_.path());
  ASSERT_TRUE(r2.ok()) << r2.error();
  EXPECT_NE(shell_output("unzip -p '" + odt + "' content.xml").find("Hello vaxel"), std::string::npos);
  EXPECT_NE(shell_output("unzip -l '" + odt + "'").find("Pictures/"), std::string::npos);
}

TEST_F(PandocExport, LargeDocumentDoesNotStall) {
  std::string md;
  while (md.size() < 1024 * 1024) md += "Paragraph with words and more words, line after line.\n\n";
  const auto r = export_pandoc(out_ / "big.docx", md, "docx", std::nullopt);
  EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(PandocExport, ChecksComeBeforePandocStarts) {
  // A stand-in pandoc that leaves a mark when it is started.
  testing_files::TempDir bin;
  const std::string mark = bin / "started";
  std::ofstream(bin / "pandoc") << "#!/bin/sh\n/usr/bin/touch '" << mark << "'\necho 'cannot read input' >&2\nexit 3\n";
  fs::permissions(bin / "pandoc", fs::perms::owner_all);
  const std::string docx = out_ / "o.docx";
  struct Case {
    std::string format, path, markdown;
    std::optional<std::string> base;
    std::string message;
  } cases[] = {
      {"pdf", docx, "x", doc_.path(), "unsupported format: pdf"},
      {"DOCX", docx, "x", doc_.path(), "unsupported format: DOCX"},
      {"odt", docx, "x", doc_.path(), docx + ": path not allowed"},
      {"docx", "rel.docx", "x", doc_.path(), "rel.docx: path not allowed"},
      {"docx", docx, "![a](../" + fs::path(other_.path()).filename().string() + "/secret.png) ![b](/etc/x.png)",
       doc_.path(), "../" + fs::path(other_.path()).filename().string() + "/secret.png: image outside the document folder"},
      {"docx", docx, "![b](/etc/x.png) ![a](link.png)", doc_.path(), "/etc/x.png: image outside the document folder"},
      {"docx", docx, "![a](link.png)", doc_.path(), "link.png: image outside the document folder"},
      {"docx", docx, "![a](images/dot.png)", std::nullopt, "images/dot.png: image outside the document folder"},
  };
  {
    PathOverride path(bin.path());
    for (const auto& c : cases) {
      std::optional<std::string_view> base;
      if (c.base) base = *c.base;
      const auto r = export_pandoc(c.path, c.markdown, c.format, base);
      ASSERT_FALSE(r.ok()) << c.markdown;
      EXPECT_EQ(r.error(), c.message);
    }
    EXPECT_FALSE(fs::exists(mark));
    // With the checks passed, the stand-in runs and its own message is reported.
    const auto r = export_pandoc(docx, "![a](images/missing.png)", "docx", doc_.path());
    EXPECT_EQ(r.error(), "pandoc: cannot read input");
    EXPECT_TRUE(fs::exists(mark));
  }
  {
    testing_files::TempDir empty;
    PathOverride path(empty.path());
    const auto r = export_pandoc(docx, "x", "docx", std::nullopt);
    EXPECT_EQ(r.error(), "pandoc not found. Install it (sudo apt install pandoc) and try again.");
  }
}

TEST_F(PandocExport, CommandLineAndInput) {
  // A stand-in that records its arguments, working folder and input.
  testing_files::TempDir bin;
  const std::string log = bin / "log";
  std::ofstream(bin / "pandoc") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > '" << log
                                << "'\n/bin/pwd >> '" << log << "'\n/bin/cat >> '" << log << "'\n";
  fs::permissions(bin / "pandoc", fs::perms::owner_all);
  fs::create_directories(doc_ / "a:b");
  // pandoc writes a temporary file beside the target, which then replaces it.
  const std::string temp_prefix = out_ / ".vaxel-export-";
  auto read_log = [&] {
    std::ifstream in(log);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const auto at = text.find(temp_prefix);
    if (at != std::string::npos) text.replace(at, temp_prefix.size() + 6, "TEMP");
    return text;
  };
  const std::string out = "TEMP.odt";
  const std::string cwd = fs::current_path().string();
  PathOverride path(bin.path());
  const std::string target = out_ / "my out.odt";
  ASSERT_TRUE(export_pandoc(target, "![r](https://example.org/r.png) é", "odt", std::nullopt).ok());
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(read_log(), "-f|gfm-raw_html+tex_math_dollars|-t|odt|-o|" + out + "|" + cwd +
                            "\n![r](https://example.org/r.png) é");
  ASSERT_TRUE(export_pandoc(target, "x", "odt", doc_.path()).ok());
  EXPECT_EQ(read_log(), "-f|gfm-raw_html+tex_math_dollars|-t|odt|-o|" + out + "|--resource-path|" + doc_.path() +
                            "|" + cwd + "\nx");
  // pandoc splits its resource path at ":"; such a folder becomes its working folder.
  ASSERT_TRUE(export_pandoc(target, "x", "odt", doc_ / "a:b").ok());
  EXPECT_EQ(read_log(), "-f|gfm-raw_html+tex_math_dollars|-t|odt|-o|" + out + "|--resource-path|.|" +
                            (doc_ / "a:b") + "\nx");
}

TEST_F(PandocExport, PandocFailureReportsItsMessageAndKeepsTheOldFile) {
  const std::string old = out_ / "old.docx";
  std::ofstream(old) << "old";
  const auto replaced = export_pandoc(old, "x", "docx", std::nullopt);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  std::ofstream(old) << "old";
  // A stand-in that fails after writing half a file: the old file stays whole.
  testing_files::TempDir bin;
  std::ofstream(bin / "pandoc") << "#!/bin/sh\nwhile [ \"$1\" != -o ]; do shift; done\necho half > \"$2\"\n"
                                   "echo 'broken input' >&2\nexit 1\n";
  fs::permissions(bin / "pandoc", fs::perms::owner_all);
  {
    PathOverride path(bin.path());
    const auto broken = export_pandoc(old, "x", "docx", std::nullopt);
    EXPECT_EQ(broken.error(), "pandoc: broken input");
  }
  std::ifstream in(old);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out_.path())) ++entries;
  EXPECT_EQ(entries, 1);
  // A pipe as target is refused before pandoc starts.
  const std::string fifo = out_ / "pipe.docx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(export_pandoc(fifo, "x", "docx", std::nullopt).error(), fifo + ": not a regular file");
  fs::create_directories(out_ / "folder.docx");
  EXPECT_EQ(export_pandoc(out_ / "folder.docx", "x", "docx", std::nullopt).error(),
            (out_ / "folder.docx") + ": Is a directory");
}

TEST_F(PandocExport, ImageCheckTable) {
  const std::string dir = doc_.path();
  struct Case {
    const char* url;
    bool refused_with_folder;
    bool refused_untitled;
  } cases[] = {
      {"images/dot.png", false, true},
      {"images/missing.png", false, true},
      {"my%20pic.png", false, true},
      {"HTTPS://example.org/a.png", false, false},
      {"http://example.org/a.png", false, false},
      {"data:image/png;base64,AAAA", false, false},
      {"link.png", true, true},
      {"C:\\pics\\a.png", true, true},
      {"/pics/a.png", true, true},
      {"\\pics\\a.png", true, true},
      {"ftp://example.org/a.png", true, true},
      {"%2Fetc%2Fpasswd", true, true},
      {"images/12:30.png", false, true},
      {"c%3A/a.png", true, true},
  };
  for (const auto& c : cases) {
    const std::string md = std::string("![x](") + c.url + ")";
    EXPECT_EQ(first_refused_image(md, dir).has_value(), c.refused_with_folder) << c.url;
    EXPECT_EQ(first_refused_image(md, std::nullopt).has_value(), c.refused_untitled) << c.url;
  }
  EXPECT_EQ(first_refused_image("[r]: /etc/a.png\n\n![x][r] ![y](/z.png)", dir), "/etc/a.png");
  // pandoc reads footnotes, tables and strikethrough: images there are checked too.
  for (const char* md : {"x[^1]\n\n[^1]: ![x](/etc/passwd)\n", "x[^1]\n\n[^1]: note\n\n    ![x](../../../../../../etc/passwd)\n",
                         "| a |\n|---|\n| ![x](/etc/passwd) |\n", "~~![x](/etc/passwd)~~\n",
                         "> [!NOTE]\n> ![x](/etc/passwd)\n"}) {
    EXPECT_TRUE(first_refused_image(md, dir).has_value()) << md;
    EXPECT_TRUE(first_refused_image(md, std::nullopt).has_value()) << md;
  }
  EXPECT_FALSE(first_refused_image("<img src=\"/etc/a.png\">", dir));
}

// Each note cites the one below it twice: the copies double at every level.
std::string doubling_chain(int levels) {
  std::string md = "Top[^f" + std::to_string(levels) + "].\n\n";
  for (int i = levels; i >= 1; --i)
    md += "[^f" + std::to_string(i) + "]: x[^f" + std::to_string(i - 1) + "][^f" + std::to_string(i - 1) + "]\n\n";
  return md + "[^f0]: the end\n";
}

TEST(FootnoteExpansion, LoopsAndMultiplyingNotesAreFound) {
  struct Case {
    const char* name;
    std::string markdown;
    bool unbounded;
  };
  const std::vector<Case> cases = {
      {"plain notes", "A[^a] B[^a] C[^b]\n\n[^a]: one\n\n[^b]: two\n", false},
      {"a note citing another", "A[^a]\n\n[^a]: see[^b]\n\n[^b]: two\n", false},
      {"a note citing itself", "A.\n\n[^a]: again[^a]\n", true},
      {"two notes citing each other", "A[^a]\n\n[^a]: see[^b]\n\n> [^b]: back[^a]\n", true},
      {"doubling chain of 7", doubling_chain(7), true},
      {"doubling chain of 4", doubling_chain(4), false},
      {"many references to a note that cites", [] {
         std::string md;
         for (int i = 0; i < 300; ++i) md += "x[^a] ";
         return md + "\n\n[^a]: see[^b]\n\n[^b]: end\n";
       }(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(footnotes_multiply_without_bound(c.markdown), c.unbounded) << c.name;
  // The rewrite leaves the definitions and the text's own references, and
  // keeps what was escaped already.
  const std::string md = "A[^a] and \\[^b]\n\n[^a]: see[^a] `[^a]` \\[^a]\n    more[^a]\n\n[^b]: x\r\nB[^b]\n";
  EXPECT_EQ(footnote_references_in_notes_as_text(md),
            "A[^a] and \\[^b]\n\n[^a]: see\\[^a] `\\[^a]` \\[^a]\n    more\\[^a]\n\n[^b]: x\r\nB\\[^b]\n");
}

// pandoc copies each note to every reference: these would run until memory
// runs out. They come out, with the references between notes as text.
TEST_F(PandocExport, NotesCitingEachOtherComeOutAsText) {
  const std::pair<std::string, std::string> cases[] = {
      {doubling_chain(30), "x[^f29][^f29]"},
      {doubling_chain(10000), "x[^f9999][^f9999]"},
      {"A[^a]\n\n[^a]: again[^a]\n", "again[^a]"},
      {"Nobody cites it.\n\n[^a]: again[^a]\n", ""},
  };
  for (const auto& [md, note] : cases) {
    const std::string docx = out_ / "notes.docx";
    const auto r = export_pandoc(docx, md, "docx", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(shell_output("unzip -p '" + docx + "' word/footnotes.xml").find(note), std::string::npos) << note;
  }
}

TEST(RunProcess, ADeadlineEndsTheChild) {
  ProcessSpec spec{{"sh", "-c", "sleep 30"}, "", true, std::nullopt};
  spec.deadline = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  ProcessRun run = run_process(spec);
  EXPECT_EQ(run.failed, ProcessRun::Stage::Deadline);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // A child that closed its output but keeps running is bounded too.
  spec.argv = {"sh", "-c", "exec sleep 30 >/dev/null 2>&1 </dev/null"};
  EXPECT_EQ(run_process(spec).failed, ProcessRun::Stage::Deadline);
  spec.argv = {"true"};
  EXPECT_TRUE(run_process(spec).exited_zero());
}

TEST(RunProcess, WritesAndReadsAtOnce) {
  // The child fills its error pipe before it reads any input: a writer that
  // did not read at the same time would wait forever.
  const std::string input(4 * 1024 * 1024, 'a');
  ProcessRun run = run_process(
      {{"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; wc -c; exit 3"}, input, true, std::nullopt});
  EXPECT_EQ(run.failed, ProcessRun::Stage::Done);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err.size(), 1000000u);
  EXPECT_EQ(run.out, "4194304\n");
}

TEST(RunProcess, FailuresAndDescriptors) {
  ProcessRun missing = run_process({{"vaxel-no-such-program"}, "", true, std::nullopt});
  EXPECT_EQ(missing.failed, ProcessRun::Stage::Start);
  EXPECT_EQ(missing.error_number, ENOENT);

  // A child that exits without reading: the write fails, the child is still reaped.
  ProcessRun early = run_process({{"sh", "-c", "echo gone >&2; exit 4"}, std::string(8 << 20, 'x'), true, std::nullopt});
  EXPECT_EQ(early.failed, ProcessRun::Stage::Write);
  EXPECT_EQ(early.exit_code, 4);
  EXPECT_EQ(early.err, "gone\n");

  // A descriptor we hold without close-on-exec does not reach the child.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  const int fd = ::fcntl(null_fd, F_DUPFD, 100);
  ::close(null_fd);
  ProcessRun fds = run_process({{"sh", "-c", "ls /proc/self/fd"}, "", true, std::nullopt});
  ::close(fd);
  EXPECT_EQ(fds.out.find(std::to_string(fd) + "\n"), std::string::npos) << fds.out;

  ProcessRun discard = run_process({{"sh", "-c", "echo out; pwd"}, "", false, std::string("/")});
  EXPECT_EQ(discard.out, "");
  EXPECT_EQ(discard.exit_code, 0);
}

TEST(RunProcess, InspectorVariablesStayOutOfTheChild) {
  testing_files::ScopedEnv server("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9");
  testing_files::ScopedEnv http("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9");
  testing_files::ScopedEnv kept("VAXEL_KEPT", "yes");
  ProcessRun run = run_process(
      {{"sh", "-c", "echo ${WEBKIT_INSPECTOR_SERVER-none} ${WEBKIT_INSPECTOR_HTTP_SERVER-none} $VAXEL_KEPT"},
       "", true, std::nullopt});
  EXPECT_EQ(run.out, "none none yes\n");
}

}  // namespace
