#pragma once
// Where request variables come from outside the document: the user's
// environments file, `.env` files above the document, and the program's own
// environment. Only names starting with "VAXEL_" can be read from the last two,
// so a document cannot pull arbitrary secrets out of the machine.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kReadableVariablePrefix = "VAXEL_";
inline constexpr std::string_view kEnvironmentsFileName = "http-env.json";
inline constexpr int kDotenvFoldersSearched = 6;  // the folder itself and five parents

// The text of "http-env.json" in the configuration folder, "{}" when there is none.
Result<std::string> http_env();
Result<std::string> http_env_in(std::string_view config_folder);

Result<std::string> http_process_env(std::string_view name);

// The value of `name` in the nearest `.env` from `folder` upwards.
Result<std::string> http_dotenv(std::string_view folder, std::string_view name);

// The value of `name` in the text of one `.env` file, if a line sets it.
std::optional<std::string> dotenv_lookup(std::string_view text, std::string_view name);

// The folder above, taken lexically; nothing for the root or a bare name.
std::optional<std::string> lexical_parent(std::string_view folder);

}  // namespace vaxel
