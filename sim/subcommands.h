#pragma once
// The subcommands of vemora-sim. Each takes the arguments after its own name and returns the
// process exit status; each runs until SIGINT or SIGTERM.

namespace sim {

int RunCloud(int argc, char** argv);
int RunIndicator(int argc, char** argv);
int RunCamera(int argc, char** argv);
int RunSite(int argc, char** argv);

}  // namespace sim
