#include "app/generated_context.h"

#include <array>
#include <cctype>

#include "assets/asset_table.h"
#include "files/utf8_text.h"
#include "platform/build_settings.h"

namespace vaxel {

std::string content_security_policy(const std::vector<std::string>& script_hashes) {
  std::string script_src = "script-src 'self'";
  for (const auto& h : script_hashes) script_src += " " + h;
  // The command channel is a script message handler and same-origin requests, so
  // the page needs no connect source beyond its own origin.
  // No frame loads anything from a URL: the page's own frames are srcdoc frames
  // (previews sandboxed without scripts; the diagram frame, which runs the page's
  // own files only), which this directive does not govern.
  // Workers only from the page's own files: formulas are drawn in one.
  const std::array<std::string, 12> directives = {
      "default-src 'self'",         script_src,
      "worker-src 'self'",
      "style-src 'self' 'unsafe-inline'", "img-src 'self' data: blob:",
      "font-src 'self' data:",      "connect-src 'self'",
      "frame-src 'none'",
      "object-src 'none'",          "base-uri 'self'",
      "form-action 'none'",         "frame-ancestors 'none'",
  };
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

GeneratedContext build_generated_context() {
  GeneratedContext ctx;
  ctx.product_name = std::string(kProductName);
  ctx.version = std::string(kVersion);
  ctx.identifier = std::string(kIdentifier);
  ctx.description = std::string(kPackageDescription);
  ctx.script_hashes = script_hashes();
  ctx.content_security_policy = content_security_policy(ctx.script_hashes);
  return ctx;
}

bool fetch_url_allowed(std::string_view url) { return url == kUpdateFeedUrl; }

bool open_url_allowed(std::string_view url) {
  if (starts_with_ascii_ci(url, "mailto:")) return url.size() > 7;
  for (std::string_view scheme : {"https://", "http://"})
    if (starts_with_ascii_ci(url, scheme)) return url.size() > scheme.size();
  return false;
}

}  // namespace vaxel
