// Placeholder until the indicator subcommand lands.
#include <cstdio>

#include "sim/subcommands.h"

namespace sim {

int RunIndicator(int, char**) {
    std::fputs("vemora-sim: 'indicator' is not available in this build\n", stderr);
    return 2;
}

}  // namespace sim
