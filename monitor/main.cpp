// Sirelo: the debug log monitor. "--headless" runs the engine without any window.
#include <cstdio>
#include <cstring>

#include "monitor/headless.h"
#ifdef SIRELO_WITH_UI
#include "monitor/ui/run_windowed.h"
#endif

namespace {

void PrintUsage() {
    std::fputs(
        "usage: Sirelo [--headless]\n"
        "  --headless  capture without windows; print every kept line to standard output\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
    }
#ifdef SIRELO_WITH_UI
    if (!headless) return RunWindowed(argc, argv);
#endif
    (void)headless;
    return RunHeadless(stdout);
}
