/*
 * Runs the indicator's serial line on a pseudo-terminal pair. Open must succeed before Send: it
 * sets both ends raw (the slave at 9600 baud 8N1), makes the master non-blocking and publishes the
 * slave path as a symbolic link. Send writes frames to the master and first discards unread slave
 * input once it passes the backlog limit. The destructor drops the link only while it still names
 * this slave, then closes both descriptors.
 */
#include "sim/indicator_pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace sim {

PtyLink::~PtyLink() {
    if (!m_link.empty()) {
        char target[PATH_MAX];
        const ssize_t n = readlink(m_link.c_str(), target, sizeof(target) - 1);
        // A link that now points elsewhere is left alone.
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == m_slavePath) {
            unlink(m_link.c_str());
        }
    }
    if (m_slave >= 0) close(m_slave);
    if (m_master >= 0) close(m_master);
}

LinkResult PtyLink::Open(const std::string& link) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        return LinkResult::kOpenFailed;
    }
    char name[PATH_MAX];
    if (ptsname_r(m_master, name, sizeof(name)) != 0) return LinkResult::kOpenFailed;
    m_slavePath = name;
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) return LinkResult::kOpenFailed;

    termios tio{};
    if (tcgetattr(m_slave, &tio) != 0) return LinkResult::kOpenFailed;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw already sets 8 data bits; clearing these gives one stop bit, no parity and no
    // hardware flow control.
    tio.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(m_slave, TCSANOW, &tio) != 0) return LinkResult::kOpenFailed;
    // The master side too: no translation of what we write.
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_master, TCSANOW, &tio);
    }
    // With O_NONBLOCK a full line makes write fail with EAGAIN instead of stalling the tick loop.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);

    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        // Anything at the path that is not a symbolic link makes Open fail rather than be deleted.
        if (!S_ISLNK(st.st_mode) || unlink(link.c_str()) != 0) return LinkResult::kLinkFailed;
    }
    if (symlink(m_slavePath.c_str(), link.c_str()) != 0) return LinkResult::kLinkFailed;
    m_link = link;
    return LinkResult::kOk;
}

bool PtyLink::Send(const std::uint8_t* data, std::size_t size, std::size_t backlogLimit) {
    int waiting = 0;
    if (ioctl(m_slave, FIONREAD, &waiting) == 0 &&
        static_cast<std::size_t>(waiting) > backlogLimit) {
        // TCIFLUSH drops the bytes queued for reading on the slave, so the frame written next is
        // the oldest one a reader sees.
        tcflush(m_slave, TCIFLUSH);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(m_master, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // line full although flushed: drop this frame
            return true;
        }
        // A write of zero bytes or any other error reports a failed line.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace sim
