// Sirelo: the debug log monitor. "--headless" runs the engine without any window; files named
// on the command line open as stored logs beside the capture window.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/headless.h"
#include "monitor/syslog_message.h"
#include "platform/std_fds.h"
#include "tools/cli/cli.h"
#ifdef SIRELO_WITH_UI
#include "monitor/ui/run_windowed.h"
#endif

namespace {

// Handed to the parser as the help and usage text; it must list every flag and value registered in
// main.
constexpr const char* kUsage =
    "usage: Sirelo [FILE...]\n"
    "       Sirelo --headless [--syslog HOST:PORT]\n"
    "  FILE        a stored day file or roll file to open read-only beside the capture\n"
    "  --headless  capture without windows; print every kept line to standard output\n"
    "  --syslog HOST:PORT  with --headless: forward every kept line to this syslog\n"
    "              collector (RFC 5424 over TCP) instead of the one in Sirelo.ini\n";

}  // namespace

int main(int argc, char** argv) {
    platform::OpenClosedStandardFds();
    bool headless = false;
    std::string syslog;
    cli::Parser parser("Sirelo", kUsage);
    parser.Flag("--headless", &headless);
    // The address is checked when the value is parsed, but only the text is kept; the parsed host
    // and port are thrown away. A non-empty return is the parser's error message, an empty string
    // means accepted.
    parser.Value("--syslog", [&syslog](const std::string& value) {
        std::string host;
        std::uint16_t port = 0;
        if (!syslog5424::ParseAddress(value, host, port)) return "bad collector address " + value;
        syslog = value;
        return std::string();
    });
    parser.AllowPositionals();
    // A value from Parse means the program ends here (help or a bad argument) with that value as
    // the exit status.
    if (const auto rc = parser.Parse(argc, argv)) return *rc;
    // Flag combinations are checked only after the whole command line is parsed, since the flags
    // may come in any order.
    if (!syslog.empty() && !headless) return parser.Fail("--syslog goes with --headless");
    if (headless && !parser.Positionals().empty())
        return parser.Fail("files open only in the windows, not with --headless");
#ifdef SIRELO_WITH_UI
    if (!headless) return RunWindowed(argc, argv, parser.Positionals());
#else
    if (!parser.Positionals().empty()) return parser.Fail("this build has no windows");
#endif
    (void)headless;
    // In a build without windows, a plain "Sirelo" with no files also gets here and runs headless
    // on standard output.
    return RunHeadless(stdout, syslog);
}
