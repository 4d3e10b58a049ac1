#pragma once
// Writing bytes to a file descriptor or a whole file, retrying short and
// interrupted writes.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// Writes all of `data`; answers 0 or the errno of the failed write.
int write_all(int fd, std::string_view data);

// Overwrites the open regular file `fd` with `data` from its start, cuts it to
// that size and syncs it. The whole size is reserved first, so a full disk or a
// size limit fails before the first old byte changes. Answers 0 or an errno.
int overwrite_reserved(int fd, std::string_view data);

// Creates or truncates `path` and writes `bytes`; failures read "{path}: {reason}".
Status write_whole_file(const std::string& path, std::string_view bytes, int extra_open_flags = 0,
                        mode_t mode = 0666);

}  // namespace vaxel
