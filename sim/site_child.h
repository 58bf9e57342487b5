#pragma once
// A child process whose standard output is read line by line: the site runs its parts as
// children, and tests run vemora-sim the same way.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Owns one child process. The destructor ends it (SIGTERM, then SIGKILL after a grace
// period) and reaps it. The child also gets SIGTERM when the thread that started it ends,
// so no child outlives a crashed owner.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args (argv[0] is program); stdout goes to a pipe read by ReadLine,
    // stderr is inherited. False when the program cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args);

    // The next line of the child's output without its line end, waiting at most timeout;
    // empty when the time passed or the child closed its output first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    // Sends SIGTERM and waits at most grace for the exit, then SIGKILL. Returns the exit
    // status as waitpid reports it, or -1 when nothing was running.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

    // Waits at most timeout for the child to end by itself; its wait status or empty.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    // The read end of the child's output, for poll(); -1 once the child closed it.
    int OutputFd() const { return m_output; }

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
};

// The directory that holds the vemora-sim executable: $VEMORA_BIN when set, else the
// directory of the running executable (or its sibling "bin" folder when vemora-sim is there).
std::string SimBinDir();

}  // namespace sim
