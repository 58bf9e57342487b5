// Placeholder until the camera subcommand lands.
#include <cstdio>

#include "sim/subcommands.h"

namespace sim {

int RunCamera(int, char**) {
    std::fputs("vemora-sim: 'camera' is not available in this build\n", stderr);
    return 2;
}

}  // namespace sim
