/*
 * Converts pictures between a file below a base folder, a "data:" URL and a LocalImage, which
 * pairs an extension with the bytes. load_local_image and decode_image_data_url each build a
 * LocalImage or return nothing, without saying why; image_data_url turns one back into a URL.
 * picture_looks_whole is a separate step that neither loader runs, so a caller that wants it
 * applies it to the result. No state is kept between calls.
 */
#include "export/local_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "files/image_types.h"
#include "platform/file_read.h"
#include "files/utf8_text.h"
#include "platform/web_url.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

// stat follows symbolic links, so a link to a regular file counts; a failed stat gives the same
// answer as a missing file.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string_view mime_for_ext(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  // Whatever is not matched above, "svg" included, gets the SVG type, so a new extension needs its
  // own line here and in ext_for_mime.
  return "image/svg+xml";
}

std::string_view ext_for_mime(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/gif") return "gif";
  if (mime == "image/webp") return "webp";
  if (mime == "image/svg+xml") return "svg";
  // The empty view is how decode_image_data_url learns that a type is not supported.
  return {};
}

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Standard or URL-safe Base64; white space is skipped, padding optional.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Each character adds six bits, and four make three bytes: "TWFu" gives 19, 22, 5, 46, together
  // 0x4D616E, which is "Man".
  unsigned bits = 0;
  int count = 0;
  bool padded = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int v = base64_value(c);
    // After a "=" only more "=" or white space may follow, so two padded texts run together are
    // refused.
    if (v < 0 || padded) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xff);
      out += static_cast<char>((bits >> 8) & 0xff);
      out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  // A single leftover character holds six bits, too few for a byte.
  if (count == 1) return std::nullopt;
  // Two leftovers hold twelve bits, of which the low four are dropped: "TQ" gives 1232, and 1232
  // >> 4 is 77, "M".
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xff);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xff);
    out += static_cast<char>((bits >> 2) & 0xff);
  }
  return out;
}

// A FIFO or a device named like an image must not stall the export: the shared
// reader never blocks on open and reads regular files only.
std::optional<std::string> read_limited(const std::string& path, std::size_t limit) {
  auto data = read_regular_file(path, limit, "too large");
  if (!data) return std::nullopt;
  return std::move(data).value();
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  // GLib hands over a newly allocated, NUL-terminated string, so it is copied before g_free
  // releases it.
  std::string out(encoded);
  g_free(encoded);
  return out;
}

std::optional<LocalImage> decode_image_data_url(std::string_view url) {
  if (url.size() < 5 || !ascii_iequals(url.substr(0, 5), "data:")) return std::nullopt;
  // The first comma ends the header; later ones belong to the payload, as in percent-encoded SVG
  // text.
  const std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = url.substr(5, comma - 5);
  bool is_base64 = false;
  // Only the last parameter counts: "image/png;base64;x" is not taken as Base64.
  if (const std::size_t semi = header.rfind(';'); semi != std::string_view::npos &&
                                                   ascii_iequals(trim_ascii_space(header.substr(semi + 1)), "base64")) {
    is_base64 = true;
  }
  std::string mime(trim_ascii_space(header.substr(0, header.find(';'))));
  for (char& c : mime) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (mime == "image/jpg") mime = "image/jpeg";
  const std::string_view ext = ext_for_mime(mime);
  if (ext.empty()) return std::nullopt;
  // Decoding never yields more bytes than the text holds.
  const std::string_view payload = url.substr(comma + 1);
  // Refuses oversized text before it is copied. The 3 spare bytes allow for padding: an image of
  // exactly 10485760 bytes takes 13981016 characters, estimated here as 10485762.
  if (payload.size() / 4 * 3 > kMaxEmbeddedImageBytes + 3 && is_base64) return std::nullopt;
  // Percent escapes go first because "+", "/" and "=" of the Base64 text may themselves be
  // escaped.
  std::string data = percent_decode(payload);
  if (is_base64) {
    auto decoded = base64_decode(data);
    if (!decoded) return std::nullopt;
    data = std::move(*decoded);
  }
  // This is the exact limit, and the only one that a payload without Base64 meets.
  if (data.empty() || data.size() > kMaxEmbeddedImageBytes) return std::nullopt;
  return LocalImage{std::string(ext), std::move(data)};
}

namespace {

// The caller must have checked that `at + count` lies within `bytes`. The cast to unsigned char
// keeps bytes from 0x80 up from being sign-extended over the earlier ones.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// Signature, IHDR with its size first, every chunk's length within the file,
// and IEND last.
bool png_looks_whole(std::string_view b) {
  // The least size is the signature (8), the IHDR chunk (25) and an empty IEND chunk (12).
  if (b.size() < 8 + 25 + 12 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n") return false;
  if (b.substr(12, 4) != "IHDR" || big_endian(b, 16, 4) == 0 || big_endian(b, 20, 4) == 0) return false;
  std::size_t at = 8;
  bool image_data = false;
  while (at + 12 <= b.size()) {
    // 64 bits wide, so that adding a length near the 32-bit maximum to the offset cannot wrap past
    // the bounds check. The 12 covers length, type and checksum; the checksum is not verified.
    const std::uint64_t length = big_endian(b, at, 4);
    const std::string_view type = b.substr(at + 4, 4);
    if (at + 12 + length > b.size()) return false;
    if (type == "IDAT") image_data = true;
    if (type == "IEND") return image_data;
    at += 12 + length;
  }
  return false;
}

// Start of image, a frame header with its size, segment lengths within the
// file up to the scan, and an end-of-image marker after it.
bool jpeg_looks_whole(std::string_view b) {
  if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xff || static_cast<unsigned char>(b[1]) != 0xd8) return false;
  std::size_t at = 2;
  bool sized = false;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xff) return false;
    const unsigned marker = static_cast<unsigned char>(b[at + 1]);
    // Extra 0xff bytes may fill the space before a marker; moving one byte on makes the next 0xff
    // the lead.
    if (marker == 0xff) {
      ++at;
      continue;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    const std::size_t length = big_endian(b, at + 2, 2);
    if (length < 2 || at + 2 + length > b.size()) return false;
    // Frame headers share this range with table segments and a reserved marker, which carry no
    // picture size.
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      // Height and width follow the length and one precision byte; 7 is the least length that
      // covers both.
      if (length < 7 || big_endian(b, at + 5, 2) == 0 || big_endian(b, at + 7, 2) == 0) return false;
      sized = true;
    }
    if (marker == 0xda) {
      // The entropy-coded data runs to the end marker, perhaps with bytes after it.
      return sized && b.find("\xff\xd9", at + 2 + length) != std::string_view::npos;
    }
    at += 2 + length;
  }
  return false;
}

bool gif_looks_whole(std::string_view b) {
  if (b.size() < 14 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return false;
  if (little_endian(b, 6, 2) == 0 || little_endian(b, 8, 2) == 0) return false;
  return b.find(',', 13) != std::string_view::npos && b.back() == ';';
}

bool webp_looks_whole(std::string_view b) {
  if (b.size() < 20 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return false;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk != "VP8 " && chunk != "VP8L" && chunk != "VP8X") return false;
  // The RIFF size leaves out the first 8 bytes; extra bytes after it are accepted.
  return static_cast<std::uint64_t>(little_endian(b, 4, 4)) + 8 <= b.size();
}

bool svg_looks_whole(std::string_view b) {
  return is_valid_utf8(b) && b.find("<svg") != std::string_view::npos && b.find("</svg>") != std::string_view::npos;
}

}  // namespace

bool picture_looks_whole(const LocalImage& image) {
  const std::string_view b = image.data;
  if (image.ext == "png") return png_looks_whole(b);
  if (image.ext == "jpg") return jpeg_looks_whole(b);
  if (image.ext == "gif") return gif_looks_whole(b);
  if (image.ext == "webp") return webp_looks_whole(b);
  if (image.ext == "svg") return svg_looks_whole(b);
  return false;
}

std::string image_data_url(const LocalImage& image) {
  const std::string_view mime = mime_for_ext(image.ext);
  std::string url;
  // Base64 writes four characters for each started group of three bytes: 10 bytes take 16.
  url.reserve(5 + mime.size() + 8 + (image.data.size() + 2) / 3 * 4);
  url += "data:";
  url += mime;
  url += ";base64,";
  url += base64_encode(image.data);
  return url;
}

bool path_is_within(std::string_view path, std::string_view folder) {
  // The root already ends in the separator, so the general rule below would refuse "/a".
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, folder.size()) != folder) return false;
  // Without this test "/a/bc" would count as inside "/a/b". The comparison is textual, so both
  // paths must already be resolved.
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::optional<LocalImage> load_local_image(std::string_view base_dir, std::string_view url) {
  const std::string_view first_segment = url.substr(0, url.find('/'));
  if (first_segment.find(':') != std::string_view::npos) return std::nullopt;
  if (url.empty() || url.front() == '/' || url.front() == '\\') return std::nullopt;
  const std::string decoded = percent_decode(url);
  if (!is_valid_utf8(decoded)) return std::nullopt;

  std::string candidate = join_path(base_dir, url);
  // The literal name wins: "a%20b.png" finds a file of that very name before "a b.png".
  if (!is_regular_file(candidate)) {
    candidate = join_path(base_dir, decoded);
    if (!is_regular_file(candidate)) return std::nullopt;
  }
  // Both sides are resolved, since a base folder reached through a link would otherwise never
  // match. From here on the resolved path is used, so the path compared is also the one read.
  const auto real_file = canonical_path(candidate);
  const auto real_base = canonical_path(base_dir);
  if (!real_file || !real_base || !path_is_within(*real_file, *real_base)) return std::nullopt;

  const auto mime = image_mime_for(*real_file);
  if (!mime) return std::nullopt;
  auto data = read_limited(*real_file, kMaxEmbeddedImageBytes);
  if (!data) return std::nullopt;
  return LocalImage{std::string(ext_for_mime(*mime)), std::move(*data)};
}

}  // namespace vaxel
