/*
 * Runs one program as a child with its standard output piped back. Start forks and execs with the
 * pipe as stdout, and ReadLine reads the pipe through a pending buffer. WaitForExit reaps the
 * child and closes the pipe, and Stop sends SIGTERM, then SIGKILL; the destructor calls Stop.
 * SimBinDir picks the folder that vemora-sim is launched from.
 */
#include "sim/site_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/line_reader.h"
#include "platform/paths.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    // One child per object: Start fails until the running one has been reaped.
    if (m_pid > 0) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    // argv is built before fork so the child allocates nothing before exec.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {  // only async-signal-safe calls from here to exec
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the death signal would never come, so the child
        // quits here instead.
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask and ignored dispositions survive exec, so without this reset the
        // SIGTERM from Stop could go unseen.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // dup2 leaves fd 1 without close-on-exec, so it survives exec while both original pipe
        // descriptors close.
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Closing the write end here lets ReadLine see end of file once the child closes its stdout.
    close(pipeFds[1]);
    m_pid = pid;
    m_output = pipeFds[0];
    m_pending.clear();
    return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    return platform::ReadLineWithin(&m_output, m_pending, timeout);
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    // A pidfd becomes readable when the child exits, so poll wakes at once; without one the loop
    // retries waitpid every 10 ms.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        // ECHILD means there is no child left to reap; that case returns -1 instead of a status.
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            const bool reaped = done == m_pid;
            if (pidfd >= 0) close(pidfd);
            m_pid = -1;
            if (m_output >= 0) close(m_output);
            m_output = -1;
            return reaped ? status : -1;
        }
        const int left = MillisLeft(deadline);
        if (left == 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, left);
        } else {
            usleep(static_cast<useconds_t>(std::min(left, 10)) * 1000);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return std::nullopt;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    if (auto status = WaitForExit(grace)) return *status;
    kill(m_pid, SIGKILL);
    if (auto status = WaitForExit(std::chrono::milliseconds(5000))) return *status;
    return -1;
}

std::string SimBinDir() {
    if (const char* bin = std::getenv("VEMORA_BIN"); bin != nullptr && bin[0] != '\0') {
        std::string dir = bin;
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    const std::string dir = platform::GetModuleDir();
    if (access((dir + "vemora-sim").c_str(), X_OK) != 0 &&
        access((dir + "../bin/vemora-sim").c_str(), X_OK) == 0) {
        return dir + "../bin/";  // a test binary run by hand from the build's tests folder
    }
    return dir;
}

}  // namespace sim
