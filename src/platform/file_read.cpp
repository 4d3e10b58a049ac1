/*
 * Reads a file into memory in one shared routine; two thin entry points choose whether a system
 * failure names the path. The type and size checks use fstat on the open descriptor, so they
 * concern the same file as the reads even if the path is replaced meanwhile. The reported size
 * only gives an early refusal and the first buffer; the loop counts the real bytes against the
 * limit.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"

namespace vaxel {
namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Naming { WithPath, ReasonOnly };

Result<std::string> read_capped(std::string_view path, std::uint64_t max_bytes, std::string_view too_large_message,
                                Naming naming) {
  auto reason_failure = [naming, path](std::string_view reason) {
    if (naming == Naming::ReasonOnly) return fail(std::string(reason));
    return fail(std::string(path) + ": " + std::string(reason));
  };
  Fd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) return reason_failure(system_reason(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return reason_failure(system_reason(errno));
  if (S_ISDIR(st.st_mode)) return reason_failure(system_reason(EISDIR));
  if (!S_ISREG(st.st_mode)) return reason_failure(kNotARegularFileReason);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(std::string(too_large_message));

  const std::uint64_t cap = max_bytes + 1;
  // The spare byte lets a file of unchanged size reach its end without growing the buffer: 4 bytes
  // get a buffer of 5, and the second read returns 0.
  std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(st.st_size) + 1)),
                   '\0');
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == data.size())
      data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, data.size() * 2 + 4096)));
    ssize_t n = ::read(file.fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reason_failure(system_reason(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Catches a file that grew after fstat: with a limit of 10, reading stops at 11 bytes and fails
  // here.
  if (filled > max_bytes) return fail(std::string(too_large_message));
  data.resize(filled);
  return data;
}

}  // namespace

Result<std::string> read_regular_file(std::string_view path, std::uint64_t max_bytes,
                                      std::string_view too_large_message) {
  return read_capped(path, max_bytes, too_large_message, Naming::WithPath);
}

Result<std::string> read_regular_file_reason_only(std::string_view path, std::uint64_t max_bytes,
                                                  std::string_view too_large_message) {
  return read_capped(path, max_bytes, too_large_message, Naming::ReasonOnly);
}

}  // namespace vaxel
