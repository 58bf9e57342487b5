// vemora-sim cloud: the simulated cloud weighing service.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>

#include "sim/cloud_server.h"
#include "sim/subcommands.h"
#include "tools/cli/cli.h"

namespace sim {

namespace {

// The usage text handed to the option parser.
constexpr const char* kUsage =
    "usage: vemora-sim cloud [--port N] --site FILE [--orders DIR] "
    "[--ready always|never|after:N] [--fault MODE]\n";

}  // namespace

// Parses the options and starts the server, then blocks until SIGINT or SIGTERM, stops the server
// and returns 0. Returns the parser's code on bad arguments, and 1 when Start fails.
int RunCloud(int argc, char** argv) {
    CloudOptions options;
    cli::Parser args("vemora-sim cloud", kUsage);
    args.Int("--port", 0, 65535, &options.port);
    args.String("--site", &options.siteFile);
    args.String("--orders", &options.ordersDir);
    args.String("--ready", &options.ready);
    args.String("--fault", &options.fault);
    // Parse gives a code when the program should exit at once.
    if (const std::optional<int> rc = args.Parse(argc, argv)) return *rc;
    if (options.siteFile.empty()) return args.Fail("--site is required");

    // SIGINT and SIGTERM are taken by sigwait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask, so blocking here, before CloudServer starts its thread,
    // keeps both signals pending for sigwait instead of letting them end the process or reach the
    // server thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CloudServer server(options);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "vemora-sim cloud: %s\n", error.c_str());
        return 1;
    }
    // Flushing makes the port, which the system picks when --port is 0, visible at once to a
    // process reading the pipe.
    std::printf("cloud listening on 127.0.0.1:%d\n", server.Port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}

}  // namespace sim
