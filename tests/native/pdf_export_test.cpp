/*
 * Turns Markdown into PDF files and reads them back with command-line tools (pdfinfo, pdftotext,
 * pdffonts, pdfimages) to see what reached the page. Tests go either through export_pdf, which
 * checks the path and writes the file, or through markdown_to_pdf, which returns bytes that the
 * test saves itself. Tests that break, time or kill the typesetting process create their own
 * TypesetHelper, so they can compare its process id before and after. Printing runs in a separate
 * process with its own environment. The remaining tests check deadlines, messages, file names and
 * the reading of command arguments.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <tuple>

#include "bridge/dispatch.h"
#include "export/export_deadline.h"
#include "export/pdf_export.h"
#include "export/typst_preamble.h"
#include "platform/app_folders.h"
#include "wait_support.h"

namespace fs = std::filesystem;

namespace vaxel {
namespace {

// Returns what the command wrote to its standard output and drops the exit status, so a tool that
// fails shows up as missing text. A test that some text is absent would pass on empty output, and
// therefore needs a test for present text beside it.
std::string run_tool(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  // fread returns 0 at the end of the pipe or on an error, which ends the loop. Appending exactly
  // n bytes keeps any NUL in the output.
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// A file that cannot be opened gives an empty string, not an error. The printing test relies on
// this while it waits for the record file to appear.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words in braces are placeholders filled in for each export: with the default title, {title}
// prints as Quarterly Notes. The date is a fixed text, so the expected page does not depend on the
// day of the run.
PdfExportOptions options(std::string title = "Quarterly Notes") {
  PdfExportOptions o;
  o.paper = "a4";
  o.marginMm = 22;
  o.header = {"{date}", "", "{title}"};
  o.footer = {"", "Page {page} of {pages}", ""};
  o.title = std::move(title);
  o.date = "17 December 2026";
  return o;
}

// A sample that touches every block kind.
const char* kSample =
    "# Heading\n\nText with *emphasis*, **strong**, ~~gone~~, `code` and a [link](https://a.b).\n\n"
    "> quote\n\n> [!NOTE]\n> An alert\n\n- one\n- [x] two\n\n1. first\n2. second\n\n"
    "| a | b |\n|---|--:|\n| 1 | 2 |\n\n```cpp\nint main() {}\n```\n\n---\n\nA note[^n] and $x^2$.\n\n"
    "[^n]: The footnote.\n";

// Gives each test a folder of its own, named after the process id and the test, so that test
// processes running side by side do not touch each other's files.
class PdfExport : public ::testing::Test {
 protected:
  // A crashed run may have left a folder under the same process id. It is removed first because
  // one test counts the entries of the folder.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vaxel-pdf-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The path reaches the shell between single quotes, so it must not contain one itself. Error
  // output is merged in, which puts a tool's complaint into the failure message.
  std::string pdfinfo(const fs::path& p) { return run_tool("pdfinfo '" + p.string() + "' 2>&1"); }
  std::string pdftext(const fs::path& p) { return run_tool("pdftotext -layout '" + p.string() + "' - 2>&1"); }
  fs::path dir_;
};

TEST_F(PdfExport, ExportWritesTitleHeaderFooterAndNoCreationDate) {
  std::string markdown = kSample;
  // The extra paragraphs push the text past one page. With a single page, the first and the last
  // footer would be the same and the page total would prove little.
  for (int i = 0; i < 60; ++i) markdown += "\nParagraph " + std::to_string(i) + " with some words in it.\n";
  // The upper-case extension is deliberate: it has to be accepted like .pdf.
  fs::path out = dir_ / "notes.PDF";
  auto status = export_pdf(out.string(), markdown, options());
  ASSERT_TRUE(status.ok()) << status.error();
  std::string info = pdfinfo(out);
  EXPECT_NE(info.find("Title:           Quarterly Notes"), std::string::npos) << info;
  auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  // Six is the length of "Pages:"; stoi skips the blanks that follow it and stops after the
  // digits.
  int pages = std::stoi(info.substr(at + 6));
  EXPECT_GE(pages, 2);
  EXPECT_EQ(info.find("CreationDate"), std::string::npos) << info;
  EXPECT_EQ(info.find("ModDate"), std::string::npos) << info;
  std::string text = pdftext(out);
  // Built from the count that pdfinfo reports, so the total printed in the footer has to agree
  // with the file's real number of pages.
  std::string last_page = "Page " + std::to_string(pages) + " of " + std::to_string(pages);
  for (const std::string& expected : std::vector<std::string>{"17 December 2026", "Quarterly Notes", "Page 1 of " + std::to_string(pages), last_page,
                               std::string("Heading"), std::string("An alert"), std::string("int main() {}"), std::string("The footnote."), std::string("Paragraph 59")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // pdffonts lists the fonts the file uses, which shows that the text was set in the program's
  // font and not in a substitute.
  EXPECT_NE(run_tool("pdffonts '" + out.string() + "'").find("OpenSans"), std::string::npos);
}

// A title with a line break is one line in the PDF's metadata; quotes in the
// page furniture are printed as typed.
TEST_F(PdfExport, TitleOnOneLineAndFurnitureQuotesAsTyped) {
  PdfExportOptions o = options("first\nsecond");
  o.header = {"\"{title}\" isn't", "", ""};
  fs::path out = dir_ / "furniture.pdf";
  ASSERT_TRUE(export_pdf(out.string(), "Body.\n", o).ok());
  // The newline at the end of the searched text makes sure that nothing follows the title on its
  // line.
  EXPECT_NE(pdfinfo(out).find("Title:           first second\n"), std::string::npos) << pdfinfo(out);
  // The quotes must stay straight; typographic replacement by the engine would turn them into
  // curly ones and break the match.
  EXPECT_NE(pdftext(out).find("\"first second\" isn't"), std::string::npos) << pdftext(out);
}

TEST_F(PdfExport, EmptyDocumentIsOnePageOfHeaderAndFooter) {
  fs::path out = dir_ / "empty.pdf";
  ASSERT_TRUE(export_pdf(out.string(), "", options("Empty")).ok());
  EXPECT_NE(pdfinfo(out).find("Pages:           1"), std::string::npos);
  EXPECT_NE(pdftext(out).find("Page 1 of 1"), std::string::npos);
}

TEST_F(PdfExport, GuardRefusesBeforeConverting) {
  fs::path out = dir_ / "notes.txt";
  auto status = export_pdf(out.string(), "x", options());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), out.string() + ": path not allowed");
  EXPECT_FALSE(fs::exists(out));
  // The extension is right here, so the refusal comes from the path being relative.
  status = export_pdf("relative.pdf", "x", options());
  EXPECT_EQ(status.error(), "relative.pdf: path not allowed");
}

TEST_F(PdfExport, WriteFailureNamesThePathAndTheReason) {
  fs::path out = dir_ / "folder.pdf";
  // A folder with an accepted name gets past the path check, so the failure arises at the write
  // and carries the system's own reason.
  fs::create_directories(out);
  auto status = export_pdf(out.string(), "x", options());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), out.string() + ": Is a directory");
}

TEST_F(PdfExport, AFailedExportKeepsTheOldFileAndPipesAreRefused) {
  // A pipe as target would hold the export until someone reads it.
  fs::path fifo = dir_ / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto status = export_pdf(fifo.string(), "x", options());
  // The pipe has an accepted name and fails a later test of the file's kind, hence a message other
  // than "path not allowed".
  EXPECT_EQ(status.error(), fifo.string() + ": not a regular file");

  // A helper that cannot start fails the export before anything is written.
  fs::path out = dir_ / "keep.pdf";
  std::ofstream(out) << "old";
  ::chmod(out.c_str(), 0640);
  // Works on a copy of the launch settings. The missing font file keeps this one helper from
  // starting, and the export_pdf call further down does not use it.
  auto launch = default_helper_launch();
  launch.font_files = {"/nonexistent.ttf"};
  TypesetHelper broken(launch);
  EXPECT_FALSE(markdown_to_pdf(broken, "x", options()).ok());
  EXPECT_EQ(read_file(out), "old");
  // A successful export replaces the file whole, keeping its permissions, and
  // leaves no temporary file beside it.
  ASSERT_TRUE(export_pdf(out.string(), "new", options()).ok());
  EXPECT_TRUE(read_file(out).starts_with("%PDF-"));
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file-type bits. 0640 is neither the usual 0644 of a new file nor the 0600
  // of a private temporary one, so a match means the old file's mode was carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // The two entries are pipe.pdf and keep.pdf; a temporary file left behind would make three.
  EXPECT_EQ(entries, 2);
}

// What the engine cannot use degrades, and the rest of the document comes out.
TEST_F(PdfExport, UnusableItemsDegrade) {
  // This SVG is well formed but refers to a second picture file, which makes it unusable; its
  // description has to be printed in its place.
  std::ofstream(dir_ / "linked.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                        "<image href=\"dot.png\" width=\"5\" height=\"5\"/></svg>";
  std::ofstream(dir_ / "fine.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
  PdfExportOptions o = options();
  o.baseDir = dir_.string();
  // The key matches the formula $a$ in the text below. Since its drawing has an unclosed element,
  // the formula falls back to its source, the letter a.
  o.formulas["i:a"] = "<svg width=\"1ex\" height=\"1ex\"><g></svg>";  // does not parse
  // The tilde fence is needed because the info string of a backtick fence may not contain a
  // backtick. That info string is no usable language name and must not show up on the page.
  const std::string md =
      "Empty [target]() here.\n\n![Linked picture](linked.svg) ![fine](fine.svg)\n\nFormula $a$ stays.\n\n"
      "~~~ `tick\ncode line\n~~~\n\nThe end.\n";
  auto pdf = markdown_to_pdf(md, o);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  fs::path out = dir_ / "degraded.pdf";
  std::ofstream(out, std::ios::binary) << *pdf;
  const std::string text = pdftext(out);
  for (const char* expected : {"Empty target here.", "Linked picture", "Formula a stays.", "code line", "The end."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("tick"), std::string::npos) << text;
}

// A 2x2 PNG (grey pixels).
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57, 0xDD, 0x52,
    0xF8, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x68, 0x60, 0x68,
    0x68, 0x00, 0x00, 0x06, 0x06, 0x02, 0x01, 0x2C, 0xC1, 0x50, 0xD7, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A picture that cannot be used (one that does not decode, outside the
// folder, missing) is written as its text; the export succeeds, the good
// pictures stay, and the answer names the others as the document wrote them.
TEST_F(PdfExport, PicturesThatCannotBeUsedBecomeTheirTextAndAreNamed) {
  fs::create_directories(dir_ / "doc" / "img");
  // The size has to be given, since the picture contains zero bytes. sizeof yields the whole
  // length because kPng is an array and not a pointer.
  std::ofstream(dir_ / "doc" / "img" / "good.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // The right signature followed by rubbish: a look at the first bytes would accept this file, and
  // decoding is what finds it out. The JPEG below works the same way.
  std::ofstream(dir_ / "doc" / "img" / "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
  std::ofstream(dir_ / "doc" / "img" / "cut.jpg", std::ios::binary) << "\xff\xd8\xff\xe0 cut short";
  // A good picture one level above the base folder, so its location is the reason it is left out,
  // not its content.
  std::ofstream(dir_ / "outside.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  PdfExportOptions o = options();
  o.baseDir = (dir_ / "doc").string();
  const std::string md =
      "Start ![good one](img/good.png) and ![Broken chart](img/broken.png).\n\n"
      "![Cut photo](img/cut.jpg)\n\n![Site logo](/image.png) ![Outside](../outside.png) "
      "![Missing](gone.png) ![Broken again](img/broken.png)[^n]\n\nThe end.\n\n"
      "[^n]: A note ![Note picture](img/broken.png).\n";
  const fs::path out = dir_ / "pictures.pdf";
  auto left_out = export_pdf(out.string(), md, o);
  ASSERT_TRUE(left_out.ok()) << left_out.error();
  // Names come in document order and each appears once: img/broken.png is used three times, the
  // last time inside the footnote, yet it is listed a single time.
  EXPECT_EQ(*left_out, (std::vector<std::string>{"img/broken.png", "img/cut.jpg", "/image.png", "../outside.png",
                                                  "gone.png"}));
  const std::string text = pdftext(out);
  for (const char* expected : {"Broken chart", "Cut photo", "Site logo", "Outside", "Missing", "Broken again",
                               "Note picture", "The end."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The description of a picture that was drawn is not printed as well.
  EXPECT_EQ(text.find("good one"), std::string::npos) << text;
  const std::string images = run_tool("pdfimages -list '" + out.string() + "'");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 3) << images;  // two header lines, one image
}

// Characters that follow an embedded call, a footer's page counter, separators,
// long lines and wide tables: all the text reaches the page.
TEST_F(PdfExport, TextIsNeitherLostNorClipped) {
  PdfExportOptions o = options();
  // In the engine's language a semicolon after an embedded call ends the call and disappears. Each
  // one here has to be printed, so the footer of page one must read "1; of 1;".
  o.footer = {"{page}; of {pages};", "", ""};
  // Together with the 60 letters before it this makes a run of 210 characters without a break,
  // wider than an A4 line. The word at its end shows whether the tail was cut off.
  const std::string tail(150, 'y');
  // The separators U+2028 and U+2029 have to come out as plain spaces, as in "Head ing"; dropping
  // them would join the two halves.
  std::string md =
      "# Head\u2028ing\n\n- item\u2029text\n\n"
      "`c`; *e*; **s**; ~~d~~; [l](https://a.b); n[^1]; $m$; ![i](x.png); <b>h</b>;\n\n"
      "```js\nconst s = \"" + std::string(60, 'x') + tail + "CODEEND\";\n```\n\n"
      "| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n"
      "| https://example.org/a/very/long/unbreakable/url/" + std::string(40, 'z') + "CELLEND | b | `" +
      std::string(80, 'q') + "RAWEND` | d | e e e e e e e e e e e | f |\n\n"
      "```++\nplus code\n```\n\n[^1]: note\n";
  auto pdf = markdown_to_pdf(md, o);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  fs::path out = dir_ / "text.pdf";
  std::ofstream(out, std::ios::binary) << *pdf;
  // Read without -layout, so that wrapped pieces are not padded with blanks. The loop below erases
  // 3 bytes at a time because U+200B takes three bytes in UTF-8.
  std::string text = run_tool("pdftotext '" + out.string() + "' - 2>&1");
  // Break opportunities are zero-width spaces: read the text without them.
  for (std::size_t at; (at = text.find("\u200b")) != std::string::npos;) text.erase(at, 3);
  // The total holds while the sample fits on one page; a second page would repeat the footer and
  // add two more semicolons.
  EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 12) << text;  // nine after calls, one in code, two in the footer
  for (const char* expected : {"Head ing", "item text", "CODEEND", "CELLEND", "RAWEND", "1; of 1;"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("++"), std::string::npos) << text;
}

// Every script prints, with the program's fonts, the engine's own and the
// Noto faces named by path: nothing else from the machine.
TEST_F(PdfExport, EveryScriptPrintsWithTheNamedFontsOnly) {
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"Chinese", "\u4e2d\u6587\u6587\u6863"},         {"Japanese", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"},
      {"Korean", "\ud55c\uad6d\uc5b4"},                {"Thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22"},
      {"Bengali", "\u09ac\u09be\u0982\u09b2\u09be"}, {"Tamil", "\u0ba4\u0bae\u0bbf\u0bb4\u0bcd"},
      {"Malayalam", "\u0d2e\u0d32\u0d2f\u0d3e\u0d33\u0d02"}, {"emoji", "\U0001F600\U0001F389"},
      {"bold Chinese", "**\u7c97\u4f53**"}};
  std::string md = "Arrows \u2192 \u2190, marks \u2713 and `mono`.\n\n";
  for (const auto& [name, text] : scripts) md += name + ": " + text + "\n\n";
  fs::path out = dir_ / "fonts.pdf";
  ASSERT_TRUE(export_pdf(out.string(), md, options()).ok());
  const std::string text = pdftext(out);
  for (const auto& [name, written] : scripts) {
    std::string plain = written;
    // The asterisks of the bold sample are markup and do not reach the page, so they are taken out
    // before the search.
    std::erase(plain, '*');
    EXPECT_NE(text.find(plain), std::string::npos) << name << "\n" << text;
  }
  const std::string fonts = run_tool("pdffonts '" + out.string() + "'");
  for (const char* used : {"NotoSansCJK", "NotoSansThai", "NotoSansBengali", "NotoSansTamil", "NotoSansMalayalam"})
    EXPECT_NE(fonts.find(used), std::string::npos) << used << "\n" << fonts;
  // pdffonts prints a line of column titles and a line of dashes first. The two getline calls skip
  // them, and every line after that describes a font.
  std::istringstream lines(fonts);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    // Colour emoji are drawn as pictures in a font of their own, without a name.
    if (line.starts_with("[none]") && line.find("Type 3") != std::string::npos) continue;
    // Cuts out the name between the subset prefix and the first blank: "ABCDEF+OpenSans-Regular
    // CID" gives OpenSans-Regular. Without a plus sign find returns npos, npos + 1 wraps to 0, and
    // the length becomes the position of the blank, so the whole name is taken.
    const std::string name = line.substr(line.find('+') + 1, line.find(' ') - line.find('+') - 1);
    EXPECT_TRUE(name.starts_with("OpenSans") || name.starts_with("LibertinusSerif") || name.starts_with("NewCM") ||
                name.starts_with("DejaVuSansMono") || name.starts_with("NotoSans"))
        << fonts;
  }
}

// Code on which the engine's highlighting would loop forever comes out at
// once, with its text: the helper is never stopped for it.
TEST_F(PdfExport, CodeThatWouldHangTheHighlighterComesOut) {
  // A block comment as the last thing on a JavaScript line sets off the endless loop. The last two
  // cases reach the same grammar indirectly, through a script element and through a fence nested
  // in a longer fence.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"doc comment after return", "```js\n/**\n */\n  return start\n  /** @type {State} */\n```\n"},
      {"comment ending a line", "```JavaScript\nconst x = 1 /* one */\n```\n"},
      {"script in HTML", "```html\n<script>\n  x = y\n  /* note */\n</script>\n```\n"},
      {"fenced code in Markdown", "````md\n```js\nx = 1 /* a */\n```\n````\n"},
  };
  auto launch = default_helper_launch();
  // Bounds the wait should a case hang after all: the export then fails after a minute instead of
  // blocking the test run.
  launch.deadline = std::chrono::seconds(60);
  TypesetHelper helper(launch);
  // The first request makes sure that the helper's process is running, so that there is a process
  // id to compare with.
  ASSERT_TRUE(markdown_to_pdf(helper, "warm", options()).ok());
  const pid_t pid = helper.helper_pid();
  for (const auto& [name, code] : cases) {
    auto pdf = markdown_to_pdf(helper, "Before.\n\n" + code + "\nAfter.\n", options());
    ASSERT_TRUE(pdf.ok()) << name << ": " << pdf.error();
    // A successful export is not enough, since a helper that was stopped and started again would
    // also deliver one. The same process id rules that out.
    EXPECT_EQ(helper.helper_pid(), pid) << name << ": the helper was stopped";
    fs::path out = dir_ / "code.pdf";
    std::ofstream(out, std::ios::binary) << *pdf;
    EXPECT_NE(pdftext(out).find("After."), std::string::npos) << name;
  }
}

// A compilation that never ends is stopped at its deadline with a clear
// message, and the next request gets a new helper.
TEST_F(PdfExport, ADeadlineEndsAStuckCompilation) {
  // The engine's JavaScript grammar never finishes this line.
  const std::string stuck = build_preamble(options()) + "\n```js\nx = 1 /* a */\n```\n";
  // The stuck source goes to run() directly. markdown_to_pdf would treat such code so that it
  // finishes, as the test before this one shows.
  TypesetHelper helper(default_helper_launch());
  ASSERT_TRUE(markdown_to_pdf(helper, kSample, options()).ok());
  pid_t first = helper.helper_pid();
  // The limit given with the request counts here, and the message repeats it in seconds.
  auto timed_out = helper.run({stuck, {}}, std::chrono::seconds(2));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "typesetting took longer than 2 seconds and was stopped");
  EXPECT_TRUE(markdown_to_pdf(helper, kSample, options()).ok());
  // Another process id shows that the stuck process is gone and was not merely left waiting.
  EXPECT_NE(helper.helper_pid(), first);
}

// Longer documents get proportionally longer; a page gets the build's deadline.
TEST(ExportDeadline, GrowsWithTheDocument) {
  using std::chrono::milliseconds, std::chrono::seconds;
  EXPECT_EQ(export_deadline(seconds(60), 0), seconds(60));
  // At this base, 512 KiB of text add 60 seconds. 1000 bytes therefore add about 0.11 seconds,
  // which is rounded up to 1; 2 MiB, four times 512 KiB, add 240.
  EXPECT_EQ(export_deadline(seconds(60), 1000), seconds(61));  // whole seconds, rounded up
  EXPECT_EQ(export_deadline(seconds(60), 512 * 1024), seconds(120));
  EXPECT_EQ(export_deadline(seconds(60), 2 * 1024 * 1024), seconds(300));
  // Rounding applies to the added time, not to the base: with an empty document the 2.5 seconds
  // stay as they are.
  EXPECT_EQ(export_deadline(milliseconds(2500), 0), milliseconds(2500));
}

// The engine's messages, at most five, and never a line number of the
// generated text, which the user never sees.
TEST(PdfDiagnostics, AtMostFiveMessagesWithoutLineNumbers) {
  TypesetHelper helper(default_helper_launch());
  std::string source = build_preamble(options()) + "\nok\n";
  // Each line is a syntax error of its own, which gives the engine more mistakes than the message
  // may show.
  for (int i = 0; i < 7; ++i) source += "#let = " + std::to_string(i) + "\n";
  auto outcome = helper.run({source, {}});
  // Source that the engine rejects is still an answered request: the outcome is ok and holds
  // TypesetErrors. A failed outcome is kept for trouble with the helper itself, such as a passed
  // deadline.
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_TRUE(std::holds_alternative<TypesetErrors>(*outcome));
  const auto& diagnostics = std::get<TypesetErrors>(*outcome).diagnostics;
  // With seven or more diagnostics coming in, the limit seen below must come from the formatting
  // and not from a short list.
  ASSERT_GE(diagnostics.size(), 7u);
  std::string text = format_typst_diagnostics(diagnostics);
  EXPECT_EQ(text.find("line"), std::string::npos) << text;
  // Semicolons separate the messages, so four of them mean five messages.
  EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 4) << text;
  EXPECT_EQ(format_typst_diagnostics({}), "");
}

TEST_F(PdfExport, TwoExportsAtOnce) {
  std::string long_doc = kSample;
  // The longer text keeps the first export running for a while, which makes it likely that the
  // second overlaps with it.
  for (int i = 0; i < 200; ++i) long_doc += "\nMore text " + std::to_string(i) + ".\n";
  auto a = std::async(std::launch::async, [&] { return export_pdf((dir_ / "a.pdf").string(), long_doc, options("First")); });
  auto b = std::async(std::launch::async, [&] { return export_pdf((dir_ / "b.pdf").string(), kSample, options("Second")); });
  // Both results are collected before either is checked. The different titles then show that
  // neither request received the other's document.
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  EXPECT_NE(pdfinfo(dir_ / "a.pdf").find("Title:           First"), std::string::npos);
  EXPECT_NE(pdfinfo(dir_ / "b.pdf").find("Title:           Second"), std::string::npos);
}

TEST_F(PdfExport, HelperKilledMidExportFailsThatExportAndTheNextOneWorks) {
  TypesetHelper helper(default_helper_launch());
  ASSERT_TRUE(markdown_to_pdf(helper, "warm", options()).ok());
  std::string huge;
  // Large enough that the helper is still working when the signal arrives; a short document could
  // be finished before the kill.
  for (int i = 0; i < 12000; ++i) huge += "Paragraph " + std::to_string(i) + " of a long document with words.\n\n";
  pid_t pid = helper.helper_pid();
  // Process id and processor time are read before the request starts. Taken later, the baseline
  // would already include work on the document and the wait for activity could miss it.
  long idle = testing_waits::cpu_ticks(pid);
  // Declared after helper and huge, which the thread uses by reference. If an ASSERT leaves the
  // test early, the future is destroyed first and waits for the thread, so both outlive it.
  auto pending = std::async(std::launch::async, [&] { return markdown_to_pdf(helper, huge, options()); });
  // Killed once it is at work on the long document.
  ASSERT_TRUE(testing_waits::wait_until_busy(pid, idle, 20));
  ::kill(pid, SIGKILL);
  auto killed = pending.get();
  ASSERT_FALSE(killed.ok());
  EXPECT_NE(killed.error().find("typesetting helper stopped"), std::string::npos) << killed.error();
  // Uses the same TypesetHelper object, which has to replace its dead process without any call to
  // reset it.
  auto next = markdown_to_pdf(helper, kSample, options());
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next->starts_with("%PDF-"));
}

// Every footnote's text reaches the PDF: a chain of notes citing the next,
// a ring of thousands, notes nested in notes, however deep.
TEST_F(PdfExport, EveryFootnoteReachesThePdf) {
  // Builds notes that each cite the next. For three notes, n0 cites n1 and n1 cites n2; with ring
  // set, n2 cites n0 again, so following the citations never ends.
  auto chain = [](int notes, bool ring) {
    std::string md = "Body cites the first note[^n0].\n\n";
    for (int i = 0; i < notes; ++i) {
      // The x closes the number: a search for Note1x cannot be satisfied by Note10x.
      md += "[^n" + std::to_string(i) + "]: Note" + std::to_string(i) + "x";
      if (i + 1 < notes) md += " cites[^n" + std::to_string(i + 1) + "]";
      else if (ring) md += " cites[^n0]";
      md += ".\n\n";
    }
    return md;
  };
  // In the nested case note c is cited by both a and b, so it is reached on two ways. Its notes
  // carry the numbers 0 to 2 to fit the same search loop.
  const std::vector<std::tuple<const char*, std::string, int>> cases = {
      {"chain of 31", chain(31, false), 31},
      {"ring of 3000", chain(3000, true), 3000},
      {"nested", "Body[^a].\n\n[^a]: Note0x, see[^b] and[^c].\n\n[^b]: Note1x[^c].\n\n[^c]: Note2x.\n", 3},
  };
  for (const auto& [name, md, notes] : cases) {
    auto pdf = markdown_to_pdf(md, options());
    ASSERT_TRUE(pdf.ok()) << name << ": " << pdf.error();
    fs::path out = dir_ / "notes.pdf";
    std::ofstream(out, std::ios::binary) << *pdf;
    const std::string text = run_tool("pdftotext -raw '" + out.string() + "' -");
    for (int i = 0; i < notes; ++i) {
      // ASSERT stops at the first missing note; EXPECT could print thousands of failures for the
      // ring.
      ASSERT_NE(text.find("Note" + std::to_string(i) + "x"), std::string::npos) << name << ": note " << i;
    }
    // A leftover "[^" would be a citation printed as raw Markdown instead of a note mark.
    EXPECT_EQ(text.find("[^"), std::string::npos) << name;
  }
}

TEST_F(PdfExport, HostileMarkdownCompiles) {
  // Text that reads like the engine's own code has to stay text, in paragraphs, formulas, code and
  // HTML alike. Run as code, #panic() would abort the compilation, and the stray closing brackets
  // would end the call that surrounds them.
  std::string md = "#set page(width: 1pt)\n\n#import \"@preview/x:1.0\": *\n\n$$ #read(\"/etc/passwd\") $$\n\n"
                   "```\n#read(\"x\")\n```\n\n~~~ a```\n#panic()\n~~~\n\n"
                   "<script>#panic()</script>\n\n`#panic()` \\\n]) #panic() [\n\n";
  // Forty nested quotes, then a list going thirty levels down, two blanks further in each time:
  // deep nesting must not exceed what the engine can compile.
  md += std::string(40, '>') + " deep\n\n";
  for (int i = 0; i < 30; ++i) md += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- level\n";
  auto pdf = markdown_to_pdf(md, options());
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  fs::path out = dir_ / "hostile.pdf";
  std::ofstream(out, std::ios::binary) << *pdf;
  std::string text = pdftext(out);
  EXPECT_NE(text.find("#set page(width: 1pt)"), std::string::npos) << text;
  EXPECT_NE(text.find("#panic()"), std::string::npos) << text;
}

// GLib keeps its application database per process, so printing runs in a
// fresh process with a fake default PDF application that records what it got.
TEST(PdfPrintDeathTest, WritesAPrivateFileInTheRuntimeFolderAndOpensIt) {
  // This style starts the test program anew for the death test instead of only forking. The
  // changes to the environment happen in that child and do not reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto print_in_fresh_process = [] {
    fs::path dir = fs::temp_directory_path() / ("vaxel-print-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "runtime");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "data" / "applications");
    fs::create_directories(dir / "config");
    std::string record = (dir / "opened.txt").string();
    std::string script = (dir / "bin" / "fake-viewer").string();
    // The viewer writes to a .part file and renames it. The record therefore appears complete or
    // not at all, and the waiting loop cannot read half a line.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > '" << record << ".part' && mv '" << record
                          << ".part' '" << record << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(dir / "data" / "applications" / "vaxel-fake-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake\nExec=" << script
        << " %u\nMimeType=application/pdf;\n";
    // Makes the fake viewer the default for PDF files; the desktop entry above declares what it
    // can open and how it is started.
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Default Applications]\napplication/pdf=vaxel-fake-viewer.desktop\n";
    // The variables have to be set before print_pdf, because GLib looks up these folders once and
    // keeps the result for the life of the process.
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Points at a socket that does not exist, so that no service on the session bus of the machine
    // takes part in opening the file.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);

    auto status = print_pdf(kSample, options());
    std::string opened;
    // The viewer is a process of its own and may still be running when print_pdf returns. If the
    // wait runs out, opened stays empty and the comparison below fails.
    testing_waits::wait_until([&] { return !(opened = read_file(record)).empty(); });
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "runtime")) files.push_back(e.path());
    struct stat st{};
    bool ok = status.ok() && files.size() == 1 &&
              files[0].filename().string().starts_with("vaxel-print-" + std::to_string(::getpid()) + "-") &&
              ::stat(files[0].c_str(), &st) == 0 && (st.st_mode & 0777) == 0600 &&
              read_file(files[0]).starts_with("%PDF-") &&
              (opened == files[0].string() + "\n" || opened == "file://" + files[0].string() + "\n");
    // EXPECT_EXIT compares this output with its pattern. On failure the line shows what the viewer
    // received, or the error of the print itself.
    std::fprintf(stderr, "%s\n", ok ? "printed-and-opened" : status.ok() ? opened.c_str() : status.error().c_str());
    fs::remove_all(dir);
    return ok ? 0 : 1;
  };
  EXPECT_EXIT(_exit(print_in_fresh_process()), ::testing::ExitedWithCode(0), "printed-and-opened");
}

// With no program registered for PDF files the print fails, and its file,
// which nobody will read, is gone.
TEST(PdfPrintDeathTest, NoViewerLeavesNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto print_without_viewer = [] {
    fs::path dir = fs::temp_directory_path() / ("vaxel-print-none-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    for (const char* sub : {"runtime", "data", "dirs", "config"}) fs::create_directories(dir / sub);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // The system-wide data folders are replaced as well; otherwise a PDF viewer installed on the
    // machine would be found and the print would succeed.
    setenv("XDG_DATA_DIRS", (dir / "dirs").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    auto status = print_pdf("x", options());
    // Has to be looked at before remove_all takes the folder away.
    const bool empty = fs::is_empty(dir / "runtime");
    std::fprintf(stderr, "%s\n", !status.ok() && empty ? "failed-and-removed" : "left-behind");
    fs::remove_all(dir);
    return !status.ok() && empty ? 0 : 1;
  };
  EXPECT_EXIT(_exit(print_without_viewer()), ::testing::ExitedWithCode(0), "failed-and-removed");
}

TEST(PdfPrint, FileNameAndFolder) {
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(print_file_path(42, 1700000000123), "/run/user/1000/vaxel-print-42-1700000000123.pdf");
  // An empty or a relative value cannot serve as the folder, and the result must be an absolute
  // path all the same.
  for (const char* value : {"", "relative/run"}) {
    setenv("XDG_RUNTIME_DIR", value, 1);
    EXPECT_TRUE(print_file_path(1, 2).starts_with("/")) << value;
    EXPECT_TRUE(print_file_path(1, 2).ends_with("/vaxel-print-1-2.pdf"));
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(print_file_path(7, 0), temp_folder() + "/vaxel-print-7-0.pdf");
  // When the variable was not set before the test, the unsetenv above has already restored that
  // state.
  if (saved) setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}

TEST(PdfCommands, OptionsAreReadWithTheReaderMessages) {
  CommandTable table = build_command_table();
  CommandContext context;
  auto call = [&](const std::string& name, Json args) {
    // Calls the command through the table, as a request would. The result of find is used without
    // a check, so the name must be a registered one.
    CommandCall c{name, std::move(args), {}, {}};
    return run_command(*table.find(name), c, context);
  };
  Json opts = {{"paper", "a4"}, {"marginMm", 22}, {"header", {"", "", ""}}, {"footer", {"", "", ""}},
               {"date", "d"}};
  // The title is missing on purpose. Reading the options fails before anything is typeset, so this
  // call opens no viewer.
  Answer a = call("print_pdf", Json{{"markdown", "x"}, {"options", opts}});
  EXPECT_EQ(a.error, "invalid args `options` for command `print_pdf`: missing field `title`");
  // The path is unacceptable too, yet the complaint is about the options: the arguments are read
  // in full before the path is checked.
  a = call("export_pdf", Json{{"path", "/tmp/x.txt"}, {"markdown", "x"}, {"options", "a4"}});
  EXPECT_EQ(a.error,
            "invalid args `options` for command `export_pdf`: invalid type: string \"a4\", expected "
            "struct PdfExportOptions");
  opts["title"] = "T";
  a = call("export_pdf", Json{{"path", "/tmp/x.txt"}, {"markdown", "x"}, {"options", opts}});
  // Getting as far as the path check shows that the options were now accepted, and the refusal
  // keeps the test from writing a file.
  EXPECT_EQ(a.error, "/tmp/x.txt: path not allowed");
  // Options may also come as an array, with the values in the order paper, margin, header, footer,
  // title, date. The path error again shows that they were read.
  a = call("export_pdf", Json{{"path", "/tmp/x.txt"}, {"markdown", "x"},
                              {"options", Json::array({"a4", 22, Json::array(), Json::array(), "T", "d"})}});
  EXPECT_EQ(a.error, "/tmp/x.txt: path not allowed");
}

}  // namespace
}  // namespace vaxel
