/*
 * Decides whether this process may capture the user's debug channel by taking an exclusive,
 * non-blocking flock on the user's own lock file. TryAcquire opens that file (creating it when
 * absent) through OpenOwnFile. On success it writes its pid into the file. On refusal it reads the
 * pid the holder wrote and the holder's program name, and builds the Problem text from them.
 * Release clears the pid, closes the descriptor (which drops the lock) and goes back to notTried;
 * the destructor calls it.
 */
#include "platform/dbwin_monitor.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dbwin.h"
#include "platform/dbwin_objects.h"

namespace platform::dbwin {

MonitorLock::~MonitorLock() {
    Release();
}

MonitorLock::State MonitorLock::TryAcquire() {
    // Only an already held lock returns at once; any other state is released first, so each new
    // attempt starts with no descriptor and no holder details left from before.
    if (m_state == State::held) return m_state;
    Release();
    m_holderPid = 0;
    m_holderName.clear();
    m_problem.clear();
    const std::string path = MonitorLockPath();
    detail::Problem problem;
    m_fd = detail::OpenOwnFile(path, detail::Create::yes, &problem);
    if (m_fd < 0) {
        m_problem = problem.text;
        return m_state = State::failed;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            // The lock is ours all the same; only the name for a refused one is missing.
        }
        return m_state = State::held;
    }
    const int err = errno;
    if (err != EWOULDBLOCK) {
        m_problem = "debug channel object " + path + ": " + std::strerror(err);
        ::close(m_fd);
        m_fd = -1;
        return m_state = State::failed;
    }
    // One byte stays NUL for strtoul. If the holder has not written its pid yet, pread returns 0,
    // the pid stays 0 and the message reads "process not known yet".
    char text[24] = {};
    const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
    ::close(m_fd);
    m_fd = -1;
    // strtoul stops at the line feed, so "1234\n" gives 1234.
    if (n > 0) m_holderPid = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    char name[kProcessNameSize];
    if (m_holderPid != 0 && ReadProcessName(m_holderPid, name)) m_holderName = name;
    m_problem = "another monitor captures this user's debug channel: ";
    m_problem += m_holderPid == 0 ? std::string("process not known yet")
                                  : "process " + std::to_string(m_holderPid) +
                                        (m_holderName.empty() ? "" : " (" + m_holderName + ")");
    return m_state = State::heldByOther;
}

void MonitorLock::Release() {
    if (m_fd >= 0) {
        // Truncating before the close means a dropped lock leaves no pid behind for a later
        // refused monitor to report.
        if (m_state == State::held) (void)!::ftruncate(m_fd, 0);
        ::close(m_fd);  // drops the lock
    }
    m_fd = -1;
    m_state = State::notTried;
}

}  // namespace platform::dbwin
