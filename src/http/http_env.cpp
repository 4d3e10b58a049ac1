/*
 * Looks up request variables in a JSON file of the configuration folder, in the process
 * environment and in .env files from a folder upwards. The JSON file is handed back as whole text,
 * while the other two answer for one name and refuse it first if it lacks the readable prefix.
 * Files go through one bounded reader that reports an errno value instead of throwing. The .env
 * search alternates between reading a folder's file, scanning its lines and stepping to the parent
 * until a value turns up.
 */
#include "http/http_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "platform/app_folders.h"
#include "platform/system_error.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::size_t kMaxEnvFileBytes = 50u << 20;

struct FileText {
  std::string text;
  // Must be checked before text is used: after a failed read or EFBIG, text still holds the part
  // read so far.
  int error = 0;  // errno of the failure, 0 when read
};

// Reads only a regular file, without blocking on open and up to a bound: a FIFO
// or a device named .env in some parent folder must not freeze the window.
FileText read_file(const std::string& path) {
  FileText out;
  // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that the
  // type check below can refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st starts zeroed, so a failed fstat is not taken for a directory and is reported as EINVAL.
    out.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return out;
  }
  char buffer[65536];
  while (true) {
    // Tested before each read: a file of exactly 52,428,800 bytes still passes, and a larger one
    // is given up after at most one buffer past the bound.
    if (out.text.size() > kMaxEnvFileBytes) {
      out.error = EFBIG;
      break;
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      break;
    }
    if (n == 0) break;
    out.text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool has_readable_prefix(std::string_view name) { return name.starts_with(kReadableVariablePrefix); }

// Removes one pair of equal quotes. A lone quote or a mixed pair such as "a' stays as it is.
std::string_view strip_matching_quotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

Result<std::string> http_env_in(std::string_view config_folder) {
  std::string path = join_path(config_folder, kEnvironmentsFileName);
  FileText file = read_file(path);
  // A missing file counts as an empty set of variables; other failures are reported with the path.
  if (file.error == ENOENT) return std::string("{}");
  if (file.error) return fail(path + ": " + system_reason(file.error));
  if (!is_valid_utf8(file.text)) return fail(path + ": " + std::string(kNotUtf8));
  return std::move(file.text);
}

Result<std::string> http_env() {
  auto folder = config_folder();
  if (!folder) return folder.failure();
  return http_env_in(*folder);
}

Result<std::string> http_process_env(std::string_view name) {
  if (!has_readable_prefix(name))
    return fail("only variables starting with " + std::string(kReadableVariablePrefix) + " can be read");
  const char* value = std::getenv(std::string(name).c_str());
  // A variable that is unset and one that is not UTF-8 give the same message.
  if (!value || !is_valid_utf8(value)) return fail("environment variable " + std::string(name) + " is not set");
  return std::string(value);
}

// The first line that sets the name wins. For example, export VAXEL_A = "x=y" gives x=y: the split
// is at the first equals sign, then spaces and the outer quotes go.
std::optional<std::string> dotenv_lookup(std::string_view text, std::string_view name) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
    // One past the end stops the loop after a last line that has no newline.
    start = end == text.npos ? text.size() + 1 : end + 1;
    if (end != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode_space(line);
    if (line.starts_with("export ")) line.remove_prefix(7);
    size_t eq = line.find('=');
    if (eq == line.npos) continue;
    if (trim_unicode_space(line.substr(0, eq)) != name) continue;
    return std::string(strip_matching_quotes(trim_unicode_space(line.substr(eq + 1))));
  }
  return std::nullopt;
}

// Works on the text alone, without resolving links or dots: /a/b/ gives /a, /a gives /, and /
// gives nothing, which ends the upward search.
std::optional<std::string> lexical_parent(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return std::nullopt;
  size_t slash = folder.rfind('/');
  if (slash == folder.npos) return std::nullopt;
  std::string_view parent = folder.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

Result<std::string> http_dotenv(std::string_view folder, std::string_view name) {
  if (!has_readable_prefix(name))
    return fail("only keys starting with " + std::string(kReadableVariablePrefix) + " can be read");
  if (!folder.starts_with('/')) return fail("save the document first: .env is looked up next to it");
  if (!check_any_path(folder).ok()) return fail(path_not_allowed_message(folder));
  std::optional<std::string> current{std::string(folder)};
  for (int i = 0; i < kDotenvFoldersSearched && current; ++i) {
    FileText file = read_file(join_path(*current, ".env"));
    // A .env that is absent, unreadable or not UTF-8 does not end the search; the parent folder is
    // tried next.
    if (!file.error && is_valid_utf8(file.text)) {
      // A key set to nothing counts as found and gives an empty string, so it hides a value
      // further up.
      if (auto value = dotenv_lookup(file.text, name)) return std::move(*value);
    }
    current = lexical_parent(*current);
  }
  return fail(std::string(name) + " not found in any .env from " + std::string(folder) + " upwards");
}

}  // namespace vaxel
