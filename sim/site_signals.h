#pragma once
// SIGINT/SIGTERM handling shared by the vemora-sim subcommands.

#include <signal.h>

#include <chrono>

namespace sim {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards, so
// that they can be taken with WaitForStop. Construct it first thing in a subcommand, before
// any thread exists. The destructor restores the previous mask.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until SIGINT or SIGTERM arrives (true) or timeout passes (false). A negative
    // timeout waits without limit.
    bool WaitForStop(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

    // A descriptor that becomes readable when SIGINT or SIGTERM arrives (a signalfd), for
    // waiting on signals and other descriptors at once with poll(). Owned by this object;
    // signals left pending are taken by the destructor.
    int Fd();

private:
    sigset_t m_oldMask;
    int m_fd = -1;
};

}  // namespace sim
