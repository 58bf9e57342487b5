// Placeholder until the cloud subcommand lands.
#include <cstdio>

#include "sim/subcommands.h"

namespace sim {

int RunCloud(int, char**) {
    std::fputs("vemora-sim: 'cloud' is not available in this build\n", stderr);
    return 2;
}

}  // namespace sim
