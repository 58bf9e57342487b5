/*
 * Finds a private directory for lock files, creates the lock file there and holds an exclusive
 * non-blocking flock on it until Release or destruction. InstanceLockDir takes XDG_RUNTIME_DIR
 * when Judge accepts it, else makes and checks base/vemora-<euid>. TryAcquire joins the cleaned
 * name to that directory, opens the file without following a symlink, judges the opened file, then
 * tries the flock; m_problem explains every failure except a lock held by another.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Keeps a name usable as one file name.
std::string SafeName(const std::string& name) {
    std::string out;
    // '/' and NUL become '_', so "a/b" gives "a_b" and the name cannot reach into another
    // directory.
    for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
    return out;
}

std::string Describe(const std::string& path, const struct stat& st) {
    char mode[8];
    // Only the low twelve permission bits, in octal: a private directory shows as "0700".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string owner = "uid " + std::to_string(st.st_uid);
    passwd pw{};
    passwd* found = nullptr;
    char buf[1024];
    // The user name is added only when the lookup succeeds; an unknown uid or a too small buffer
    // leaves just "uid N".
    if (::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found)
        owner += " (" + std::string(found->pw_name) + ")";
    return path + " (owner " + owner + ", mode " + mode + ")";
}

// Empty when st is a directory (or, with wantDir false, a plain file) of ours closed to
// others; otherwise why not.
std::string Judge(const std::string& path, const struct stat& st, bool wantDir) {
    if (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return "instance lock " + Describe(path, st) + (wantDir ? " is not a directory" : " is not a plain file");
    if (st.st_uid != ::geteuid()) return "instance lock " + Describe(path, st) + " belongs to another user";
    // Any group or other bit fails: 0750 & 077 is 050, so mode 0750 is refused.
    if ((st.st_mode & 077) != 0) return "instance lock " + Describe(path, st) + " is open to other users";
    return {};
}

}  // namespace

std::string InstanceLockDir(const std::string& base, std::string* problem) {
    struct stat st {};
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && ::stat(xdg, &st) == 0 && Judge(xdg, st, true).empty()) return xdg;
    const std::string dir = base + "/vemora-" + std::to_string(::geteuid());
    // mkdir's mode is reduced by the umask, so chmod restores 0700 when this call made it; an
    // existing directory is left as it is and judged below.
    if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);  // whatever the umask took
    else if (errno != EEXIST) {
        *problem = "instance lock directory " + dir + ": " + std::strerror(errno);
        return {};
    }
    // lstat, so a symlink placed at dir is judged as not a directory instead of being followed.
    if (::lstat(dir.c_str(), &st) != 0) {
        *problem = "instance lock directory " + dir + ": " + std::strerror(errno);
        return {};
    }
    *problem = Judge(dir, st, true);
    return problem->empty() ? dir : std::string();
}

InstanceLock::InstanceLock(std::string name, std::string fallbackBase)
    : m_name(SafeName(name)), m_base(std::move(fallbackBase)) {}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire() {
    if (m_fd >= 0) return true;
    m_problem.clear();
    const std::string dir = InstanceLockDir(m_base, &m_problem);
    if (dir.empty()) return false;
    m_path = dir + "/" + m_name + ".lock";
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_problem = "instance lock " + m_path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The opened descriptor is judged, so the file checked is the one locked, not whatever the
    // path names later.
    if (::fstat(fd, &st) != 0 || !(m_problem = Judge(m_path, st, false)).empty()) {
        if (m_problem.empty()) m_problem = "instance lock " + m_path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Another holder returns false with m_problem empty, which tells contention apart from an
    // unsafe lock.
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
