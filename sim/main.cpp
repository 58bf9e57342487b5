// vemora-sim: a simulated weighbridge site on this machine.
#include <cstdio>
#include <cstring>

#include "sim/subcommands.h"

namespace {

int Usage() {
    std::fputs(
        "usage: vemora-sim cloud [--port N] --site FILE [--orders DIR] [--ready always|never|after:N]\n"
        "       vemora-sim indicator --model YH_A9|KL_D2008 --link PATH [--weight N | --script FILE | --trucks] [--period MS]\n"
        "       vemora-sim camera --port N [--user U --password P] [--auth basic|digest] [--name TEXT] [--fault refuse|broken|stall]\n"
        "       vemora-sim site --site FILE [options]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "cloud") == 0) return sim::RunCloud(argc - 1, argv + 1);
    if (std::strcmp(cmd, "indicator") == 0) return sim::RunIndicator(argc - 1, argv + 1);
    if (std::strcmp(cmd, "camera") == 0) return sim::RunCamera(argc - 1, argv + 1);
    if (std::strcmp(cmd, "site") == 0) return sim::RunSite(argc - 1, argv + 1);
    return Usage();
}
