#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

namespace {

std::string LockDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir) return dir;
    return "/tmp";
}

// Keeps a name usable as one file name.
std::string SafeName(const std::string& name) {
    std::string out;
    for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
    return out;
}

}  // namespace

InstanceLock::InstanceLock(std::string name)
    : m_path(LockDir() + "/" + SafeName(name) + ".lock") {}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire() {
    if (m_fd >= 0) return true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);  // closing drops the flock; the file stays for the next holder
    m_fd = -1;
}

}  // namespace platform
