#pragma once
// The recovery session: one JSON text the page writes while any pane holds
// unsaved changes. The native side stores it verbatim and never parses it.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kSessionFileName = "session.json";
inline constexpr std::string_view kSessionTempFileName = "session.json.tmp";

// Writes `json` as folder/session.json through a synced temporary file and a
// rename, so a crash leaves the old text or the new one, never a mix.
Status save_session(std::string_view folder, std::string_view json);

// The stored text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> load_session(std::string_view folder);

// Removes session.json; a missing file is no failure.
Status clear_session(std::string_view folder);

}  // namespace vaxel
