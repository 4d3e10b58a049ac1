#pragma once
// Absolute and relative URL parsing by the WHATWG URL rules, as browsers do it:
// the same input gives the same host, port and path the page's own URL object
// gives. International host names go through UTS #46 without transitional
// mapping ("faß.de" is "xn--fa-hia.de", not "fass.de"). Failures carry a short
// reason ("relative URL without a base"). Shared by the HTTP client and the
// browser pane so both reach the same host for the same text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

struct WebUrl {
  std::string scheme;                 // lower case, without ":"
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised: lower-case ASCII domain, IPv4 or [IPv6]
  std::optional<std::uint16_t> port;  // absent when not written or equal to the scheme's default
  std::string path;                   // serialised path ("/a/b" for special schemes)
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;

  bool is_special() const;
  // The written port, else the scheme's default, else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  std::string href() const;
  // The address without its fragment (what goes on the wire).
  std::string href_without_fragment() const;
};

inline constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";

// Parses `input` against an optional base (redirect targets are relative to the
// address that answered).
Result<WebUrl> parse_web_url(std::string_view input, const WebUrl* base = nullptr);

// "%XX" sequences decoded to their bytes (NUL included); a "%" without two hex
// digits after it is left as it is.
std::string percent_decode(std::string_view text);

// The scheme's default port (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace vaxel
