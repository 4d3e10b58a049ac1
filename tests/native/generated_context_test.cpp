/*
 * Pins the values the application is built with: window settings, content security policy, the
 * URLs it may open or fetch, and the embedded assets. The tests call the lookup functions directly
 * and compare exact results, so a deliberate change to one of these values has to be made here as
 * well.
 */
#include "app/generated_context.h"

#include <gtest/gtest.h>

#include "assets/asset_table.h"

namespace vaxel {
namespace {

TEST(GeneratedContext, WindowAndPolicy) {
  GeneratedContext ctx = build_generated_context();
  EXPECT_EQ(ctx.product_name, "vaxel");
  EXPECT_EQ(ctx.version, "0.6.0");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.title, "vaxel");
  EXPECT_EQ(ctx.window.width, 1000);
  EXPECT_EQ(ctx.window.height, 760);
  EXPECT_EQ(ctx.window.min_width, 640);
  EXPECT_EQ(ctx.window.min_height, 480);
  // The hash passed in appears only in script-src, after 'self'; the other directives don't depend
  // on it.
  EXPECT_EQ(content_security_policy({"'sha256-AA='"}),
            "default-src 'self'; script-src 'self' 'sha256-AA='; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; frame-src 'none'; object-src 'none'; "
            "base-uri 'self'; form-action 'none'; frame-ancestors 'none'");
}

// Opening goes by scheme: http, https and mailto pass, whatever the host, and upper case is
// accepted. Fetching is far narrower: of these URLs only the one latest.json address passes, and
// neither another file on that host nor the same path on another host does.
TEST(GeneratedContext, ScopesOfTheOutwardPlugins) {
  struct Case {
    const char* url;
    bool open;
    bool fetch;
  };
  const Case cases[] = {
      {"https://vaxel.example.org/downloads/latest.json", true, true},
      {"https://vaxel.example.org/downloads/other.json", true, false},
      {"https://evil.example.com/downloads/latest.json", true, false},
      {"http://example.org/", true, false},
      {"HTTPS://example.org/", true, false},
      {"mailto:someone@example.org", true, false},
      {"tel:+123", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"vaxel://localhost/index.html", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_url_allowed(c.url), c.open) << c.url;
    EXPECT_EQ(fetch_url_allowed(c.url), c.fetch) << c.url;
  }
}

TEST(AssetTable, ExactKeysDecompressAndEveryScriptIsHashed) {
  auto page = find_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_EQ(page->bytes, "<!doctype html><p>fixture</p>\n");
  auto script = find_asset("/assets/a.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime, "text/javascript");
  // Keys must match in full: a missing leading slash, a bare folder or an added query string finds
  // nothing, and "/" does not fall back to the index page.
  for (const char* missing : {"/assets/b.js", "/index.htm", "index.html", "/", "/assets/", "/assets/a.js?x"})
    EXPECT_FALSE(find_asset(missing)) << missing;
  auto hashes = script_hashes();
  // Only the script contributes a hash; the HTML page adds none. ASSERT stops the test here, so
  // hashes[0] is not read from an empty list.
  ASSERT_EQ(hashes.size(), 1u);
  // SHA-256 of "export const x = 1;\n" in standard Base64, as a policy source.
  EXPECT_EQ(hashes[0], "'sha256-tA3t3mCCi/YdH62/w7t+ouBCHpUR0i8bX7RK5boH27M='");
}

}  // namespace
}  // namespace vaxel
