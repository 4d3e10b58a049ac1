#pragma once

namespace vaxel {

// Builds the application and runs the event loop; answers the process's exit status.
int run(int argc, char** argv);

}  // namespace vaxel
