#pragma once
// Reading a whole file named by the page without trusting what it is: only a
// regular file is read, the open never blocks (a FIFO or a device named like an
// image must not freeze the window), and reading stops one byte past the limit
// whatever size the file claims.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kNotARegularFileReason = "not a regular file";

// The file's bytes. Failures: "{path}: {reason}" for a system error or anything
// that is not a regular file; `too_large_message` when it holds more than
// `max_bytes`.
Result<std::string> read_regular_file(std::string_view path, std::uint64_t max_bytes,
                                      std::string_view too_large_message);

// The same read for callers whose messages carry no path: a failure is the
// reason alone.
Result<std::string> read_regular_file_reason_only(std::string_view path, std::uint64_t max_bytes,
                                                  std::string_view too_large_message);

}  // namespace vaxel
