#include "app/run.h"

namespace vaxel {

int run(int, char**) { return 0; }

}  // namespace vaxel
