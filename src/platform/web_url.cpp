/*
 * Turns URL text into a normalised WebUrl and back into text. parse_web_url cleans the input,
 * reads a scheme and picks a route from that scheme and the base: an authority parse, a relative
 * parse, or a path without a host. The authority and relative routes resolve dot segments through
 * one segment list, then hand the remainder to the query and fragment reader. Hosts under special
 * schemes are decoded, converted to ASCII and tested for IPv4, so different spellings of one
 * address give the same text. No state is kept between calls, and the first failure ends the parse
 * with its reason.
 */
#include "platform/web_url.h"

#include <glib.h>
#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vaxel {
namespace {

// For these schemes a backslash counts as a slash, an authority must name a host, and that host is
// read as a domain or IPv4 address rather than kept as opaque text.
constexpr std::string_view kSpecialSchemes[] = {"http", "https", "ws", "wss", "ftp", "file"};

bool is_special_scheme(std::string_view scheme) {
  for (auto s : kSpecialSchemes)
    if (s == scheme) return true;
  return false;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires is_hex(c). Setting bit 0x20 folds upper case to lower, so 'F' becomes 'f' and gives 5 +
// 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// ---- percent-encoding --------------------------------------------------------

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be escaped. Control bytes, DEL and everything above ASCII are escaped
// in each set; the sets differ only in punctuation. '%' is in none of them, so escapes already
// present in the input pass through and are not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != chars.npos; };
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void percent_encode_into(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Iterating as unsigned char keeps the shift below non-negative: byte 0xE9 splits into 14 and 9
  // and is written as "%E9".
  for (unsigned char c : text) {
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  percent_encode_into(out, text, set);
  return out;
}

// ---- hosts -------------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix, as in C: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is
  // too short for either prefix and stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits, so the loop does not run and the part counts as 0.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = radix == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
    // In octal, 8 and 9 are digits but fail the radix test, so "09" is not a number.
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Clamping on each step also keeps a long digit string from overflowing 64 bits, since the
    // next step multiplies at most 2^40 by 16.
    if (value > (1ull << 40)) value = 1ull << 40;  // large enough to fail every range test
  }
  return value;
}

// Keeps empty parts: "a..b" gives "a", "", "b", and empty text gives one empty part. The result
// therefore has at least one element, which lets callers use back() unchecked. The views point
// into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == text.npos ? text.npos : at - start));
    if (at == text.npos) break;
    start = at + 1;
  }
  return parts;
}

// Decides whether a host has to be an IPv4 address, looking only at its last label. One trailing
// dot is ignored, so "1.2.3.4." still counts.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  return digits || parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(std::string(kInvalidIpv4));
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail(std::string(kInvalidIpv4));
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail(std::string(kInvalidIpv4));
  // With n numbers the last one covers 5 - n bytes: a single number may reach 2^32 - 1, while the
  // last of four must stay below 2^8.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail(std::string(kInvalidIpv4));
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Parses the text between the brackets into eight 16-bit pieces, then writes them back in
// canonical form with brackets. `piece` is the next slot to fill and `compress` the slot just
// after "::", or -1 when none was seen.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  // Reads past the end give -1, so the lookaheads below need no bounds checks of their own.
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  const Failure bad{std::string(kInvalidIpv6)};
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      // A second "::" would leave the length of both gaps undecided.
      if (compress != -1) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      // The digits just read as hex were really the first decimal number of an IPv4 tail, so step
      // back and read them again.
      p -= length;
      // The tail fills two pieces, so it can start at slot 6 at the latest.
      if (piece > 6) return bad;
      int seen = 0;
      while (at(p) != -1) {
        int part = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return bad;
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return bad;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int digit = at(p) - '0';
          if (part == -1) part = digit;
          else if (part == 0) return bad;
          else part = part * 10 + digit;
          if (part > 255) return bad;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" fails; a second colon is left for
      // the next round to read as "::".
      if (at(p) == -1) return bad;
    } else if (at(p) != -1) {
      return bad;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2", piece is 3 and compress is 2, so one swap carries the 2 from slot 2 to slot 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  // Serialise with the first longest run of two or more zero pieces compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs, and starting best_len at 1
    // leaves a lone zero piece uncompressed.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A preceding piece has already written its own colon, so only a run at the very start needs
      // both. The loop's ++i then steps past the end of the run.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string h;
    unsigned v = address[i];
    // The do-while makes a zero piece print as "0" and otherwise drops leading zeros.
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Finds labels starting with "xn--" in any letter case. Such a host is plain ASCII but still has
// to go through the IDN library to have its encoded label checked.
bool has_punycode_label(std::string_view host) {
  for (auto label : split(host, '.'))
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
  return false;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII names skip the library and its stricter rules, and are only lower-cased. Callers
  // must have ruled out NUL bytes, because c_str() would end the name at the first one.
  if (g_str_is_ascii(domain.c_str()) && !has_punycode_label(domain)) {
    std::string out = domain;
    for (char& c : out) c = lower(c);
    return out;
  }
  char* ascii = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  // The library allocates the result, so it is released with idn2_free on success and failure
  // alike.
  std::unique_ptr<char, decltype(&idn2_free)> holder(ascii, idn2_free);
  if (rc != IDN2_OK || !ascii) return fail(std::string(kInvalidIdn));
  std::string out = ascii;
  for (char& c : out) c = lower(c);
  return out;
}

bool is_forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
         c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Handles the three host forms. Brackets mean IPv6 under any scheme, other hosts of non-special
// schemes stay opaque text, and the rest become an ASCII domain or an IPv4 address. An empty host
// is accepted only for non-special schemes.
Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here too, so the text has at least two characters when the brackets are cut
    // off.
    if (input.back() != ']') return fail(std::string(kInvalidIpv6));
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (unsigned char c : input)
      if (is_forbidden_host_char(c)) return fail(std::string(kInvalidDomainCharacter));
    return percent_encode(input, EncodeSet::C0);
  }
  // Decoding comes before every check, so an escaped character is judged as itself: "%2F" turns
  // into "/" and is refused below.
  std::string domain = percent_decode(input);
  // The converter reads up to a NUL, so one would let it pass a shortened name.
  if (domain.find('\0') != std::string::npos) return fail(std::string(kInvalidDomainCharacter));
  // Bytes that are not UTF-8 read as U+FFFD, which no domain name may hold.
  if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr))
    return fail(std::string(kInvalidIdn));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ascii->empty()) return fail(std::string(kEmptyHost));
  // Checked after conversion, because the mapping to ASCII can itself produce a forbidden
  // character from a non-ASCII one.
  for (unsigned char c : *ascii)
    if (is_forbidden_domain_char(c)) return fail(std::string(kInvalidDomainCharacter));
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- paths -------------------------------------------------------------------

bool is_separator(char c, bool special) { return c == '/' || (special && c == '\\'); }

bool is_single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}

// The dots may be written as escapes in either case, so the lengths to test are 2 ("..", both
// plain), 4 (one escaped) and 6 (both escaped).
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4) return (s[0] == '.' && (s.substr(1) == "%2e" || s.substr(1) == "%2E")) ||
                            (s[3] == '.' && (s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E"));
  if (s.size() == 6) return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
  return false;
}

// Appends the segments of `text` (a path without query or fragment) to `segments`,
// resolving "." and ".." as it goes.
void parse_path_into(std::vector<std::string>& segments, std::string_view text, bool special) {
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && !is_separator(text[end], special)) ++end;
    bool last = end == text.size();
    std::string_view piece = text.substr(start, end - start);
    if (is_double_dot(piece)) {
      // At the root there is nothing left to remove, so surplus ".." segments are ignored.
      if (!segments.empty()) segments.pop_back();
      // A final dot segment names a folder, so an empty segment keeps the trailing slash: "a/b/.."
      // becomes "a", "" and is written as "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(piece)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(piece, EncodeSet::Path));
    }
    if (last) break;
    start = end + 1;
  }
}

std::string serialise_path(const std::vector<std::string>& segments) {
  if (segments.empty()) return "/";
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

// Reverses serialise_path for a base URL. Segments are already encoded, so they are copied
// unchanged; a path not starting with "/" yields none.
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path.front() != '/') return out;
  for (auto piece : split(path.substr(1), '/')) out.emplace_back(piece);
  return out;
}

// Reads "?query#fragment" (either part optional) from the front of `rest`.
void parse_query_and_fragment(WebUrl& url, std::string_view rest) {
  if (!rest.empty() && rest.front() == '?') {
    size_t hash = rest.find('#');
    // A bare "?" stores an empty query, which differs from no query and is written back as "?".
    // The scheme must be set before this runs, since it selects the encode set.
    url.query = percent_encode(rest.substr(1, hash == rest.npos ? rest.npos : hash - 1),
                               url.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = hash == rest.npos ? std::string_view{} : rest.substr(hash);
  }
  if (!rest.empty() && rest.front() == '#') url.fragment = percent_encode(rest.substr(1), EncodeSet::Fragment);
}

// The path part of `text`: everything before "?" or "#".
size_t path_end(std::string_view text) {
  size_t end = text.find_first_of("?#");
  return end == text.npos ? text.size() : end;
}

// "user:pass@host:port" then path, query and fragment. `text` starts after the slashes.
Result<WebUrl> parse_authority_and_rest(std::string scheme, std::string_view text) {
  WebUrl url;
  url.scheme = std::move(scheme);
  bool special = url.is_special();
  size_t end = 0;
  while (end < text.size() && !is_separator(text[end], special) && text[end] != '?' && text[end] != '#') ++end;
  std::string_view authority = text.substr(0, end);
  // The last "@" ends the user info, so earlier ones belong to it: "a@b@host" has the user name
  // "a%40b" and the host "host".
  size_t at = authority.rfind('@');
  if (at != authority.npos) {
    std::string_view userinfo = authority.substr(0, at);
    // Only the first colon separates name from password; later ones are part of the password and
    // get escaped.
    size_t colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != userinfo.npos) url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return fail(std::string(kEmptyHost));
  }
  size_t colon = authority.npos;
  // Colons inside an IPv6 literal are not port separators, so the port colon is looked for only
  // right after "]". Without a "]" the whole text goes to parse_host, which rejects it.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close != authority.npos && close + 1 < authority.size() && authority[close + 1] == ':') colon = close + 1;
    else if (close != authority.npos && close + 1 < authority.size()) return fail(std::string(kInvalidIpv6));
  } else {
    colon = authority.find(':');
  }
  std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty() && special) return fail(std::string(kEmptyHost));
  // Non-special schemes may leave the host out, but not while giving a port.
  if (host_text.empty() && colon != authority.npos) return fail(std::string(kEmptyHost));
  auto host = parse_host(host_text, special);
  if (!host) return host.failure();
  url.host = std::move(*host);
  if (colon != authority.npos) {
    std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      std::uint32_t value = 0;
      for (char c : port) {
        if (!is_digit(c)) return fail(std::string(kInvalidPort));
        value = value * 10 + (c - '0');
        // Testing after each digit stops long before `value` could overflow. Leading zeros are
        // harmless: "0080" is 80.
        if (value > 65535) return fail(std::string(kInvalidPort));
      }
      if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
    }
  }
  std::string_view rest = text.substr(end);
  // The leading separator is consumed because serialise_path puts it back. For special schemes an
  // absent path still yields one empty segment and so "/", while other schemes keep it empty.
  if (!rest.empty() && is_separator(rest.front(), special)) rest.remove_prefix(1);
  else if (!special && path_end(rest) == 0) {
    url.path = "";
    parse_query_and_fragment(url, rest);
    return url;
  }
  std::vector<std::string> segments;
  size_t pend = path_end(rest);
  parse_path_into(segments, rest.substr(0, pend), special);
  url.path = serialise_path(segments);
  parse_query_and_fragment(url, rest.substr(pend));
  return url;
}

// A reference without a scheme (or with the base's own special scheme), resolved
// against a special base.
Result<WebUrl> parse_relative(std::string_view text, const WebUrl& base) {
  bool special = base.is_special();
  // Two separators start a new authority, so only the scheme is taken from the base; its user,
  // host and port are not carried over.
  if (text.size() >= 2 && is_separator(text[0], special) && is_separator(text[1], special)) {
    size_t skip = 0;
    while (skip < text.size() && is_separator(text[skip], special)) ++skip;
    return parse_authority_and_rest(base.scheme, text.substr(skip));
  }
  // Starts from a copy of the base, so user info, host and port carry over; the parts that the
  // reference replaces are then cleared. Empty text gives the base without its fragment.
  WebUrl url = base;
  url.fragment.reset();
  if (text.empty()) return url;
  if (text.front() == '?' || text.front() == '#') {
    // A reference of only "#..." keeps the base's query, while "?..." replaces it.
    if (text.front() == '?') url.query.reset();
    parse_query_and_fragment(url, text);
    return url;
  }
  url.query.reset();
  std::vector<std::string> segments;
  if (is_separator(text.front(), special)) {
    text.remove_prefix(1);
  } else {
    segments = path_segments(base.path);
    // The last segment is the base's file name and gives way to the reference: "d" against
    // "/a/b/c" resolves to "/a/b/d". A base path ending in "/" loses only its empty segment.
    if (!segments.empty()) segments.pop_back();
  }
  size_t pend = path_end(text);
  parse_path_into(segments, text.substr(0, pend), special);
  url.path = serialise_path(segments);
  parse_query_and_fragment(url, text.substr(pend));
  return url;
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string preprocess(std::string_view input) {
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string out;
  for (char c : input.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// The scheme and the index just after its ":", when the input starts with one.
std::optional<std::pair<std::string, size_t>> read_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // Without the colon the text is a relative reference, even if it begins with letters, as in
  // "page.html".
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  std::string scheme(s.substr(0, i));
  for (char& c : scheme) c = lower(c);
  return std::make_pair(scheme, i + 1);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool WebUrl::is_special() const { return is_special_scheme(scheme); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> WebUrl::port_or_default() const {
  return port ? port : default_port(scheme);
}

std::string WebUrl::href_without_fragment() const {
  std::string out = scheme + ":";
  // An empty host still writes "//"; only an absent one leaves it out.
  if (host) {
    out += "//";
    // A password without a user name is written as ":password@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  return out;
}

std::string WebUrl::href() const {
  std::string out = href_without_fragment();
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<WebUrl> parse_web_url(std::string_view input, const WebUrl* base) {
  std::string s = preprocess(input);
  auto scheme = read_scheme(s);
  if (!scheme) {
    // A base without a host has an opaque path that a relative reference cannot be resolved
    // against.
    if (!base || !base->host) return fail(std::string(kRelativeWithoutBase));
    return parse_relative(s, *base);
  }
  std::string_view rest = std::string_view(s).substr(scheme->second);
  if (!is_special_scheme(scheme->first)) {
    if (rest.starts_with("//")) return parse_authority_and_rest(scheme->first, rest.substr(2));
    WebUrl url;
    url.scheme = scheme->first;
    size_t pend = path_end(rest);
    // Without "//" the text is an opaque path, as in "mailto:a@b": host stays absent and dot
    // segments are left alone.
    url.path = percent_encode(rest.substr(0, pend), EncodeSet::C0);
    parse_query_and_fragment(url, rest.substr(pend));
    return url;
  }
  if (scheme->first == "file") {
    // Never an address this program sends to; it only has to parse.
    WebUrl url;
    url.scheme = "file";
    url.host = "";
    url.path = std::string(rest);
    return url;
  }
  bool slashes = rest.size() >= 1 && is_separator(rest[0], true);
  // With a base of the same scheme, "http:page" and "http:/page" are relative. Without one, or
  // with a different scheme, the same text names a host.
  if (base && base->scheme == scheme->first && !(rest.size() >= 2 && slashes && is_separator(rest[1], true)))
    return parse_relative(rest, *base);
  // Any number of slashes or backslashes may precede the authority, so "http:host" and
  // "http:\\\host" both reach "host".
  size_t skip = 0;
  while (skip < rest.size() && is_separator(rest[skip], true)) ++skip;
  return parse_authority_and_rest(scheme->first, rest.substr(skip));
}

}  // namespace vaxel
