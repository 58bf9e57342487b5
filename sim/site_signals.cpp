/*
 * Blocks SIGINT and SIGTERM on construction so that they stay pending instead of ending the
 * process, and lets the caller take them synchronously: WaitForStop takes one with sigwait or
 * sigtimedwait, and Fd creates a signalfd on first use for poll(). The destructor closes that
 * descriptor, takes any stop signal still pending and only then restores the saved mask.
 */
#include "sim/site_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace sim {
namespace {

// The same two-signal set is used for blocking, the signalfd and every wait, so they always agree.
sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_oldMask);
}

StopSignals::~StopSignals() {
    if (m_fd >= 0) close(m_fd);
    // A stop request seen through Fd() is still pending: take it, or unblocking would kill us.
    const sigset_t set = StopSet();
    const timespec now{0, 0};
    // A zero timeout makes sigtimedwait only poll, so the loop takes every pending stop signal and
    // then ends on the first empty check.
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
}

int StopSignals::Fd() {
    if (m_fd < 0) {
        const sigset_t set = StopSet();
        // When signalfd fails, m_fd stays -1 and the next call tries again.
        m_fd = signalfd(-1, &set, SFD_CLOEXEC);
    }
    return m_fd;
}

bool StopSignals::WaitForStop(std::chrono::milliseconds timeout) {
    const sigset_t set = StopSet();
    if (timeout.count() < 0) {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Splits the remaining nanoseconds into a timespec, e.g. 1 500 000 000 left gives {1,
        // 500000000}.
        timespec ts{static_cast<time_t>(left.count() / 1000000000),
                    static_cast<long>(left.count() % 1000000000)};
        const int sig = sigtimedwait(&set, nullptr, &ts);
        if (sig > 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal; wait for the rest of the time
    }
}

}  // namespace sim
