// Sirelo: the debug log monitor. "--headless" runs the engine without any window.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/headless.h"
#include "monitor/syslog_message.h"
#ifdef SIRELO_WITH_UI
#include "monitor/ui/run_windowed.h"
#endif

namespace {

void PrintUsage() {
    std::fputs(
        "usage: Sirelo [--headless [--syslog HOST:PORT]]\n"
        "  --headless  capture without windows; print every kept line to standard output\n"
        "  --syslog HOST:PORT  with --headless: forward every kept line to this syslog\n"
        "              collector (RFC 5424 over TCP) instead of the one in Sirelo.ini\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    std::string syslog;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--syslog") == 0) {
            std::string host;
            std::uint16_t port = 0;
            if (i + 1 >= argc || !syslog5424::ParseAddress(argv[i + 1], host, port)) {
                PrintUsage();
                return 2;
            }
            syslog = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
    }
    if (!syslog.empty() && !headless) {
        PrintUsage();
        return 2;
    }
#ifdef SIRELO_WITH_UI
    if (!headless) return RunWindowed(argc, argv);
#endif
    (void)headless;
    return RunHeadless(stdout, syslog);
}
