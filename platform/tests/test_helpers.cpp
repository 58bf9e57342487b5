/*
 * Gives tests a throwaway folder, a debug-channel collector, ways to run programs, and path and
 * file helpers. ChannelReader's thread copies each message into a locked list and wakes WaitFor
 * callers through a condition variable. RunProgram forks with three pipes and serves stdin, stdout
 * and stderr from one poll loop until both outputs end, then reaps the child. ChildProcess keeps
 * only the child's stdout, splits it into lines for ReadLine, and reaps once, caching the status.
 */
#include "platform/tests/test_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace testutil {

// mkdtemp fills in the Xs in place; if it fails, m_path stays empty, which the destructor treats
// as nothing to remove.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vemora-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

ChannelReader::ChannelReader() {
    m_opened = m_reader.Open();
    // The thread starts only when the reader opened, so in any other case there is nothing to
    // join.
    if (m_opened) m_thread = std::thread([this] { Run(); });
}

ChannelReader::~ChannelReader() {
    // Stop is raised and the thread joined before Close, so Run never touches a closed reader.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_reader.Close();
}

void ChannelReader::Run() {
    char buf[platform::dbwin::kBufferSize];
    for (;;) {
        // The buffer is announced ready only after the previous text was copied out, so a new
        // message cannot overwrite one still being read.
        m_reader.SignalBufferReady();
        if (m_reader.WaitData(m_stop) != platform::dbwin::Reader::Wait::data) return;
        std::size_t n = m_reader.CopyText(buf, sizeof buf);
        Line line{m_reader.Pid(), std::string(buf, n)};
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_cv.notify_all();
    }
}

std::vector<Line> ChannelReader::WaitFor(std::size_t n, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups; on time-out every line so far is returned,
    // possibly fewer than n. Lines are never cleared, so n counts from construction.
    m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_lines.size() >= n; });
    return m_lines;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    RunResult r;
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) return r;
    std::vector<char*> args;  // prepared before fork, as in ChildProcess
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child closes its copies of every pipe end; a kept in[1] would stop its own stdin
        // from ever reaching end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::execv(args[0], args.data());
        // 127 reports a failed execv; _exit skips the atexit handlers and the stdio buffers that
        // fork copied from the parent.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    std::size_t written = 0;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // Only stdout and stderr count: the loop ends when both reach end of file, even if input is
    // left unwritten.
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (::poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, n);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += n;
            // Example: with 10000 bytes, a first write of 6000 sets written to 6000, the next
            // write sends the rest from that offset, and the pipe is then closed so the child sees
            // end of file.
            if (n < 0 || written == input.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) ::close(fds[2].fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // Everything the child needs is prepared before fork: between fork and exec the child
    // only makes system calls (another thread may hold the allocator's lock at the fork).
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    // Both ends are close-on-exec; dup2 onto descriptor 1 clears that flag for the copy, so the
    // child keeps only stdout. If pipe2 fails, m_pid stays -1 and Wait returns -1.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    m_out = out[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_out >= 0) ::close(m_out);
}

// The deadline is fixed once, so all polls share one time-out; a whole buffered line is returned
// before any read, and text after the last line feed is never returned. Example: pending "ab\ncd"
// gives "ab" and keeps "cd".
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || m_out < 0) return false;
        pollfd pfd{m_out, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_pending.append(buf, n);
    }
}

void ChildProcess::Signal(int sig) {
    // No signal goes out after reaping, since the pid number may by then belong to another
    // process.
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return -1;
    if (!m_reaped) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_status;
}

std::string BinPath(const std::string& name) {
    const char* bin = std::getenv("VEMORA_BIN");
    // A non-empty VEMORA_BIN wins, so "/opt/b" and "tool" give "/opt/b/tool"; otherwise the module
    // folder is joined without an added separator.
    if (bin && *bin) return std::string(bin) + "/" + name;
    return platform::GetModuleDir() + "../bin/" + name;
}

std::string TestBinPath(const std::string& name) {
    return platform::GetModuleDir() + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace testutil
