#pragma once
// Handing a folder, file or URL to the desktop: the file manager or the default
// application. Never through a shell.
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

// Shows the folder in the user's file manager: the desktop's FileManager1 D-Bus
// service, else the default application for the folder's file:// URI. The
// failure carries the reason only; callers add the path.
Status open_folder_in_file_manager(std::string_view folder);

// Opens an absolute path (starting with "/") or a URI with its default application.
// The failure carries the reason only.
Status open_with_default_app(std::string_view path_or_uri);

}  // namespace vaxel
