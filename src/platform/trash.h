#pragma once
// Moving a file to the user's trash (the freedesktop trash); never deletes outright.
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// Moves the file or folder at `path` to the trash. The failure carries the trash
// facility's description only; callers add the path.
Status move_to_trash(std::string_view path);

}  // namespace vaxel
