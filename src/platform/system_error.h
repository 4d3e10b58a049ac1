#pragma once
// The system's own description of an errno value, for "{path}: {reason}" messages.
#include <string>
#include <system_error>

namespace vaxel {

inline std::string system_reason(int error_number) {
  return std::generic_category().message(error_number);
}

}  // namespace vaxel
