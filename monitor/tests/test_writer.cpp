// A writer process for the capture tests:
//   monitor_test_writer COUNT TEXT   writes TEXT COUNT times (COUNT 0: until SIGTERM) into the
//                                    debug channel and prints how many lines were handed to a
//                                    reader and the longest time one line took, in ms
//   monitor_test_writer COUNT TEXT numbered
//                                    the same with " <n>" (n = 0, 1, ...) after each TEXT
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dbwin.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool numbered = argc == 4 && std::strcmp(argv[3], "numbered") == 0;
    if (argc != 3 && !numbered) {
        std::fputs("usage: monitor_test_writer COUNT TEXT [numbered]\n", stderr);
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    ::sigaction(SIGTERM, &sa, nullptr);
    // A writer that runs until told must not outlive the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;
    const long count = std::atol(argv[1]);
    const char* text = argv[2];
    const auto pid = static_cast<std::uint32_t>(::getpid());
    long handed = 0;
    long long longest = 0;
    char line[4096];
    for (long i = 0; (count == 0 || i < count) && !g_stop; ++i) {
        const int n = numbered ? std::snprintf(line, sizeof line, "%s %ld", text, i)
                               : std::snprintf(line, sizeof line, "%s", text);
        const std::size_t len = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof line - 1);
        const auto start = std::chrono::steady_clock::now();
        if (platform::dbwin::WriteLine(pid, line, len)) ++handed;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        if (ms > longest) longest = ms;
    }
    std::printf("%ld %lld\n", handed, longest);
    return 0;
}
