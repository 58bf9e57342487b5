// A writer process for the forwarding tests:
//   syslog_test_writer PREFIX COUNT   writes "PREFIX 1" ... "PREFIX COUNT" into the debug
//                                     channel, prints how many lines were handed to a reader,
//                                     then stays until SIGTERM (its name stays readable in /proc)
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dbwin.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: syslog_test_writer PREFIX COUNT\n", stderr);
        return 2;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;
    const long count = std::atol(argv[2]);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    long handed = 0;
    for (long i = 1; i <= count; ++i) {
        const std::string line = std::string(argv[1]) + " " + std::to_string(i);
        if (platform::dbwin::WriteLine(pid, line.data(), line.size())) ++handed;
    }
    std::printf("%ld\n", handed);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&term, &sig);
    return 0;
}
