/*
 * Joins path text without touching the disk, and resolves links through realpath, which needs the
 * path to exist.
 */
#include "platform/file_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vaxel {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> canonical_path(std::string_view path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(std::string(path).c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace vaxel
