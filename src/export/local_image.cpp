#include "export/local_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "files/image_types.h"
#include "platform/file_read.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string join(std::string_view base, std::string_view rel) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  out += rel;
  return out;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string_view ext_for_mime(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/gif") return "gif";
  if (mime == "image/webp") return "webp";
  if (mime == "image/svg+xml") return "svg";
  return {};
}

// A FIFO or a device named like an image must not stall the export: the shared
// reader never blocks on open and reads regular files only.
std::optional<std::string> read_limited(const std::string& path, std::size_t limit) {
  auto data = read_regular_file(path, limit, "too large");
  if (!data) return std::nullopt;
  return std::move(data).value();
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool path_is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::optional<LocalImage> load_local_image(std::string_view base_dir, std::string_view url) {
  const std::string_view first_segment = url.substr(0, url.find('/'));
  if (first_segment.find(':') != std::string_view::npos) return std::nullopt;
  if (url.empty() || url.front() == '/' || url.front() == '\\') return std::nullopt;
  const std::string decoded = percent_decode(url);
  if (!is_valid_utf8(decoded)) return std::nullopt;

  std::string candidate = join(base_dir, url);
  if (!is_regular_file(candidate)) {
    candidate = join(base_dir, decoded);
    if (!is_regular_file(candidate)) return std::nullopt;
  }
  const auto real_file = canonical(candidate);
  const auto real_base = canonical(std::string(base_dir));
  if (!real_file || !real_base || !path_is_within(*real_file, *real_base)) return std::nullopt;

  const auto mime = image_mime_for(*real_file);
  if (!mime) return std::nullopt;
  auto data = read_limited(*real_file, kMaxEmbeddedImageBytes);
  if (!data) return std::nullopt;
  return LocalImage{std::string(ext_for_mime(*mime)), std::move(*data)};
}

}  // namespace vaxel
