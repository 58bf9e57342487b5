// vemora-sim: a simulated weighbridge site on this machine.
#include <optional>
#include <string>

#include "sim/subcommands.h"
#include "tools/cli/cli.h"

namespace {

constexpr const char* kUsage =
    "usage: vemora-sim cloud [--port N] --site FILE [--orders DIR] [--ready always|never|after:N]\n"
    "       vemora-sim indicator --model YH_A9|KL_D2008 --link PATH [--weight N | --script FILE | "
    "--trucks] [--period MS]\n"
    "       vemora-sim camera --port N [--user U --password P] [--auth basic|digest] [--name TEXT] "
    "[--fault refuse|broken|stall]\n"
    "       vemora-sim site --site FILE [options]\n"
    "`vemora-sim PART --help` describes a part's options.\n";

}  // namespace

// Dispatches to the part named by the first positional argument, handing it the arguments from
// that name on.
int main(int argc, char** argv) {
    cli::Parser args("vemora-sim", kUsage);
    // Parsing stops at the part's name, so the part's own options reach its Run function
    // untouched.
    args.StopAtFirstPositional();
    if (const std::optional<int> rc = args.Parse(argc, argv)) return *rc;
    if (args.Positionals().empty()) return args.Fail("give the part to run");
    // The part sees its own name as argv[0].
    const int partArgc = static_cast<int>(args.Positionals().size());
    // The positionals are taken as the tail of argv. For "vemora-sim indicator --model YH_A9",
    // argc is 4 with 3 positionals, so the part's argv starts at argv[1].
    char** partArgv = argv + (argc - partArgc);
    const std::string part = partArgv[0];
    if (part == "cloud") return sim::RunCloud(partArgc, partArgv);
    if (part == "indicator") return sim::RunIndicator(partArgc, partArgv);
    if (part == "camera") return sim::RunCamera(partArgc, partArgv);
    if (part == "site") return sim::RunSite(partArgc, partArgv);
    return args.Fail("unknown part " + part);
}
