/*
 * Stores images beside a document and answers their path relative to its folder. Bytes arrive
 * either in a request body, with folder and name in headers, or from a file named by path; both
 * routes end in write_asset. That step takes a slug and an extension from the name and creates a
 * file under the first free name. Nothing is kept between calls, so the file system alone settles
 * name clashes.
 */
#include "files/asset_store.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files/image_commands.h"
#include "files/image_types.h"
#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "platform/file_write.h"
#include "platform/web_url.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

namespace fs = std::filesystem;

Failure failure_at(std::string_view path, int error_number) {
  return fail(std::string(path) + ": " + system_reason(error_number));
}

// Combining marks count as neither letters nor numbers, so an "e" followed by a separate accent
// keeps the "e" and turns the accent into "-".
bool keeps_in_slug(gunichar c) {
  if (g_unichar_isalpha(c)) return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string_view final_component(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Refuses an "assets" that is a link leading out of the document's folder: the
// image would land somewhere the user never chose.
Status check_assets_inside(const std::string& doc_dir, const std::string& assets) {
  struct stat info {};
  // lstat looks at the link itself, where stat would report the folder behind it. A plain folder
  // passes, and so does a missing one, which write_asset then creates.
  if (::lstat(assets.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return ok_status();
  std::error_code ec;
  auto folder = fs::canonical(doc_dir, ec);
  if (ec) return fail(path_not_allowed_message(assets));
  auto target = fs::canonical(assets, ec);
  if (ec) return fail(path_not_allowed_message(assets));
  auto relative = target.lexically_relative(folder);
  // Both paths are resolved by now: from /a/doc, a link to /a/doc/img gives "img" and passes, one
  // to /a/pics gives "../pics" and is refused.
  if (relative.empty() || *relative.begin() == "..") return fail(path_not_allowed_message(assets));
  return ok_status();
}

// Whoever receives this must close fd; destroying the struct does not.
struct CreatedFile {
  std::string name;
  std::string path;
  int fd = -1;
};

Result<CreatedFile> create_unique(const std::string& folder, const std::string& slug, const std::string& ext) {
  for (int attempt = 1; attempt <= kMaxAssetNameAttempts; ++attempt) {
    std::string name = attempt == 1 ? slug + "." + ext : slug + "-" + std::to_string(attempt - 1) + "." + ext;
    std::string path = folder + "/" + name;
    // O_EXCL makes finding a free name and creating the file one step, so two saves at once cannot
    // get the same file. EEXIST leads to the next name: photo.png, photo-1.png, up to
    // photo-9998.png.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return CreatedFile{name, path, fd};
    if (errno != EEXIST) return failure_at(path, errno);
  }
  return fail(std::string(kTooManyAssetsMessage));
}

bool is_visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace

std::string_view file_stem(std::string_view name) {
  std::string_view component = final_component(name);
  auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return component;
  return component.substr(0, dot);
}

std::string slug_stem(std::string_view stem) {
  // The GLib calls below need valid UTF-8 to step from character to character.
  std::string valid = lossy_utf8(stem);
  std::string slug;
  for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // A typed "-" is always copied, while other characters add one only if none precedes: "my
    // photo (1)" gives "my-photo-1-", trimmed below to "my-photo-1", but "a - b" gives "a--b".
    if (c == '-' || c == '_' || keeps_in_slug(c)) {
      slug.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  auto first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "image";
  slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  slug = std::string(utf8_prefix(slug, kMaxSlugChars));
  return slug.empty() ? "image" : slug;
}

Result<std::string> write_asset(std::string_view doc_dir, std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxLocalImageBytes) return fail(std::string(kLocalImageTooLargeMessage));
  auto extension = path_extension(final_component(name));
  if (!extension || extension->empty() || !image_mime_for("x." + std::string(*extension)))
    return fail(std::string(kUnsupportedImageMessage));
  const std::string ext = ascii_lower(*extension);
  const std::string slug = slug_stem(file_stem(name));
  const std::string dir(doc_dir);
  const std::string assets = (dir.empty() || dir.back() != '/' ? dir + "/" : dir) + std::string(kAssetsFolderName);
  // Must come before create_directories and the open, which would both go through a link.
  if (auto inside = check_assets_inside(dir, assets); !inside) return inside.failure();
  std::error_code ec;
  fs::create_directories(assets, ec);
  if (ec) return fail(assets + ": " + system_reason(ec.value()));
  auto created = create_unique(assets, slug, ext);
  if (!created) return created.failure();
  int error = write_all(created->fd, bytes);
  // close can report a write error held back until then; an earlier error from write_all takes
  // precedence.
  if (::close(created->fd) != 0 && !error) error = errno;
  if (error) {
    // A half-written image would show as broken and take the name for good.
    ::unlink(created->path.c_str());
    return failure_at(created->path, error);
  }
  return std::string(kAssetsFolderName) + "/" + created->name;
}

std::optional<std::string> utf8_error_message(std::string_view s) {
  const auto invalid = [](std::size_t width, std::size_t at) {
    return "invalid utf-8 sequence of " + std::to_string(width) + " bytes from index " + std::to_string(at);
  };
  const auto incomplete = [](std::size_t at) { return "incomplete utf-8 byte sequence from index " + std::to_string(at); };
  const auto flaw = first_utf8_flaw(s);
  if (!flaw) return std::nullopt;
  return flaw->cut_short ? incomplete(flaw->at) : invalid(flaw->length, flaw->at);
}

// The raw value must be plain ASCII, with other characters percent-encoded: "caf%C3%A9" decodes to
// "café".
Result<std::string> read_asset_header(const std::map<std::string, std::string>& headers, std::string_view name) {
  auto it = headers.find(std::string(name));
  if (it == headers.end() || !is_visible_ascii_or_tab(it->second))
    return fail("missing header: " + std::string(name));
  std::string decoded = percent_decode(it->second);
  // Escapes can spell any bytes, such as "%FF", hence a check after decoding.
  if (auto error = utf8_error_message(decoded)) return fail(*error);
  return decoded;
}

Result<std::string> save_asset(const std::map<std::string, std::string>& headers, std::string_view body) {
  auto doc_dir = read_asset_header(headers, kDocDirHeader);
  if (!doc_dir) return doc_dir.failure();
  auto file_name = read_asset_header(headers, kFileNameHeader);
  if (!file_name) return file_name.failure();
  // write_asset does not run this check itself, so it has to happen before that call.
  if (auto guard = check_any_path(*doc_dir); !guard) return guard.failure();
  return write_asset(*doc_dir, *file_name, body);
}

Result<std::string> import_asset(std::string_view src, std::string_view doc_dir) {
  if (!image_mime_for(src)) return fail(std::string(kUnsupportedImageMessage));
  if (auto guard = check_image_path(src); !guard) return guard.failure();
  if (auto guard = check_any_path(doc_dir); !guard) return guard.failure();
  const std::string source(src);
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return failure_at(src, errno);
  // Refuses by size before anything is read; write_asset checks again on the bytes actually read.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxLocalImageBytes)
    return fail(std::string(kLocalImageTooLargeMessage));
  std::error_code ec_src, ec_dir;
  auto canonical_src = fs::canonical(source, ec_src);
  auto canonical_dir = fs::canonical(std::string(doc_dir), ec_dir);
  // If either path cannot be resolved, the image is copied as if it lay outside.
  if (!ec_src && !ec_dir) {
    auto relative = canonical_src.lexically_relative(canonical_dir);
    // With /a/doc as the folder, /a/doc/img/x.png answers "img/x.png" and nothing is written;
    // /a/pics/x.png gives a path starting with ".." and is copied.
    if (!relative.empty() && *relative.begin() != ".." && relative != ".") return relative.generic_string();
  }
  auto bytes = read_image_file(src);
  if (!bytes) return bytes.failure();
  return write_asset(doc_dir, std::string(final_component(src)), *bytes);
}

}  // namespace vaxel
