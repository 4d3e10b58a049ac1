#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "browser/browser_downloads.h"
#include "browser/browser_pane.h"
#include "browser/browser_url.h"
#include "files_test_support.h"
#include "files/utf8_text.h"
#include "http/http_request.h"

namespace vaxel {
namespace {

using testing_files::TempDir;

TEST(BrowserUrlTest, NormalizedAddresses) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"example.com", "https://example.com/"},
      {"  HTTP://Example.COM:80/a/./b/../c?x y#f g ", "http://example.com/a/c?x%20y#f%20g"},
      {"https://example.com:443", "https://example.com/"},
      {"http://example.com:8080/p", "http://example.com:8080/p"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"https://bücher.de/ü", "https://xn--bcher-kva.de/%C3%BC"},
      {"https://us er:p@ss@host/", "https://us%20er:p%40ss@host/"},
      {"http://host\\a\\..\\b", "http://host/b"},
      {"127.0.0.1:3000/x?q='1'", "https://127.0.0.1:3000/x?q=%271%27"},
  };
  for (const auto& c : cases) {
    auto r = normalize_browser_url(c.typed);
    ASSERT_TRUE(r.ok()) << c.typed << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.typed;
  }
}

TEST(BrowserUrlTest, RefusedAddresses) {
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"   ", "empty address"},
      {"", "empty address"},
      {"ftp://host", "ftp://host: only http and https addresses are allowed"},
      {"file:///etc/passwd", "file:///etc/passwd: only http and https addresses are allowed"},
      {"vaxel://localhost/index.html", "vaxel://localhost/index.html: only http and https addresses are allowed"},
      {" javascript:alert(1)", "javascript:alert(1): invalid port number"},
      {"http://host:99999/", "http://host:99999/: invalid port number"},
      {"http://a b/", "http://a b/: invalid domain character"},
      {"http://256.1.1.1/", "http://256.1.1.1/: invalid IPv4 address"},
      {"http://", "http://: empty host"},
      {"http://[::g]/", "http://[::g]/: invalid IPv6 address"},
      {"1http://x", "1http://x: relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto r = normalize_browser_url(c.typed);
    ASSERT_FALSE(r.ok()) << c.typed << " gave " << *r;
    EXPECT_EQ(r.error(), c.message) << c.typed;
  }
}

// The pane and a request block parse with one parser: the same text reaches the
// same host from both, international names by UTS #46 without transitional
// mapping, and both trim Unicode white space around the address.
TEST(BrowserUrlTest, PaneAndRequestBlockReachTheSameHost) {
  struct Case {
    const char* typed;
    const char* result;  // the address, or the parser's reason after "{typed}: "
  };
  const Case cases[] = {
      {"https://faß.de/", "https://xn--fa-hia.de/"},
      {"https://FA%C3%9F.de/x", "https://xn--fa-hia.de/x"},
      {"\u00a0https://example.com/\u3000", "https://example.com/"},
      {"https://fa%FF.de/", "invalid international domain name"},
      {"https://faß%00.de/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    const std::string typed = c.typed;
    auto pane = normalize_browser_url(typed);
    auto block = prepare_request(HttpRequest{"GET", typed, {}, std::nullopt, std::nullopt});
    const std::string pane_result = pane ? *pane : pane.error();
    const std::string block_result = block ? block->url.href() : block.error();
    const std::string expected = std::string(c.result).starts_with("https://")
                                     ? c.result
                                     : std::string(trim_unicode_space(typed)) + ": " + c.result;
    EXPECT_EQ(pane_result, expected) << typed;
    EXPECT_EQ(block_result, expected) << typed;
  }
}

TEST(BrowserUrlTest, NavigationFilter) {
  for (const char* allowed : {"about:blank", "http://127.0.0.1:8/x", "https://example.com/"})
    EXPECT_TRUE(browser_navigation_allowed(allowed)) << allowed;
  for (const char* refused : {"about:config", "about:blank#x", "file:///etc/passwd", "vaxel://localhost/index.html",
                              "javascript:alert(1)", "data:text/html,hi", "blob:http://x/1", "httpx://x", ""})
    EXPECT_FALSE(browser_navigation_allowed(refused)) << refused;
}

TEST(BrowserPaneTest, BoundsAndActions) {
  auto b = clamp_browser_bounds({std::nan(""), 4, 0, -5});
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 4);
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.height, 1);
  EXPECT_TRUE(parse_browser_nav("back").ok());
  auto wrong = parse_browser_nav("Back");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "Back: unknown action");
}

TEST(BrowserDownloadsTest, SafeNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/stage/report.pdf", "report.pdf"},
      {"a\x01" "b\x1f" "c.txt", "abc.txt"},
      {"x\xc2\x85y", "xy"},  // U+0085, a C1 control
      {".", "download"},
      {"..", "download"},
      {"/a/b/", "download"},
      {"", "download"},
      {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(safe_download_name(path), name) << path;
  EXPECT_EQ(download_name_from_url("https://h/files/r%C3%A9sum%C3%A9.pdf?x=1", "/t/x"), "résumé.pdf");
  EXPECT_EQ(download_name_from_url("https://h/", "/t/fallback.bin"), "fallback.bin");
  EXPECT_EQ(staging_folder("/d/downloads", 4711, 0), "/d/downloads/4711-0");
  auto first = next_download_number();
  EXPECT_EQ(next_download_number(), first + 1);
}

TEST(BrowserDownloadsTest, SavingAStagedDownload) {
  TempDir dir;
  auto staged = dir.write("downloads/1-0/file.bin", "payload");
  auto target = dir.write("kept/file.bin", "old");  // an existing file is replaced
  auto notice = save_downloaded_file(target, staged, true);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "Saved " + target);
  EXPECT_FALSE(notice->error);
  EXPECT_EQ(testing_files::read_all(target), "payload");
  EXPECT_FALSE(std::filesystem::exists(dir / "downloads/1-0"));

  // Cancelled: nothing to say, and the staged data is gone.
  staged = dir.write("downloads/1-1/file.bin", "payload");
  EXPECT_FALSE(save_downloaded_file(std::nullopt, staged, true));
  EXPECT_FALSE(std::filesystem::exists(dir / "downloads/1-1"));

  // A target that cannot be written: its reason, and the staged data is gone too.
  staged = dir.write("downloads/1-2/file.bin", "payload");
  notice = save_downloaded_file(dir / "missing/folder/file.bin", staged, true);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->error);
  EXPECT_EQ(notice->message.rfind(dir / "missing/folder/file.bin: ", 0), 0u) << notice->message;
  EXPECT_FALSE(std::filesystem::exists(dir / "downloads/1-2"));
}

TEST(BrowserDownloadsTest, MovingAcrossFileSystems) {
  TempDir dir;
  struct stat a {}, b {};
  if (stat(dir.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  auto staged = dir.write("downloads/2-0/file.bin", "across");
  std::string target = "/dev/shm/vaxel-download-test-" + std::to_string(getpid());
  auto notice = save_downloaded_file(target, staged, true);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "Saved " + target);
  EXPECT_EQ(testing_files::read_all(target), "across");
  EXPECT_FALSE(std::filesystem::exists(staged));
  std::filesystem::remove(target);
}

}  // namespace
}  // namespace vaxel
