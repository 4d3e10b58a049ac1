/*
 * Completes a chosen save path from its filter, leaving empty paths and folder paths alone.
 */
#include "app/implied_extension.h"

#include "files/path_guard.h"

namespace vaxel {

std::string with_implied_extension(std::string_view path, const std::vector<std::string>& filter_extensions) {
  std::string out(path);
  if (filter_extensions.empty() || out.empty() || out.back() == '/') return out;
  for (const auto& ext : filter_extensions) {
    if (has_extension_in(path, {std::string_view(ext)})) return out;
  }
  // A trailing dot is reused: "notes." becomes "notes.md".
  if (out.back() != '.') out += '.';
  out += filter_extensions.front();
  return out;
}

}  // namespace vaxel
