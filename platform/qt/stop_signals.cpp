/*
 * Turns stop signals into a call from the event loop. The signal handler writes a byte into a pipe
 * held in a global. A notifier on the pipe's read end drains it, sets the requested flag and calls
 * onStop.
 */
#include "platform/qt/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace platform {

namespace {

int g_stopPipe[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int) {
    const char c = 1;
    (void)!::write(g_stopPipe[1], &c, 1);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
    // If the pipe cannot be made, no notifier is made and no handler is installed, so the signals
    // keep their default actions.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        // Draining every pending byte makes several quick signals one onStop call.
        while (::read(g_stopPipe[0], buf, sizeof buf) > 0) {
        }
        m_requested = true;
        if (m_onStop) m_onStop();
    });
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

StopSignals::~StopSignals() {
    for (int sig : kStopSignals) std::signal(sig, SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_stopPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace platform
