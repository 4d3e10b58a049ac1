/*
 * Checks the rules that decide which paths may be used. Three tables of plain strings cover the
 * parts that need no disk: picture type by extension, document extension, and private folder
 * names. The other tests build files and symbolic links in a temporary folder, because those
 * checks judge a path by where its links lead as well as by its spelling.
 */
#include "files/path_guard.h"

#include <gtest/gtest.h>

#include "files/image_types.h"
#include "files_test_support.h"

namespace vaxel {
namespace {

using testing_files::TempDir;

// The last extension of the last component decides, and a trailing slash is ignored: /a/b.png/ is
// a PNG, while /a/b.png.txt has no picture type. A name whose one dot comes first, such as .png,
// has no extension.
TEST(ImageTypes, MapsKnownExtensionsIgnoringCase) {
  struct Case {
    const char* path;
    std::optional<std::string> mime;
  };
  const Case cases[] = {
      {"/a/b.png", "image/png"},     {"/a/b.JPG", "image/jpeg"},    {"b.jpeg", "image/jpeg"},
      {"/a/b.Gif", "image/gif"},     {"/a/b.webp", "image/webp"},   {"/a/b.svg", "image/svg+xml"},
      {"/a/b.bmp", std::nullopt},    {"/a/png", std::nullopt},      {"/a/.png", std::nullopt},
      {"/a/b.png.txt", std::nullopt}, {"/a/b.png/", "image/png"},   {"/a/b.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_mime_for(c.path), c.mime) << c.path;
}

// A trailing slash or /. is dropped before the name is examined, so /d/a.md/. passes. A backslash
// is an ordinary character of a name, not a separator.
TEST(PathGuard, ExtensionRule) {
  struct Case {
    const char* path;
    bool markdown;
  };
  const Case cases[] = {
      {"/d/notes.md", true},     {"/d/notes.MD", true},      {"/d/n.Markdown", true},
      {"/d/n.txt", true},        {"/d/notes.md.bak", false}, {"/d/.md", false},
      {"/d/..", false},          {"/", false},               {"/d/a.md/", true},
      {"/d/a.md/.", true},       {"/d/a\\b.md", true},       {"/d/md", false},
      {"/d/a.", false},          {"/d/a.m\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_markdown_file(c.path), c.markdown) << c.path;
}

// One matching component anywhere in the path is enough. The components are tested as written,
// without collapsing "..", so /h/.gnupg/../x.md counts although it leads back out of the folder.
TEST(PathGuard, SensitiveNamesMatchWholeComponentsInAnyCase) {
  struct Case {
    const char* path;
    bool sensitive;
  };
  const Case cases[] = {
      {"/home/u/.ssh/id.md", true},   {"/home/u/.SSH/x", true},     {"/home/u/.Config", true},
      {"/h/.password-store", true},   {"/h/.aws/", true},           {"/h/./.kube/a", true},
      {"/h/.gnupg/../x.md", true},    {"/h/.local/share", true},    {"/h/.mozilla", true},
      {"/h/.thunderbird/a.md", true}, {"/home/u/ssh/id.md", false}, {"/h/my.ssh/a.md", false},
      {"/h/.sshkeys/a.md", false},    {"/h/.ssh.md", false},        {"/h/a\\.ssh/b.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_path(c.path), c.sensitive) << c.path;
}

TEST(PathGuard, RefusesAndAcceptsOnTheRealFileSystem) {
  TempDir dir;
  std::string note = dir.write("docs/notes.md", "hi");
  dir.write("docs/notes.MD.bak", "x");
  dir.write("home/.SSH/secret.md", "key");
  dir.write("home/ssh/plain.md", "ok");
  dir.write("home/.ssh/id.md", "key");
  dir.write("elsewhere/target.md", "t");
  dir.write("elsewhere/passwd", "p");
  // The first argument is the target and the second is the place of the link inside the temporary
  // folder.
  dir.symlink(dir / "home/.ssh/id.md", "links/into-ssh.md");
  dir.symlink(dir / "home/.ssh", "links/sshdir");
  dir.symlink(dir / "missing/none.md", "links/dangling.md");
  // These two links point at each other, so following either of them never reaches a file.
  dir.symlink(dir / "links/loop2.md", "links/loop1.md");
  dir.symlink(dir / "links/loop1.md", "links/loop2.md");
  dir.symlink(dir / "elsewhere/target.md", "links/normal.md");
  dir.symlink(dir / "elsewhere/passwd", "links/passwd.md");

  struct Case {
    std::string path;
    bool allowed;
  };
  // The last case passes its length, 17: thirteen characters of docs/notes.md, the NUL and the
  // four-byte tail's remaining three. Without the length the string would end at the NUL and
  // become plain docs/notes.md, which is allowed.
  const Case cases[] = {
      {note, true},
      {dir / "docs/notes.MD", true},  // a new file whose extension is upper case
      {"notes.md", false},
      {"docs/notes.md", false},
      {dir / "docs/notes.md.bak", false},
      {dir / "docs/.md", false},
      {dir / "home/.SSH/secret.md", false},
      {dir / "home/ssh/plain.md", true},
      {dir / "docs/new.md", true},             // new file in an existing folder
      {dir / "no/such/folder/new.md", true},   // the write itself reports the error
      {dir / "links/into-ssh.md", false},      // resolved into .ssh
      {dir / "links/sshdir/id.md", false},     // a linked folder into .ssh
      {dir / "links/sshdir/new.md", false},    // a new file in a linked .ssh folder
      {dir / "links/dangling.md", false},
      {dir / "links/loop1.md", false},
      {dir / "links/normal.md", true},
      {dir / "links/passwd.md", false},        // resolved name has no allowed extension
      {dir / std::string("docs/notes.md\0.md", 17), false},
  };
  for (const auto& c : cases) {
    Status s = check_file_path(c.path, kMarkdownExtensions);
    EXPECT_EQ(s.ok(), c.allowed) << c.path;
    if (!s.ok()) {
      // The message carries the path as it was passed in, also where the link's target caused the
      // refusal.
      EXPECT_EQ(s.error(), c.path + ": path not allowed");
    }
  }
}

TEST(PathGuard, AnyPathAndImageVariants) {
  TempDir dir;
  dir.mkdir(".config/app");
  dir.write("pics/a.PNG", "x");
  dir.symlink(dir / "pics/a.PNG", "pics/link.jpg");
  dir.symlink(dir / "pics/nowhere.png", "pics/dangling.png");

  EXPECT_TRUE(check_any_path("/").ok());
  EXPECT_TRUE(check_any_path(dir.path()).ok());
  EXPECT_TRUE(check_any_path(dir / "pics/a.PNG").ok());
  EXPECT_FALSE(check_any_path(dir / ".config/app").ok());
  EXPECT_FALSE(check_any_path("relative/folder").ok());
  EXPECT_FALSE(check_any_path(dir / "pics/dangling.png").ok());

  EXPECT_TRUE(check_image_path(dir / "pics/a.PNG").ok());
  // The link and its target have different picture extensions; each has to be an accepted one, but
  // they need not agree.
  EXPECT_TRUE(check_image_path(dir / "pics/link.jpg").ok());
  EXPECT_FALSE(check_image_path(dir / "pics/a.bmp").ok());
  EXPECT_FALSE(check_image_path(dir / "pics/dangling.png").ok());

  // The caller supplies the extensions, written without the dot. Neither file exists, so the name
  // alone separates these two cases.
  EXPECT_TRUE(check_file_path(dir / "out.docx", {"docx"}).ok());
  EXPECT_FALSE(check_file_path(dir / "out.odt", {"docx"}).ok());
}

TEST(PathGuard, ExistingAbsoluteFolderTest) {
  TempDir dir;
  std::string ssh = dir.mkdir(".ssh/keys");
  std::string file = dir.write("a.md", "x");
  dir.symlink(ssh, "to-ssh");
  EXPECT_TRUE(check_existing_absolute_folder(ssh).ok());  // no sensitive-name test here
  EXPECT_TRUE(check_existing_absolute_folder(dir / "to-ssh").ok());
  // A file, a missing name, a relative name and an empty string share one message; for the empty
  // string it starts directly with the colon.
  for (const std::string& p : {file, dir / "missing", std::string("tmp"), std::string()}) {
    Status s = check_existing_absolute_folder(p);
    ASSERT_FALSE(s.ok()) << p;
    EXPECT_EQ(s.error(), p + ": not an existing absolute folder");
  }
}

}  // namespace
}  // namespace vaxel
