#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/export_file.h"
#include "export/footnote_expansion.h"
#include "files/file_commands.h"
#include "export/pandoc_export.h"
#include "export/pandoc_tree.h"
#include "files_test_support.h"
#include "platform/private_temp_folder.h"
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
  // The picture's bytes are in the package once, not again as its source's name.
  EXPECT_EQ(shell_output("unzip -p '" + docx + "' word/document.xml").find("base64"), std::string::npos);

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
  // A stand-in that records the arguments, working folder and input of each
  // run, answers the parse with a tree holding one picture, and keeps a copy
  // of the picture files the writer finds in its folder.
  testing_files::TempDir bin;
  const std::string log = bin / "log";
  const std::string tree =
      R"({"pandoc-api-version":[1,22,2,1],"meta":{},"blocks":[{"t":"Para","c":[{"t":"Image","c":[["",[],[]],)"
      R"([{"t":"Str","c":"dot"}],["images/dot.png",""]]}]}]})";
  std::ofstream(bin / "pandoc") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << log
                                << "'\n/bin/pwd >> '" << log << "'\n/bin/cat >> '" << log
                                << "'\necho >> '" << log << "'\n[ \"$4\" = json ] && printf '%s' '" << tree
                                << "'\n/bin/cp ./*.png '" << bin.path() << "/' 2>/dev/null\nexit 0\n";
  fs::permissions(bin / "pandoc", fs::perms::owner_all);
  // pandoc writes a temporary file beside the target, which then replaces it.
  const std::string temp_prefix = out_ / ".vaxel-export-";
  const std::string cwd = fs::current_path().string();
  PathOverride path(bin.path());
  const std::string target = out_ / "my out.odt";
  const auto written = export_pandoc(target, "![r](https://example.org/r.png) é", "odt", doc_.path());
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(written->empty());
  EXPECT_TRUE(fs::exists(target));
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  // The parse gets the Markdown; the writer gets the tree, run in a folder of
  // its own that holds the checked picture's bytes under a name of ours.
  EXPECT_EQ(lines[0], "-f|gfm-raw_html+tex_math_dollars-yaml_metadata_block|-t|json|" + cwd);
  EXPECT_EQ(lines[1], "![r](https://example.org/r.png) é");
  const std::string writer_prefix = "-f|json|-t|odt|-o|" + temp_prefix;
  ASSERT_EQ(lines[2].substr(0, writer_prefix.size()), writer_prefix);
  const std::string folder = lines[2].substr(lines[2].rfind('|') + 1);
  EXPECT_NE(folder.find("/vaxel-pandoc-"), std::string::npos) << folder;
  EXPECT_FALSE(fs::exists(folder)) << "removed after the export";
  EXPECT_NE(lines[3].find(R"(["1.png",""])"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[3].find("images/dot.png"), std::string::npos) << lines[3];
  std::ifstream copied(bin / "1.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
}

TEST_F(PandocExport, PandocFailureReportsItsMessageAndKeepsTheOldFile) {
  const std::string old = out_ / "old.docx";
  std::ofstream(old) << "old";
  const auto replaced = export_pandoc(old, "x", "docx", std::nullopt);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  std::ofstream(old) << "old";
  // A stand-in that fails after writing half a file: the old file stays whole.
  testing_files::TempDir bin;
  std::ofstream(bin / "pandoc") << "#!/bin/sh\n[ \"$4\" = json ] && { cat >/dev/null; echo '{\"blocks\":[]}'; exit 0; }\n"
                                   "while [ \"$1\" != -o ]; do shift; done\necho half > \"$2\"\n"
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

// pandoc opens no file the document names: a picture is embedded from the
// bytes of the file the check approved, or shown as its description. Before,
// a suffix (?, #a) or an encoded path made pandoc read a file the check never
// looked at.
TEST_F(PandocExport, OnlyCheckedPicturesAreEmbedded) {
  const std::string secret = "SECRET-4711";
  const std::string other = "../" + fs::path(other_.path()).filename().string();
  std::ofstream(other_ / "secret") << secret;
  std::ofstream(other_ / "secret.png") << secret;
  std::ofstream(doc_ / "broken.png") << "not a picture " << secret;
  const std::vector<std::string> outside = {
      other + "/secret?",  other + "/secret#a",  other + "/secret?x", other + "/secret.png?",
      "..%2F" + other.substr(3) + "%2Fsecret", "%2E%2E/" + other.substr(3) + "/secret.png",
      "%2e%2e%2f" + other.substr(3) + "%2fsecret.png", "/etc/passwd", "/etc/passwd?", "link.png",
      "file://" + other_.path() + "/secret", "images/dot.png?x", "missing.png", "broken.png",
  };
  std::string md = "Text[^n] and ![ref][r].\n\n[r]: " + other + "/secret.png#a\n\n[^n]: In a note ![note](" + other +
                   "/secret?y).\n\n![dot](images/dot.png)\n\n";
  for (const auto& url : outside) md += "![alt of " + url + "](" + url + ")\n\n";
  const std::vector<std::pair<std::string, std::string>> packages = {{"docx", "word/media/"}, {"odt", "Pictures/"}};
  for (const auto& [format, media] : packages) {
    const std::string file = out_ / ("pictures." + format);
    const auto r = export_pandoc(file, md, format, doc_.path());
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string listing = shell_output("unzip -l '" + file + "'");
    EXPECT_EQ(shell_output("unzip -p '" + file + "' '" + media + "*'").find(secret), std::string::npos) << format;
    EXPECT_EQ(shell_output("unzip -p '" + file + "'").find(secret), std::string::npos) << format;
    // The one picture inside the folder is there, the others are their descriptions.
    int pictures = 0;
    for (std::size_t at = listing.find(media); at != std::string::npos; at = listing.find(media, at + 1)) ++pictures;
    EXPECT_EQ(pictures, 1) << listing;
    const std::string text = shell_output("unzip -p '" + file + "' '*.xml'");
    EXPECT_NE(text.find("alt of /etc/passwd?"), std::string::npos) << format;
    std::vector<std::string> expected = {other + "/secret?y", other + "/secret.png#a"};
    expected.insert(expected.end(), outside.begin(), outside.end());
    EXPECT_EQ(*r, expected) << format;
  }
  // Without a folder no local picture is used; data URLs are checked like files.
  const std::string png64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
  const auto untitled = export_pandoc(out_ / "untitled.docx",
                                      "![a](images/dot.png) ![b](data:image/png;base64," + png64 +
                                          ") ![c](data:text/plain,hello) ![d](data:image/png;base64,@@)",
                                      "docx", std::nullopt);
  ASSERT_TRUE(untitled.ok()) << untitled.error();
  EXPECT_EQ(*untitled, (std::vector<std::string>{"images/dot.png", "data:text/plain,hello", "data:image/png;base64,@@"}));
  EXPECT_NE(shell_output("unzip -l '" + (out_ / "untitled.docx") + "'").find("word/media/"), std::string::npos);
}

// What pandoc alone would take for a metadata block (closed by "...", which
// the editor does not read as front matter) is text of the document.
TEST_F(PandocExport, TextLikeMetadataIsWritten) {
  const std::string md = "---\nowner: Kept words\n...\n\nBody.\n";
  for (const std::string format : {"docx", "odt"}) {
    const std::string out = out_ / ("meta." + format);
    ASSERT_TRUE(export_pandoc(out, md, format, std::nullopt).ok()) << format;
    const std::string xml = shell_output("unzip -p '" + out + "' " + (format == "docx" ? "word/document.xml" : "content.xml"));
    EXPECT_NE(xml.find("Kept words"), std::string::npos) << format;
  }
}

// The tree is walked and written with one level of recursion per level of
// nesting: past a bound the text is written flat.
TEST_F(PandocExport, DeeplyNestedTextIsWrittenFlat) {
  const std::string md = std::string(20000, '>') + " deep *text* ![p](images/dot.png)\n";
  const auto r = export_pandoc(out_ / "deep.docx", md, "docx", doc_.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, std::vector<std::string>{"images/dot.png"});
  EXPECT_NE(shell_output("unzip -p '" + (out_ / "deep.docx") + "' word/document.xml").find("deep text p"),
            std::string::npos);
}

// An alert opens with its title as the HTML export shows it, not its marker.
TEST_F(PandocExport, AlertsOpenWithTheirTitle) {
  const std::string md =
      "> [!WARNING]\n> Be careful\n\n> [!tip] Custom *title*\n> body\n\n> [!NOTE]\n\n"
      "> [!NOTE]x stays\n\n> [!BOGUS] stays\n";
  for (const std::string format : {"docx", "odt"}) {
    const std::string file = out_ / ("alerts." + format);
    const auto r = export_pandoc(file, md, format, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    std::string xml = shell_output("unzip -p '" + file + "' " + (format == "docx" ? "word/document.xml" : "content.xml"));
    std::string text;
    bool in_tag = false;
    for (char c : xml) {
      if (c == '<') in_tag = true;
      else if (c == '>') text += in_tag ? "|" : "", in_tag = false;
      else if (!in_tag && c != '\n') text += c;
    }
    std::string compact;
    for (char c : text)
      if (c != '|' || compact.empty() || compact.back() != '|') compact += c;
    for (const char* expected : {"|Warning|Be careful|", "|Custom", "title|body|", "|Note|", "[!NOTE]x stays", "[!BOGUS] stays"})
      EXPECT_NE(compact.find(expected), std::string::npos) << format << ": " << expected << "\n" << compact;
    EXPECT_EQ(compact.find("[!WARNING]"), std::string::npos) << format;
    EXPECT_EQ(compact.find("[!tip]"), std::string::npos) << format;
  }
}

// A killed export leaves its temporary file beside the target; the next export
// into that folder, or listing the folder, removes it. A running export's file
// (locked) and names that only look alike stay.
TEST_F(PandocExport, LeftoversOfKilledExportsAreRemoved) {
  auto make_old = [&](const std::string& name) {
    std::ofstream(out_ / name) << "x";
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (out_ / name).c_str(), times, 0), 0);
  };
  const std::vector<std::string> leftovers = {".vaxel-export-a1B2c3.docx", ".vaxel-export-Zz9900.pdf",
                                              ".vaxel-export-q1w2e3"};
  const std::vector<std::string> kept = {".vaxel-export-notes.txt", ".vaxel-export-abc.docx", "vaxel-export-a1B2c3.docx",
                                         ".vaxel-export-a1B2c3.docx.bak", ".vaxel-export-a1B2c3.d-cx"};
  for (const auto& name : leftovers) make_old(name);
  for (const auto& name : kept) make_old(name);
  auto running = create_export_temp(out_ / "running.odt", out_ / "running.odt");
  ASSERT_TRUE(running.ok()) << running.error();
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::futimens(running->fd, old_times), 0);

  ASSERT_TRUE(export_pandoc(out_ / "new.docx", "x", "docx", std::nullopt).ok());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(out_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(out_ / name)) << name;
  EXPECT_TRUE(fs::exists(running->path));

  make_old(leftovers[0]);
  ASSERT_TRUE(list_dir(out_.path()).ok());
  EXPECT_FALSE(fs::exists(out_ / leftovers[0]));
  EXPECT_TRUE(fs::exists(running->path));
  ::close(running->fd);
}

// A killed export leaves its picture folder in the temporary folder; the next
// export removes it. A folder a live run holds (locked, here by this process as
// another instance would), a fresh one, and anything not made by us stay.
TEST_F(PandocExport, PictureFoldersOfKilledExportsAreRemoved) {
  testing_files::TempDir temp;
  auto make_old = [](const std::string& path) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  auto folder = [&](const std::string& name, fs::perms mode, bool old) {
    const std::string path = temp.mkdir(name);
    std::ofstream(path + "/1.png") << "x";
    fs::permissions(path, mode);
    if (old) make_old(path);
    return path;
  };
  const std::string killed = folder("vaxel-pandoc-a1B2c3", fs::perms::owner_all, true);
  const std::vector<std::string> kept = {
      folder("vaxel-pandoc-Zz9900", fs::perms::owner_all, false),                         // made a moment ago
      folder("vaxel-pandoc-open01", fs::perms::owner_all | fs::perms::group_read, true),  // not private
      folder("vaxel-pandoc-abc", fs::perms::owner_all, true),
      folder("vaxel-pandoc-a1B2c3d", fs::perms::owner_all, true),
      folder("vaxel-pandoc-a1-2c3", fs::perms::owner_all, true),
      folder("my-vaxel-pandoc-a1B2c3", fs::perms::owner_all, true),
      temp.symlink(other_.path(), "vaxel-pandoc-link01"),
  };
  make_old(kept.back());
  const PrivateTempFolder live(kPictureFolderPrefix, temp.path());
  ASSERT_TRUE(live.path()) << live.error();
  make_old(*live.path());

  const std::string old_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  const auto written = export_pandoc(out_ / "pictured.docx", "![a dot](images/dot.png)\n", "docx", doc_.path());
  if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(written->empty());

  EXPECT_FALSE(fs::exists(killed));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(fs::exists(other_ / "secret.png"));
  EXPECT_TRUE(fs::exists(*live.path() + "/")) << "a live run's folder";
  // The export's own folder went with it: what is left is what was kept.
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path())) ++left;
  EXPECT_EQ(left, kept.size() + 1);
}

TEST(PandocTree, WebPicturesAreAddressesPandocCannotTakeForFiles) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.org/a.png", "https://example.org/a.png"},
      {"HTTP://Example.org:8080/a b[1].png?x=%zz#f#g", "http://Example.org:8080/a%20b%5B1%5D.png?x=%25zz#f%23g"},
      {"https://[::1]:443/a.png", "https://[::1]:443/a.png"},
      {"https://h\\..\\etc", "https://h%5C..%5Cetc"},
      {"https://\xc3\xa9.org/p", "https://%C3%A9.org/p"},
      {"https://a:b:c/x.png", std::nullopt},
      {"https://user@host/x.png", std::nullopt},
      {"https:///etc/passwd", std::nullopt},
      {"https://[zz]/x.png", std::nullopt},
      {"ftp://example.org/a.png", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(fetchable_image_url(url), expected) << url;
}

// Each note cites the one below it twice: the copies double at every level.
std::string doubling_chain(int levels) {
  std::string md = "Top[^f" + std::to_string(levels) + "].\n\n";
  for (int i = levels; i >= 1; --i)
    md += "[^f" + std::to_string(i) + "]: x[^f" + std::to_string(i - 1) + "][^f" + std::to_string(i - 1) + "]\n\n";
  return md + "[^f0]: the end\n";
}

TEST(FootnoteExpansion, ReferencesBecomeMarkers) {
  // A definition's own label stays; references, also in code, become markers
  // (code gets its text back later); an escaped one stays text.
  const std::string md = "\xEF\xBB\xBF" "A[^a] and \\[^b]\n\n[^a]: see[^b] `[^a]`\r\n\n> [^b]: x\n";
  const MarkedFootnotes marked = mark_footnote_references(md);
  const std::string& o = marked.open;
  const std::string& c = marked.close;
  EXPECT_EQ(o, "\xEE\x80\x80");
  EXPECT_EQ(marked.written, (std::vector<std::string>{"[^a]", "[^b]", "[^a]"}));
  EXPECT_EQ(marked.note_of, (std::vector<std::size_t>{0, 1, 0}));
  EXPECT_EQ(marked.labels, 2u);
  EXPECT_EQ(marked.markdown, o + "n0" + c + "[^a] " + o + "n1" + c + "[^b] \n\nA" + o + "0" + c + " and \\[^b]\n\n[^a]: see" +
                                 o + "1" + c + " `" + o + "2" + c + "`\r\n\n> [^b]: x\n");
  // Markers are characters the text does not hold.
  EXPECT_EQ(mark_footnote_references("\xEE\x80\x80 x[^a]\n\n[^a]: y\n").open, "\xEE\x80\x81");
  EXPECT_EQ(mark_footnote_references("no notes").markdown, "no notes");
}

// Every note reaches the file; none is inside another (Word drops those): a
// note cited from a note is a note of its own, and the citing note shows its
// number. Before, a nested note was lost ("See also ."), and notes citing
// each other in a chain or a ring were lost or failed the export.
TEST_F(PandocExport, EveryNoteIsWrittenAndNoneInsideAnother) {
  auto chain = [](int count, bool ring) {
    std::string md = "Body[^n0].\n\n";
    for (int i = 0; i < count; ++i) {
      const int next = i + 1 < count ? i + 1 : 0;
      md += "[^n" + std::to_string(i) + "]: note" + std::to_string(i) + " cites";
      if (i + 1 < count || ring) md += "[^n" + std::to_string(next) + "]";
      md += "\n\n";
    }
    return md;
  };
  struct Case {
    const char* name;
    std::string markdown;
    int notes;
    std::vector<std::string> texts;  // in the notes, tags removed
  };
  const std::vector<Case> cases = {
      {"nested", "A[^a] B[^c]\n\n[^a]: See also[^b].\n\n[^b]: inner `[^b]`\n\n[^c]: last\n", 3,
       {"See also2.", "inner [^b]", "last"}},
      {"citing itself", "A[^a]\n\n[^a]: again[^a] and [^zz]\n", 1, {"again1 and [^zz]"}},
      {"chain of 31", chain(31, false), 31, {"note0 cites2", "note29 cites31", "note30 cites"}},
      {"ring of 3000", chain(3000, true), 3000, {"note0 cites2", "note1234 cites1236", "note2999 cites1"}},
      {"doubling chain", doubling_chain(10000), 10001, {"x22", "the end"}},
  };
  for (const auto& c : cases) {
    for (const std::string format : {"docx", "odt"}) {
      const std::string file = out_ / ("notes." + format);
      const auto r = export_pandoc(file, c.markdown, format, std::nullopt);
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      std::string xml = shell_output("unzip -p '" + file + "' " + (format == "docx" ? "word/footnotes.xml" : "content.xml"));
      const std::string mark = format == "docx" ? "<w:footnoteReference " : "<text:note ";
      const std::string body = shell_output("unzip -p '" + file + "' " + (format == "docx" ? "word/document.xml" : "content.xml"));
      int marks = 0;
      for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) ++marks;
      EXPECT_EQ(marks, c.notes) << c.name << " " << format;
      // ODT writes a note's citation number inside its tag: leave it out.
      std::string text;
      bool in_tag = false;
      for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml.compare(i, 20, "<text:note-citation>") == 0) i = xml.find("</text:note-citation>", i) + 20;
        else if (xml[i] == '<') in_tag = true;
        else if (xml[i] == '>') in_tag = false;
        else if (!in_tag) text += xml[i];
      }
      for (const auto& t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << c.name << " " << format << ": " << t;
    }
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
