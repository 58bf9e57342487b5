#pragma once
// Child processes for tests: started with their standard output on a pipe, reaped by pid.

#include <sys/types.h>

#include <string>
#include <vector>

namespace montest {

class Child {
public:
    // Starts program with args; extraEnv entries ("NAME=value") are set in its environment.
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv = {});
    ~Child();  // kills (SIGKILL) and reaps a child still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // Sends sig to this child only.
    void Signal(int sig);
    // Reads standard output until end of file (the child closed it or ended).
    std::string ReadAllOutput();
    // Reads what has arrived on standard output so far without waiting; appends to m_out.
    const std::string& PollOutput();
    const std::string& Output() const { return m_out; }
    std::string ReadAllError();
    // Waits for the end; the exit status, or 128 + signal number.
    int Wait();
    // True (and reaped) when the child has ended; never waits.
    bool TryWait();

private:
    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    bool m_reaped = false;
    int m_status = -1;
    std::string m_out;
};

// The directory of the running test program, with a trailing "/".
std::string TestBinDir();

}  // namespace montest
