// Placeholder until the site subcommand lands.
#include <cstdio>

#include "sim/subcommands.h"

namespace sim {

int RunSite(int, char**) {
    std::fputs("vemora-sim: 'site' is not available in this build\n", stderr);
    return 2;
}

}  // namespace sim
