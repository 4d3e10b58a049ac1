#pragma once
// Starting a program the user chose (an editor) without waiting for it.
#include <string>
#include <vector>

#include "bridge/result.h"

namespace vaxel {

// Starts argv[0] (a path; no PATH search, no shell) with the given arguments in a
// session of its own, standard input from /dev/null, every inherited descriptor
// above standard error closed, and default signal handling. The child is reaped
// in the background. The failure carries the system's reason only.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace vaxel
