#pragma once
// Images copied into a document's "assets" folder under safe, unique names.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::size_t kMaxSlugChars = 60;
inline constexpr int kMaxAssetNameAttempts = 9'999;
inline constexpr std::string_view kAssetsFolderName = "assets";
inline constexpr std::string_view kTooManyAssetsMessage = "too many files with the same name in assets/";
inline constexpr std::string_view kInvalidRequestBodyMessage = "invalid request body";
inline constexpr std::string_view kDocDirHeader = "x-doc-dir";
inline constexpr std::string_view kFileNameHeader = "x-file-name";

// The stem made safe for a file name: letters and digits of any script, "-" and
// "_" stay; every other run of characters becomes one "-"; no "-" at either end;
// at most 60 characters; "image" when nothing is left.
std::string slug_stem(std::string_view stem);

// The stem of a file name: its final component up to the last "." (the whole
// component when it has no "." or only a leading one).
std::string_view file_stem(std::string_view name);

// Writes `bytes` as a new file in docDir/assets named from `name` and answers
// "assets/{created name}". Never overwrites a file.
Result<std::string> write_asset(std::string_view doc_dir, std::string_view name, std::string_view bytes);

// The percent-decoded UTF-8 text of one request header.
Result<std::string> read_asset_header(const std::map<std::string, std::string>& headers, std::string_view name);

// The raw-body command: the image bytes, its folder and name in the two headers.
Result<std::string> save_asset(const std::map<std::string, std::string>& headers, std::string_view body);

// Copies an image file into docDir/assets, or answers its relative path when it
// already lies inside the document's folder.
Result<std::string> import_asset(std::string_view src, std::string_view doc_dir);

// The standard library's message for invalid UTF-8, or nothing when the bytes are valid.
std::optional<std::string> utf8_error_message(std::string_view bytes);

}  // namespace vaxel
