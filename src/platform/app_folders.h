#pragma once
// The program's own folders, resolved afresh on each use. Nothing is created here:
// whoever writes into a folder creates it.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kUnknownPathMessage = "unknown path";

Result<std::string> config_folder();      // $XDG_CONFIG_HOME/<identifier>
Result<std::string> data_folder();        // $XDG_DATA_HOME/<identifier>
Result<std::string> local_data_folder();  // same as the data folder on Linux
Result<std::string> resource_folder();    // the folder of the executable
std::string temp_folder();
Result<std::string> resolve_resource(std::string_view relative);

}  // namespace vaxel
