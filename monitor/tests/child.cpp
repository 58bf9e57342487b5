/*
 * Runs a program as a child process with its stdout and stderr on pipes, then collects its output
 * and exit status. The constructor spawns with posix_spawn, using the parent's environment with
 * extraEnv overriding entries of the same name. A failed spawn sets m_pid to -1, and then Signal,
 * Wait and TryWait act on nothing. Wait and TryWait reap the child once and cache the status, and
 * the destructor kills and reaps a child still unreaped.
 */
#include "monitor/tests/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

extern char** environ;

namespace montest {

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv) {
    int out[2], err[2];
    // The pipes are close-on-exec so the parent's ends do not leak into the child; dup2 clears
    // that flag on the copies placed at fds 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // extraEnv replaces variables of the same name.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "PATH=" replaces only PATH and not PATHX.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        // rfind(name, 0) == 0 is a prefix test.
        for (const auto& x : extraEnv) replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& e : extraEnv) envStore.push_back(e);
    std::vector<char*> envp;
    // envStore is not changed after this point, so these data() pointers stay valid through the
    // spawn.
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&m_pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

Child::~Child() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        // Reaping after SIGKILL leaves no zombie behind.
        Wait();
    }
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_errFd >= 0) ::close(m_errFd);
}

void Child::Signal(int sig) {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
}

namespace {

std::string ReadToEnd(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            s.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return s;
        }
    }
}

}  // namespace

std::string Child::ReadAllOutput() {
    // This blocks until the child closes stdout. It appends to what PollOutput already gathered,
    // so the result is the whole output.
    m_out += ReadToEnd(m_outFd);
    return m_out;
}

const std::string& Child::PollOutput() {
    char buf[65536];
    for (;;) {
        pollfd p{m_outFd, POLLIN, 0};
        // A zero timeout never blocks. POLLHUP is accepted so the final read sees end of file and
        // the loop stops.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
        const ssize_t n = ::read(m_outFd, buf, sizeof buf);
        if (n <= 0) break;
        m_out.append(buf, static_cast<std::size_t>(n));
    }
    return m_out;
}

std::string Child::ReadAllError() {
    // stderr is not stored, so each call returns only what arrived since the previous one.
    return ReadToEnd(m_errFd);
}

int Child::Wait() {
    if (m_pid <= 0) return -1;
    if (!m_reaped) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        // A signal death maps to 128 plus the signal number, so SIGKILL gives 137.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_status;
}

bool Child::TryWait() {
    if (m_pid <= 0 || m_reaped) return true;
    int status = 0;
    // This returns false while the child still runs, and also when waitpid fails.
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_reaped = true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

std::string TestBinDir() {
    return platform::GetModuleDir();
}

}  // namespace montest
