/*
 * Decides whether a path may be used, working on its components as text and then on the form it
 * takes once links are followed. The public checks differ mainly in the type test they hand to one
 * shared guard, which applies that test and the sensitive-name test to both forms. The folder
 * check stands apart and asks the file system directly.
 */
#include "files/path_guard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "files/image_types.h"
#include "files/utf8_text.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

constexpr std::string_view kPathNotAllowed = ": path not allowed";
constexpr std::string_view kNotAnExistingFolder = ": not an existing absolute folder";

// Compared with whole components, ASCII case ignored: "/home/u/.SSH/a.txt" matches, while
// "/home/u/my.ssh/a.txt" does not.
constexpr std::array<std::string_view, 9> kSensitiveNames{
    ".aws",     ".ssh",     ".kube",        ".local",         ".gnupg",
    ".config",  ".mozilla", ".thunderbird", ".password-store",
};

// The names between separators; "." components are dropped, ".." kept.
std::vector<std::string_view> components(std::string_view path) {
  // The views point into `path`, so the caller's text must outlive them. Repeated and trailing
  // slashes add nothing: "//a/./b/" gives "a" and "b".
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool is_symlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

using TypeTest = std::function<bool(std::string_view)>;

enum class Resolution {
  Resolved,    // `form` holds the path with every link followed
  Unresolved,  // neither the path nor its folder exists: nothing more to check
  Refused,     // a link whose target cannot be resolved
};

struct ResolvedForm {
  Resolution kind;
  std::string form;
};

// A file about to be created has no canonical form yet, so its folder is resolved instead and the
// last name is put back. With "/tmp/link/new.md", where link leads to /data, the form to check is
// "/data/new.md".
ResolvedForm resolve(std::string_view path) {
  std::string text(path);
  if (auto full = canonical_path(text)) return {Resolution::Resolved, std::move(*full)};
  // A link whose target cannot be resolved is never accepted: writing through it
  // would create its target wherever it points.
  if (is_symlink(text)) return {Resolution::Refused, {}};
  auto parts = components(path);
  if (parts.empty()) return {Resolution::Unresolved, {}};
  std::string parent = "/";
  // Stops before the last component: "/a/b/c.md" gives "/a/b", and "/c.md" leaves the root.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) parent += '/';
    parent += parts[i];
  }
  auto form = canonical_path(parent);
  if (!form) return {Resolution::Unresolved, {}};
  // A folder that resolves to the root already ends in a slash; adding another would give
  // "//c.md".
  if (form->back() != '/') *form += '/';
  if (parts.back() != "..") *form += parts.back();
  return {Resolution::Resolved, std::move(*form)};
}

// The path as sent is tested before anything is resolved, then the resolved form must pass the
// same tests: "/home/u/a.md" linking to "/home/u/.ssh/a.md" passes the first round and fails the
// second. Success does not mean that the file exists, since an Unresolved path is accepted too.
// The refusal names the path as sent, not the link's target.
Status guard(std::string_view path, const TypeTest& type_ok) {
  auto refuse = [&] { return Status(fail(path_not_allowed_message(path))); };
  // A NUL byte would make the system see a shorter path than the one checked.
  if (!is_absolute(path) || path.find('\0') != std::string_view::npos) return refuse();
  if (!type_ok(path) || is_sensitive_path(path)) return refuse();
  ResolvedForm resolved = resolve(path);
  if (resolved.kind == Resolution::Refused) return refuse();
  if (resolved.kind == Resolution::Resolved &&
      (!type_ok(resolved.form) || is_sensitive_path(resolved.form)))
    return refuse();
  return ok_status();
}

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  std::string_view name = parts.back();
  // The last dot counts, so "a.tar.gz" has the extension "gz". The view returned points into
  // `path`.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_extension_in(std::string_view path, ExtensionList extensions) {
  auto ext = path_extension(path);
  if (!ext) return false;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view e) { return ascii_iequals(*ext, e); });
}

bool has_extension_in(std::string_view path, std::initializer_list<std::string_view> extensions) {
  return has_extension_in(path, ExtensionList(extensions.begin(), extensions.size()));
}

bool is_markdown_file(std::string_view path) { return has_extension_in(path, kMarkdownExtensions); }

bool is_sensitive_path(std::string_view path) {
  for (std::string_view part : components(path)) {
    for (std::string_view name : kSensitiveNames) {
      if (ascii_iequals(part, name)) return true;
    }
  }
  return false;
}

std::string path_not_allowed_message(std::string_view path) {
  return std::string(path) + std::string(kPathNotAllowed);
}

std::string not_an_existing_folder_message(std::string_view path) {
  return std::string(path) + std::string(kNotAnExistingFolder);
}

Status check_file_path(std::string_view path, ExtensionList extensions) {
  // The guard calls this test for the resolved form as well, so with a list of Markdown types a
  // link "a.md" to "b.pdf" is refused.
  return guard(path, [&](std::string_view p) { return has_extension_in(p, extensions); });
}

Status check_file_path(std::string_view path, std::initializer_list<std::string_view> extensions) {
  return check_file_path(path, ExtensionList(extensions.begin(), extensions.size()));
}

Status check_any_path(std::string_view path) {
  return guard(path, [](std::string_view) { return true; });
}

Status check_image_path(std::string_view path) {
  return guard(path, [](std::string_view p) { return image_mime_for(p).has_value(); });
}

Status check_existing_absolute_folder(std::string_view path) {
  struct stat st;
  // The NUL test must come before stat, which reads the text only up to the first NUL and would
  // judge a shorter path. A missing path makes stat fail and is refused like a plain file.
  if (!is_absolute(path) || path.find('\0') != std::string_view::npos ||
      stat(std::string(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(not_an_existing_folder_message(path));
  return ok_status();
}

}  // namespace vaxel
