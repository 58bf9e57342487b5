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
    if (!link_.empty()) {
        char target[PATH_MAX];
        const ssize_t n = readlink(link_.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_) {
            unlink(link_.c_str());
        }
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

LinkResult PtyLink::Open(const std::string& link) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return LinkResult::kOpenFailed;
    }
    char name[PATH_MAX];
    if (ptsname_r(master_, name, sizeof(name)) != 0) return LinkResult::kOpenFailed;
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return LinkResult::kOpenFailed;

    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) return LinkResult::kOpenFailed;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) return LinkResult::kOpenFailed;
    // The master side too: no translation of what we write.
    if (tcgetattr(master_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) || unlink(link.c_str()) != 0) return LinkResult::kLinkFailed;
    }
    if (symlink(slavePath_.c_str(), link.c_str()) != 0) return LinkResult::kLinkFailed;
    link_ = link;
    return LinkResult::kOk;
}

bool PtyLink::Send(const std::uint8_t* data, std::size_t size, std::size_t backlogLimit) {
    int waiting = 0;
    if (ioctl(slave_, FIONREAD, &waiting) == 0 &&
        static_cast<std::size_t>(waiting) > backlogLimit) {
        tcflush(slave_, TCIFLUSH);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(master_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // line full although flushed: drop this frame
            return true;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace sim
