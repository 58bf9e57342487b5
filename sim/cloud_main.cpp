// vemora-sim cloud: the simulated cloud weighing service.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/cloud_server.h"
#include "sim/subcommands.h"

namespace sim {

namespace {

int CloudUsage(const char* why) {
    std::fprintf(stderr,
                 "vemora-sim cloud: %s\n"
                 "usage: vemora-sim cloud [--port N] --site FILE [--orders DIR] "
                 "[--ready always|never|after:N] [--fault MODE]\n",
                 why);
    return 2;
}

}  // namespace

int RunCloud(int argc, char** argv) {
    CloudOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return CloudUsage(("missing value for " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return CloudUsage("bad port");
            options.port = static_cast<int>(port);
        } else if (arg == "--site") {
            options.siteFile = value;
        } else if (arg == "--orders") {
            options.ordersDir = value;
        } else if (arg == "--ready") {
            options.ready = value;
        } else if (arg == "--fault") {
            options.fault = value;
        } else {
            return CloudUsage(("unknown option " + arg).c_str());
        }
    }
    if (options.siteFile.empty()) return CloudUsage("--site is required");

    // SIGINT and SIGTERM are taken by sigwait below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CloudServer server(options);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "vemora-sim cloud: %s\n", error.c_str());
        return 1;
    }
    std::printf("cloud listening on 127.0.0.1:%d\n", server.Port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}

}  // namespace sim
