/*
 * Implements the kit's file, waiting and child-process helpers on POSIX calls. Children start with
 * posix_spawn, and every pipe is created close-on-exec, so only the ends dup2'd onto the child's
 * standard streams reach it. RunProgram drives one child to its end by polling its three pipes.
 * ChildProcess keeps its pipe ends, buffered output and reap state between calls. Wait, TryWait,
 * WaitForExit and Stop share m_reaped and m_status, so a child is reaped once. SimServer wraps a
 * ChildProcess and learns the server's port from its first output line.
 */
#include "testkit/testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/line_reader.h"
#include "platform/paths.h"

extern char** environ;

namespace testkit {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Clamped to 0 once the deadline has passed, so callers can treat 0 as expired.
int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Reads until end of file; a read error other than EINTR also ends it, returning what was read so
// far.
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

// The environment of a child: ours, with extraEnv replacing variables of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // name keeps the '=', so 'PATH=' never matches an extra 'PATHX=...'. For example, entry
        // 'HOME=/root' gives 'HOME=', which extra 'HOME=/tmp' replaces. An entry without '=' gives
        // npos + 1 = 0, an empty name that prefixes every string, so it is dropped whenever
        // extraEnv is not empty.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool replaced =
            std::any_of(extraEnv.begin(), extraEnv.end(),
                        [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (!replaced) env.push_back(entry);
    }
    // The extras come last, in the order given.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

// The pointers point into words, so words must outlive them and must not change size. The trailing
// nullptr is the terminator that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (auto& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// mkdtemp fills in XXXXXX in place and creates the folder with mode 0700; failure aborts the test
// program.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vemora-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are restored before removal, because remove_all cannot list or unlink
    // inside a folder a test made unreadable or unwritable. Errors go to ec, so the destructor
    // never throws.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Permissions are added before increment descends into this folder, so a locked subfolder
        // becomes readable just before it is walked.
        if (it->is_directory(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder yields an empty list, since the error goes to ec.
    for (const auto& entry : fs::directory_iterator(m_path, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file; failures are not reported.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

FullFifo::FullFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    // O_RDWR makes this process both reader and writer, so open does not wait for a reader.
    // O_NONBLOCK makes the fill loops stop with EAGAIN once the pipe is full instead of blocking.
    m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return;
    // Whole pages first, then single bytes, until not even one more byte fits.
    const std::string block(4096, 'f');
    // On Linux a non-blocking pipe write of 4096 bytes either fits whole or fails, so this loop
    // can stop with up to 4095 bytes free; the byte loop takes those.
    while (::write(m_fd, block.data(), block.size()) > 0) {
    }
    while (::write(m_fd, "f", 1) > 0) {
    }
}

FullFifo::~FullFifo() {
    if (m_fd >= 0) ::close(m_fd);
}

// Polls every 2 ms; the final check after the deadline still reports a condition that came true
// during the last sleep.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (!cond()) {
        if (Clock::now() >= end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// An unset or empty variable falls back to ../bin relative to the running test module's folder.
std::string BinPath(const std::string& name) {
    const char* bin = std::getenv("VEMORA_BIN");
    if (bin != nullptr && *bin != '\0') return std::string(bin) + "/" + name;
    return platform::GetModuleDir() + "../bin/" + name;
}

std::string TestBinPath(const std::string& name) {
    return platform::GetModuleDir() + name;
}

// For example, exit(3) gives 3 and death by SIGKILL (9) gives 137; a status that is neither, such
// as a stop, gives -1.
int ExitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
    RunResult r;
    int in[2], out[2], err[2];
    // On pipe failure the result keeps status -1 and empty output.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return r;
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    std::vector<std::string> words = argv;
    std::vector<char*> args = Pointers(words);
    pid_t pid = -1;
    // Unlike ChildProcess, the test's environment passes unchanged. args[0] must be a path, since
    // posix_spawn does not search PATH.
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // 127 is the status a shell reports for a program that could not be run.
    if (rc != 0) {
        for (int fd : {in[1], out[0], err[0]}) ::close(fd);
        r.status = 127;
        return r;
    }
    // Non-blocking stdin lets a large input be written piece by piece between reads of stdout and
    // stderr. A blocking write could stall while the child itself waits on a full output pipe.
    std::size_t written = 0;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    // With no input the child's stdin is closed at once so it sees end of file; poll ignores the
    // -1 left in fds[2].
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // Counts the output pipes still open; the loop ends once the child has closed both, whether or
    // not all input was written.
    int open = 2;
    char buf[4096];
    while (open > 0) {
        // A failed poll (such as EINTR) is retried. The -1 timeout means a child that never closes
        // its outputs keeps this call waiting.
        if (::poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // After the child exits, revents carries POLLHUP, read returns 0 and the pipe is
            // closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            // A partial write advances written; once all input is out or a write fails, the write
            // end is closed so the child sees end of file.
            const ssize_t n = ::write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 || written == input.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    // Closes stdin when the outputs ended before all input was written.
    if (fds[2].fd >= 0) ::close(fds[2].fd);
    int status = 0;
    // Reaps only after both outputs closed, retrying waitpid on EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = ExitStatus(status);
    return r;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv, Stderr err, Stdin in,
                           Group group) {
    Start(argv, extraEnv, err, in, group);
}

// A child still running is killed and reaped before the pipes close, so it is not left as a
// zombie.
ChildProcess::~ChildProcess() {
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_errFd >= 0) ::close(m_errFd);
    CloseInput();
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, Stderr err, Stdin in,
                         Group group) {
    // Refuses while a previous child is unreaped. Once it has been reaped, the same object can
    // start another, whose pipes replace the old ones below.
    if (Running() || argv.empty()) return false;
    int out[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    // Closes whichever of the six ends were opened, relying on their -1 starting values.
    auto closeAll = [&] {
        for (int fd : {out[0], out[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
            if (fd >= 0) ::close(fd);
    };
    // readerGone still creates a pipe, then closes the read end at once, so the child's stderr
    // writes meet a pipe with no reader.
    const bool errToPipe = err == Stderr::pipe || err == Stderr::readerGone;
    if (::pipe2(out, O_CLOEXEC) != 0 || (errToPipe && ::pipe2(errPipe, O_CLOEXEC) != 0) ||
        (in == Stdin::pipe && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    if (err == Stderr::readerGone) {
        ::close(errPipe[0]);
        errPipe[0] = -1;
    }
    posix_spawn_file_actions_t fa;
    ::posix_spawn_file_actions_init(&fa);
    ::posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (errToPipe) ::posix_spawn_file_actions_adddup2(&fa, errPipe[1], STDERR_FILENO);
    if (in == Stdin::pipe) ::posix_spawn_file_actions_adddup2(&fa, inPipe[0], STDIN_FILENO);
    // The child starts with default signal handling and nothing blocked, whatever the test did.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // Ignored dispositions survive exec, so without SIGDEF a SIGPIPE that WriteInput ignored would
    // pass to the child, and a readerGone child would get EPIPE instead of SIGPIPE.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A pgroup of 0 makes the child's process group id equal to its own pid.
    if (group == Group::own) {
        ::posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attr, flags);
    std::vector<std::string> words = argv;
    std::vector<char*> args = Pointers(words);
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    // args and envp point into words and env, which live past this call.
    const int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&fa);
    // On failure no member is touched, so an earlier reaped child's output and status stay
    // readable.
    if (rc != 0) {
        closeAll();
        return false;
    }
    ::close(out[1]);
    // The parent's copies of the child's ends are closed so that end of file arrives once the
    // child, and whatever inherited them, closes its side.
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    if (inPipe[0] >= 0) ::close(inPipe[0]);
    // Pipes of a previous child are closed only after the new one has started.
    if (m_outFd >= 0) ::close(m_outFd);
    if (m_errFd >= 0) ::close(m_errFd);
    CloseInput();
    m_pid = pid;
    m_outFd = out[0];
    m_errFd = errPipe[0];
    m_inFd = inPipe[1];
    // Fresh state for the new child: unreaped, status unknown, no buffered output.
    m_reaped = false;
    m_status = -1;
    m_pending.clear();
    m_polled.clear();
    return true;
}

// ReadLineWithin gets the descriptor's address and m_pending, which carries bytes read beyond a
// line over to the next call.
std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    return platform::ReadLineWithin(&m_outFd, m_pending, timeout);
}

bool ChildProcess::WriteInput(const std::string& text) {
    // A child that has gone must not end the test with SIGPIPE: the write fails instead.
    static const bool s_pipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)s_pipeIgnored;
    std::size_t done = 0;
    // Loops because a pipe write can be partial, and retries EINTR. With no input pipe, or after
    // CloseInput, m_inFd is -1 and it returns false without writing.
    while (m_inFd >= 0 && done < text.size()) {
        const ssize_t n = ::write(m_inFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return m_inFd >= 0;
}

void ChildProcess::CloseInput() {
    // Resetting to -1 makes later calls, including the destructor's and Start's, do nothing.
    if (m_inFd >= 0) ::close(m_inFd);
    m_inFd = -1;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    std::optional<std::string> next = ReadLine(std::chrono::milliseconds(timeoutMs));
    // line is left unchanged when no line came.
    if (next) line = std::move(*next);
    return next.has_value();
}

// Bytes ReadLine already buffered come first, then everything up to end of file; this blocks until
// the child closes stdout.
std::string ChildProcess::ReadAllOutput() {
    std::string all = std::move(m_pending);
    m_pending.clear();
    if (m_outFd >= 0) all += ReadToEnd(m_outFd);
    return all;
}

const std::string& ChildProcess::PollOutput() {
    char buf[65536];
    while (m_outFd >= 0) {
        pollfd p{m_outFd, POLLIN, 0};
        // Polling with a zero timeout stops as soon as nothing is ready. POLLHUP is accepted, so
        // the last read returns 0 at end of file and ends the loop. m_polled is separate from
        // m_pending, so ReadLine does not see these bytes.
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) break;
        const ssize_t n = ::read(m_outFd, buf, sizeof buf);
        if (n <= 0) break;
        m_polled.append(buf, static_cast<std::size_t>(n));
    }
    return m_polled;
}

// Blocks until stderr closes; empty for inherit, and for readerGone, whose read end is already
// closed.
std::string ChildProcess::ReadAllError() {
    return m_errFd >= 0 ? ReadToEnd(m_errFd) : std::string();
}

void ChildProcess::Signal(int sig) {
    // Only while unreaped, since after reaping the pid may belong to another process.
    if (Running()) ::kill(m_pid, sig);
}

// Reaps once and returns the stored status on later calls. A waitpid failure other than EINTR
// leaves the status at -1.
int ChildProcess::Wait() {
    if (m_pid <= 0) return -1;
    if (!m_reaped) {
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        m_status = done == m_pid ? ExitStatus(status) : -1;
    }
    return m_status;
}

// Returns true without waiting when nothing was started or the child is already reaped. WNOHANG
// returning 0, or EINTR, means not ended yet; any other result marks the child reaped, with status
// -1 unless waitpid returned its pid.
bool ChildProcess::TryWait() {
    if (m_pid <= 0 || m_reaped) return true;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    m_reaped = true;
    m_status = done == m_pid ? ExitStatus(status) : -1;
    return true;
}

// Polls TryWait every 2 ms; when nothing is returned, the child still runs and stays unreaped.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!TryWait()) {
        if (MillisLeft(deadline) == 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return m_status;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    // A child already reaped returns its stored status without any signal.
    if (!Running()) return m_pid > 0 ? m_status : -1;
    ::kill(m_pid, SIGTERM);
    // grace lets the child handle SIGTERM; one still running then gets SIGKILL, which it cannot
    // catch, and a blocking Wait.
    if (auto status = WaitForExit(grace)) return *status;
    ::kill(m_pid, SIGKILL);
    return Wait();
}

bool SimServer::Start(const std::string& part, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv) {
    // Port 0 lets the server choose its port, which is then read from its output. Stderr is
    // inherited so the server's messages show in the test's output.
    std::vector<std::string> argv{BinPath("vemora-sim"), part, "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!m_child.Start(argv, extraEnv, ChildProcess::Stderr::inherit)) {
        m_error = "cannot start " + argv[0];
        return false;
    }
    // Only the first line is examined; ReadLine gives nothing when stdout closes or 20 s pass
    // first.
    const std::optional<std::string> line = m_child.ReadLine(20s);
    const std::string marker = "listening on 127.0.0.1:";
    const std::size_t at = line ? line->find(marker) : std::string::npos;
    if (at == std::string::npos) {
        m_error = "vemora-sim " + part + " did not come up: " + line.value_or("(no line)");
        return false;
    }
    m_port = std::atoi(line->c_str() + at + marker.size());
    return m_port > 0;
}

}  // namespace testkit
