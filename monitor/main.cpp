// Sirelo: the debug log monitor. "--headless" runs the engine without any window.
#include <cstdio>

#include "monitor/headless.h"
#include "tools/cli/cli.h"
#ifdef SIRELO_WITH_UI
#include "monitor/ui/run_windowed.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: Sirelo [--headless]\n"
    "  --headless  capture without windows; print every kept line to standard output\n";

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    cli::Parser parser("Sirelo", kUsage);
    parser.Flag("--headless", &headless);
    if (const auto rc = parser.Parse(argc, argv)) return *rc;
#ifdef SIRELO_WITH_UI
    if (!headless) return RunWindowed(argc, argv);
#endif
    (void)headless;
    return RunHeadless(stdout);
}
