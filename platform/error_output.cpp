#include "platform/error_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace platform {

std::int64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int ReopenNonBlocking(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
    return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                  O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

namespace {

// A write into a pipe whose reader has gone raises SIGPIPE, which ends the program unless it is
// ignored (neither program ignores it process-wide: what they start would inherit that).
// While one of these lives, SIGPIPE is held back on this thread; one that a write raised
// meanwhile is taken back, so the write only fails (EPIPE) and the caller goes on. errno is
// kept for the caller.
class HeldSigpipe {
public:
    HeldSigpipe() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        m_alreadyPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~HeldSigpipe() {
        const int saved = errno;
        if (m_raised && !m_alreadyPending) {
            const timespec now{};
            while (::sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        errno = saved;
    }
    HeldSigpipe(const HeldSigpipe&) = delete;
    HeldSigpipe& operator=(const HeldSigpipe&) = delete;
    // A write failed with EPIPE: it raised SIGPIPE.
    void Raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_alreadyPending = false;
    bool m_raised = false;
};

}  // namespace

Wrote WriteOut(int fd, const std::string& data, std::size_t* offset, int wakeFd,
               std::int64_t deadlineMs) {
    const int flags = ::fcntl(fd, F_GETFL);
    const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const bool socket = known && S_ISSOCK(st.st_mode);
    const bool mayBlock = !nonBlocking && !socket && !(known && S_ISREG(st.st_mode));
    bool room = !mayBlock;
    HeldSigpipe held;  // for the writes below (a socket's send asks for no signal at all)
    while (*offset < data.size()) {
        if (room) {
            const char* p = data.data() + *offset;
            std::size_t len = data.size() - *offset;
            if (mayBlock) len = std::min<std::size_t>(len, PIPE_BUF);
            const ssize_t n =
                socket ? ::send(fd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, p, len);
            if (n > 0) {
                *offset += static_cast<std::size_t>(n);
                room = !mayBlock;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EPIPE) held.Raised();
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Wrote::failed;
        }
        // Past the deadline only the waiting is over: room that is there now is still taken
        // (a report told without waiting must still reach an error output that may block).
        int timeout = -1;
        if (deadlineMs >= 0)
            timeout = static_cast<int>(std::max<std::int64_t>(0, deadlineMs - MonotonicMs()));
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeout);
        if (r < 0 && errno != EINTR) return Wrote::failed;
        if (r == 0) return Wrote::timedOut;
        if (r < 0) continue;
        if (wakeFd >= 0 && fds[1].revents != 0) return Wrote::woken;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return Wrote::failed;
        room = true;  // POLLOUT, or POLLHUP: the write tells
    }
    return Wrote::all;
}

void TellProgramMessage(std::string_view program, const std::string& text) {
    TellOnErrorOutput(STDERR_FILENO, std::string(program) + ": " + text + "\n", kTellWaitMs);
}

void TellOnErrorOutput(int errFd, const std::string& message, int waitMs) {
    const int own = ReopenNonBlocking(errFd);
    std::size_t offset = 0;
    WriteOut(own >= 0 ? own : errFd, message, &offset, -1, MonotonicMs() + waitMs);
    if (own >= 0) ::close(own);
}

}  // namespace platform
