#pragma once
// Full-text search over the Markdown files of a folder tree: a plain substring
// test per line, bounded in files, file size, depth and hits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/result.h"

namespace vaxel {

inline constexpr size_t kMaxQueryLength = 200;       // Unicode scalar values
inline constexpr size_t kMaxHitTextLength = 200;     // Unicode scalar values
inline constexpr std::string_view kInvalidSearchText = "Invalid search text";
inline constexpr std::string_view kNotAFolder = ": not a folder";

struct SearchLimits {
  int max_depth = 16;                           // folders this far below the root are searched
  size_t max_files = 20'000;                    // Markdown files examined
  std::uint64_t max_file_bytes = 2 * 1024 * 1024;  // larger files are skipped
  size_t max_hits = 500;
};

struct SearchHit {
  std::string path;
  std::string name;
  std::uint64_t line = 0;  // from 1
  std::string text;
  bool operator==(const SearchHit&) const = default;
};
void to_json(Json& j, const SearchHit& h);

struct SearchResult {
  std::vector<SearchHit> hits;  // in walk order
  bool truncated = false;       // a limit ended the walk early
};
void to_json(Json& j, const SearchResult& r);

// The command: checks the root and the query, then walks.
Result<SearchResult> search_folder(std::string_view root, std::string_view query,
                                   bool case_sensitive);

// The walk itself, depth-first pre-order: a folder's files, then each subfolder
// completely, entries in lower-cased name order. Hidden names and symbolic links
// are skipped; unreadable folders and files contribute nothing.
SearchResult search_markdown_files(std::string_view root, std::string_view query,
                                   bool case_sensitive, const SearchLimits& limits = {});

}  // namespace vaxel
