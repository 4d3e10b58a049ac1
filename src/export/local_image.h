#pragma once
// Reading an image that a document refers to by a relative URL, for embedding
// in an export. Only files inside the document's folder are ever read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// Images above this size are not embedded.
inline constexpr std::size_t kMaxEmbeddedImageBytes = 10 * 1024 * 1024;

struct LocalImage {
  std::string ext;   // by type: png, jpg, gif, webp, svg
  std::string data;  // the file's bytes
};

// The image at `url` relative to `base_dir`, or nothing. Refused: a ":" in the
// URL's first segment (a scheme or drive letter; elsewhere it is a file-name
// character), a URL starting with "/" or "\", a percent-decoding that is not
// UTF-8, a file that is not a regular file (links followed) or lies outside the
// folder once links and ".." are resolved, an unknown image type, a file over
// kMaxEmbeddedImageBytes, a read error. The URL is tried as written first, then
// percent-decoded.
std::optional<LocalImage> load_local_image(std::string_view base_dir, std::string_view url);

// The image a "data:" URL holds (Base64 or percent-encoded), or nothing when
// it is not one of the image types, is malformed, or is over
// kMaxEmbeddedImageBytes.
std::optional<LocalImage> decode_image_data_url(std::string_view url);

// True when the bytes have the shape of a whole picture of their type: the
// format's signature, a width and a height, and its end marker where the
// format has one (PNG, JPEG, GIF), so a truncated file, an empty one or a
// page of text named like a picture is not used. Pixels are not decoded.
bool picture_looks_whole(const LocalImage& image);

// The image as a "data:" URL of its type, Base64-encoded.
std::string image_data_url(const LocalImage& image);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// True when `path` equals `folder` or lies below it, comparing whole components.
bool path_is_within(std::string_view path, std::string_view folder);

}  // namespace vaxel
