/*
 * Looks up an image's MIME type by lower-casing the path's extension and comparing it with a small
 * fixed table.
 */
#include "files/image_types.h"

#include <array>
#include <utility>

#include "files/path_guard.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kImageTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
}};

}  // namespace

std::optional<std::string> image_mime_for(std::string_view path) {
  auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  // The table's keys are lower case, so "a.JPG" gives "jpg" and then image/jpeg; the empty
  // extension of "a." matches no entry.
  std::string lower = ascii_lower(*ext);
  for (const auto& [extension, mime] : kImageTypes) {
    if (lower == extension) return std::string(mime);
  }
  return std::nullopt;
}

}  // namespace vaxel
