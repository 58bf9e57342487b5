// dbgout: writes lines into the debug channel.
//   dbgout TEXT...            each argument as one line
//   dbgout -                  each line of standard input
//   A line ends at LF, CR, CRLF or NUL; one longer than a channel line goes in pieces.
//   dbgout --run -- CMD ARGS  runs CMD; each line of its standard output and standard error
//                             is written with CMD's own process id; SIGINT, SIGTERM and
//                             SIGHUP sent to dbgout are passed on to CMD; CMD's exit status
//                             is ours
//   dbgout -- TEXT...         texts that begin with "-"
//   A line that a monitor was there for but did not take within 10 s is lost: said on
//   standard error (the first at once, the count at the end), and the status is 1 (--run:
//   still CMD's).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbwin.h"
#include "platform/std_fds.h"
#include "tools/cli/cli.h"

namespace {

constexpr const char* kUsage =
    "usage: dbgout TEXT...            write each argument as one line\n"
    "       dbgout -                  write each line of standard input\n"
    "       dbgout --run -- CMD ARGS  run CMD and write each line of its output,\n"
    "                                 stamped with its process id\n"
    "       dbgout -- TEXT...         write texts that begin with \"-\"\n";

// How long dbgout waits at its end for the reader to take its last line (and name it).
constexpr std::chrono::milliseconds kTakenWait{2000};

// Lines that a monitor was there for but did not take within the channel's 10 s: lost. The
// first is said at once, the count at the end.
unsigned long long g_lost = 0;

void Send(std::uint32_t pid, std::string_view line) {
    using platform::dbwin::Written;
    if (platform::dbwin::DeliverLine(pid, line.data(), line.size()) != Written::timedOut) return;
    if (g_lost++ == 0)
        std::fputs("dbgout: a line was lost: the monitor did not take it within 10 s\n", stderr);
}

// True when lines were lost (and says how many).
bool SayLost() {
    if (g_lost == 0) return false;
    std::fprintf(stderr,
                 "dbgout: %llu line%s lost in all: the monitor did not take %s within 10 s\n",
                 g_lost, g_lost == 1 ? "" : "s", g_lost == 1 ? "it" : "them");
    return true;
}

// The length of s without a UTF-8 sequence cut off at its end (s itself when it ends on a
// whole character or is not UTF-8 there).
std::size_t WholeCharacters(std::string_view s) {
    std::size_t i = s.size(), continuation = 0;
    while (i > 0 && continuation < 3 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) return s.size();
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > 1 && continuation + 1 < length ? i - 1 : s.size();
}

// Splits what arrives on one stream into lines. A line feed or a carriage return ends a line
// and is not sent (a CR followed by LF ends one line), so output that redraws itself with CR
// shows up as it goes. So does a NUL byte, which the channel cannot carry: what follows it is
// the next line rather than lost. A line that reaches the channel's 4091 bytes is sent in pieces,
// each cut on a character boundary: at most one channel line is held.
class LineSplitter {
public:
    LineSplitter() { m_pending.reserve(platform::dbwin::kMaxText); }

    void Feed(std::uint32_t pid, const char* data, std::size_t n) {
        const char* end = data + n;
        while (data < end) {
            if (m_afterCr && *data == '\n') ++data;  // the LF of a CRLF
            m_afterCr = false;
            const char* stop = data;
            while (stop < end && *stop != '\n' && *stop != '\r' && *stop != '\0') ++stop;
            Append(pid, data, static_cast<std::size_t>(stop - data));
            if (stop == end) break;
            m_afterCr = *stop == '\r';
            // A line whose last piece was full has been sent whole; an empty line has not.
            if (!m_pending.empty() || !m_sentPiece) Send(pid, m_pending);
            m_pending.clear();
            m_sentPiece = false;
            data = stop + 1;
        }
    }

    void Flush(std::uint32_t pid) {
        if (!m_pending.empty()) Send(pid, m_pending);
        m_pending.clear();
        m_sentPiece = false;
    }

private:
    void Append(std::uint32_t pid, const char* data, std::size_t n) {
        while (n > 0) {
            const std::size_t room = platform::dbwin::kMaxText - m_pending.size();
            const std::size_t take = std::min(room, n);
            m_pending.append(data, take);
            data += take;
            n -= take;
            if (m_pending.size() < platform::dbwin::kMaxText) break;
            // Full: send what ends on a whole character, keep the rest (at most 3 bytes).
            const std::size_t cut = WholeCharacters(m_pending);
            Send(pid, std::string_view(m_pending).substr(0, cut));
            m_pending.erase(0, cut);
            m_sentPiece = true;
        }
    }

    std::string m_pending;
    bool m_sentPiece = false;  // a piece of the current line has gone
    bool m_afterCr = false;
};

// Lines of standard input until its end.
int FromStdin() {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    LineSplitter split;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            split.Feed(pid, buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    split.Flush(pid);
    platform::dbwin::WaitLinesTaken(kTakenWait);
    return SayLost() ? 1 : 0;
}

// The command's process id while it runs; the signal handler passes signals on to it.
volatile sig_atomic_t g_child = 0;

extern "C" void PassOn(int sig) {
    const int saved = errno;
    if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
    errno = saved;
}

constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};

int Run(const std::vector<std::string>& words) {
    std::vector<char*> cmd;
    for (const std::string& w : words) cmd.push_back(const_cast<char*>(w.c_str()));
    cmd.push_back(nullptr);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        std::perror("dbgout: pipe");
        return 125;
    }
    // The signals wait while the child is made, so none is lost or ends us before the
    // handler can pass it on; the child gets them back at their defaults.
    sigset_t passed, old;
    sigemptyset(&passed);
    for (int sig : kPassedOn) sigaddset(&passed, sig);
    ::sigprocmask(SIG_BLOCK, &passed, &old);
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("dbgout: fork");
        return 125;
    }
    if (child == 0) {
        for (int sig : kPassedOn) ::signal(sig, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        // Our own error output, kept for a command that cannot be run: the one who started
        // us must see why, not only the channel. Gone with a successful exec.
        const int ownErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execvp(cmd[0], cmd.data());
        const int why = errno;
        ::signal(SIGPIPE, SIG_IGN);  // an error output nobody reads must not change the status
        const std::string message =
            std::string("dbgout: cannot run ") + cmd[0] + ": " + std::strerror(why) + "\n";
        if (ownErr >= 0) (void)!::write(ownErr, message.data(), message.size());
        (void)!::write(STDERR_FILENO, message.data(), message.size());  // into the channel
        // As shells and env do: 127 when there is no such command, 126 when it cannot be run.
        _exit(why == ENOENT ? 127 : 126);
    }
    ::close(out[1]);
    ::close(err[1]);
    g_child = child;
    struct sigaction sa {};
    sa.sa_handler = PassOn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kPassedOn) ::sigaction(sig, &sa, nullptr);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);

    const auto pid = static_cast<std::uint32_t>(child);
    LineSplitter split[2];
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                split[i].Feed(pid, buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                split[i].Flush(pid);
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The command stays a zombie, its name still readable, until the reader has its lines.
    platform::dbwin::WaitLinesTaken(kTakenWait);
    SayLost();  // the status stays the command's
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenClosedStandardFds();
    // Ctrl+Z in the middle of a line stops dbgout once the line is through, not with the
    // channel in hand.
    platform::dbwin::DeferStopsWhileWriting();
    bool run = false;
    cli::Parser parser("dbgout", kUsage);
    parser.Flag("--run", &run);
    parser.StopAtFirstPositional();
    if (const auto rc = parser.Parse(argc, argv)) return *rc;
    const std::vector<std::string>& words = parser.Positionals();
    if (run) return words.empty() ? parser.Fail("--run needs a command") : Run(words);
    if (words.empty()) return parser.Fail("nothing to write");
    if (argc == 2 && words[0] == "-") return FromStdin();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (const std::string& text : words) Send(pid, text);
    platform::dbwin::WaitLinesTaken(kTakenWait);
    return SayLost() ? 1 : 0;
}
