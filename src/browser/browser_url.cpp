#include "browser/browser_url.h"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vaxel {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

enum class EncodeSet { Fragment, Path, SpecialQuery, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::Userinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
             c == ']' || c == '^' || c == '|';
  }
  return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (needs_encoding(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One IPv4 number part: decimal, 0x hexadecimal or 0-prefixed octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = radix == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + static_cast<std::uint64_t>(d);
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // only "too big" matters from here
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Whether the host is to be read as an IPv4 address: its last part is a number.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

Result<std::string> parse_ipv6(std::string_view inside) {
  std::string text(inside);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return fail("invalid IPv6 address");
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    g_snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

bool forbidden_domain_char(unsigned char c) {
  return c <= 0x20 || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
         c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|' || c == 0x7F;
}

Result<std::string> parse_host(std::string_view input) {
  if (input.empty()) return fail("empty host");
  if (input.front() == '[') {
    if (input.back() != ']') return fail("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  std::string decoded = percent_decode(input);
  if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr))
    return fail("invalid international domain name");
  std::string ascii;
  if (g_str_is_ascii(decoded.c_str())) {
    for (char c : decoded) ascii += lower(c);
  } else {
    gchar* converted = g_hostname_to_ascii(decoded.c_str());
    if (!converted) return fail("invalid international domain name");
    ascii = converted;
    g_free(converted);
    for (char& c : ascii) c = lower(c);
  }
  if (ascii.empty()) return fail("empty host");
  for (char c : ascii)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return fail("invalid domain character");
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string serialise_path(std::string_view raw) {
  std::string unified(raw);
  for (char& c : unified)
    if (c == '\\') c = '/';
  std::vector<std::string> segments;
  auto parts = split(unified, '/');
  // The path starts with "/" (or is empty); the first part is the empty text before it.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto part = parts[i];
    bool last = i + 1 == parts.size();
    if (is_double_dot(part)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(part)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(part, EncodeSet::Path));
    }
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

Result<std::string> parse_special(const std::string& scheme, std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  auto authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string credentials;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto colon = userinfo.find(':');
    std::string user = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    std::string pass =
        colon == std::string_view::npos ? std::string() : percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    if (!user.empty() || !pass.empty()) credentials = user + (pass.empty() ? "" : ":" + pass) + "@";
  }

  std::string_view host_text = authority;
  std::string port_text;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    char c = authority[i];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (c == ':' && !in_brackets) {
      host_text = authority.substr(0, i);
      port_text = std::string(authority.substr(i + 1));
      break;
    }
  }
  if (host_text.empty()) return fail("empty host");
  auto host = parse_host(host_text);
  if (!host) return host.failure();

  std::string port;
  if (!port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return fail("invalid port number");
    std::uint64_t value = 0;
    for (char c : port_text) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 65535) return fail("invalid port number");
    }
    if (default_port(scheme) != static_cast<int>(value)) port = ":" + std::to_string(value);
  }

  auto fragment_at = tail.find('#');
  std::string_view before_fragment = tail.substr(0, fragment_at);
  auto query_at = before_fragment.find('?');
  std::string out = scheme + "://" + credentials + *host + port + serialise_path(before_fragment.substr(0, query_at));
  if (query_at != std::string_view::npos)
    out += "?" + percent_encode(before_fragment.substr(query_at + 1), EncodeSet::SpecialQuery);
  if (fragment_at != std::string_view::npos)
    out += "#" + percent_encode(tail.substr(fragment_at + 1), EncodeSet::Fragment);
  return out;
}

std::string_view trim(std::string_view text, bool (*strip)(unsigned char)) {
  while (!text.empty() && strip(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && strip(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool c0_or_space(unsigned char c) { return c <= 0x20; }

bool unicode_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

Result<std::string> parse_web_url(std::string_view text) {
  text = trim(text, c0_or_space);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  std::size_t i = 0;
  if (input.empty() || !is_alpha(input[0])) return fail("relative URL without a base");
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.'))
    ++i;
  if (i >= input.size() || input[i] != ':') return fail("relative URL without a base");
  std::string scheme;
  for (std::size_t k = 0; k < i; ++k) scheme += lower(input[k]);
  std::string_view rest = std::string_view(input).substr(i + 1);
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp")
    return parse_special(scheme, rest);
  return scheme + ":";
}

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
}

Result<std::string> normalize_browser_url(std::string_view text) {
  std::string_view trimmed = trim(text, unicode_space);
  if (trimmed.empty()) return fail("empty address");
  std::string candidate = trimmed.find("://") != std::string_view::npos ? std::string(trimmed)
                                                                        : "https://" + std::string(trimmed);
  auto parsed = parse_web_url(candidate);
  if (!parsed) return fail(std::string(trimmed) + ": " + parsed.error());
  std::string scheme = url_scheme(*parsed);
  if (scheme != "http" && scheme != "https")
    return fail(std::string(trimmed) + ": only http and https addresses are allowed");
  return parsed;
}

bool browser_navigation_allowed(std::string_view url) {
  if (url == "about:blank") return true;
  std::string scheme;
  for (char c : url) {
    if (c == ':') break;
    scheme += c;
  }
  return url.find(':') != std::string_view::npos && (scheme == "http" || scheme == "https");
}

}  // namespace vaxel
