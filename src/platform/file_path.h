#pragma once
// Path text as the file system sees it: joining a name onto a folder, and the
// canonical form with every link followed.
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// `folder` + "/" + `name`, without doubling a slash the folder already ends in.
std::string join_path(std::string_view folder, std::string_view name);

// The absolute path with every link, "." and ".." resolved, or nothing when some
// part of it cannot be resolved (errno says why).
std::optional<std::string> canonical_path(std::string_view path);

}  // namespace vaxel
