#pragma once
// StopSignals: SIGINT, SIGTERM and SIGHUP turned into a call on the thread that runs the Qt
// event loop, so that a program stopped by its session or a service manager still stops its
// threads in order.
//
// The signal handler only writes a byte into a pipe whose reading end the loop's thread
// watches; onStop then runs from the event loop, never inside the handler. Requested() stays
// true once a stop came, so a stop that arrives before the loop runs is not lost.
//
// Threads: construct and destroy on the loop's thread, with QCoreApplication alive.
// Lifetime: one at a time per process; the destructor puts the default actions back.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Requested() const { return m_requested; }

private:
    std::function<void()> m_onStop;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};

}  // namespace platform
