/*
 * Opens the channel's named objects so that each is the effective user's own. Each opener loops up
 * to five times. With Create::yes it first tries an exclusive create with mode 0600. On EEXIST it
 * opens the present object, and ENOENT there means the object vanished between the two steps, so
 * the loop tries again. A present object is accepted only after Judge approves its stat.
 * Semaphores give no descriptor, so they are judged by lstat before and after sem_open. Unusable
 * reports an open failure: a foreign owner or mode takes precedence over the errno text.
 */
#include "platform/dbwin_objects.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dbwin.h"

namespace platform::dbwin::detail {

namespace {

// Gives "uid 1000 (name)" when the password entry fits the 1024-byte buffer, and just "uid 1000"
// otherwise, including when getpwuid_r fails.
std::string OwnerText(uid_t uid) {
    std::string text = "uid " + std::to_string(uid);
    passwd pw{};
    passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        text += " (" + std::string(found->pw_name) + ")";
    return text;
}

// Empty when st describes an object of our own that nobody else may use; otherwise why not.
std::string Judge(const std::string& path, const struct stat& st) {
    char mode[8];
    // The mask keeps the permission, setuid, setgid and sticky bits, so an ordinary file prints
    // e.g. "0644".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string what = path + " (owner " + OwnerText(st.st_uid) + ", mode " + mode + ")";
    // The checks go in order: type, then owner, then bits. The first that fails gives the message.
    if (!S_ISREG(st.st_mode)) return "debug channel object " + what + " is not a plain file";
    if (st.st_uid != ::geteuid())
        return "debug channel object " + what + " belongs to another user";
    // 077 covers group and other bits. For example 0640 leaves 0040, so the object is refused.
    if ((st.st_mode & 077) != 0)
        return "debug channel object " + what + " is open to other users";
    return {};
}

Problem Failed(const std::string& path, int err) {
    return {false, "debug channel object " + path + ": " + std::strerror(err)};
}

// Judges st; true when the object is ours.
bool Accept(const std::string& path, const struct stat& st, Problem* problem) {
    // A rejected object marks the Problem as refused, unlike a system failure.
    std::string judged = Judge(path, st);
    if (judged.empty()) return true;
    *problem = {true, std::move(judged)};
    return false;
}

// Describes a present object that we could not open (permission refused, a link).
Problem Unusable(const std::string& path, int err) {
    struct stat st {};
    Problem p;
    // When the path can be looked at and is not ours, the owner/mode explanation wins over errno.
    // A symlink also ends here, as "not a plain file".
    if (::lstat(path.c_str(), &st) == 0 && !Accept(path, st, &p)) return p;
    p = Failed(path, err);
    // Only permission errors and ELOOP, which O_NOFOLLOW gives for a symlink, count as refused.
    p.refused = err == EACCES || err == ELOOP || err == EPERM;
    return p;
}

bool CheckFd(int fd, const std::string& path, Problem* problem) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *problem = Failed(path, errno);
        return false;
    }
    return Accept(path, st, problem);
}

void Set(bool* flag, bool value) {
    if (flag) *flag = value;
}

}  // namespace

std::string ShmPath(const std::string& shmName) { return "/dev/shm" + shmName; }
// Drops the leading '/': "/DBWIN_DATA_READY.1000" becomes "/dev/shm/sem.DBWIN_DATA_READY.1000".
std::string SemPath(const std::string& semName) { return "/dev/shm/sem." + semName.substr(1); }

int OpenOwnFile(const std::string& path, Create create, Problem* problem, bool* created) {
    Set(created, false);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (create == Create::yes) {
            // O_EXCL makes a success mean this call created the file; O_NOFOLLOW refuses a symlink
            // placed at the path.
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::fchmod(fd, 0600);  // whatever the umask took away
                Set(created, true);
                return fd;
            }
            if (errno != EEXIST) {
                *problem = Unusable(path, errno);
                return -1;
            }
        }
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // With Create::no a missing file is reported rather than retried.
            if (errno == ENOENT && create == Create::yes) continue;  // removed meanwhile
            *problem = Unusable(path, errno);
            return -1;
        }
        // A file this call did not create is used only after fstat shows it is a plain file of
        // ours with no group or other bits.
        if (!CheckFd(fd, path, problem)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    *problem = {false, "debug channel object " + path + " keeps disappearing"};
    return -1;
}

int OpenOwnShm(const std::string& name, Create create, Problem* problem, bool* created) {
    Set(created, false);
    const std::string path = ShmPath(name);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (create == Create::yes) {
            int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                // A new shm object has size 0. Growing it to kBufferSize lets callers map it
                // whole; if that fails, the object this call made is unlinked again.
                if (::ftruncate(fd, kBufferSize) != 0) {
                    *problem = Failed(path, errno);
                    ::close(fd);
                    ::shm_unlink(name.c_str());
                    return -1;
                }
                Set(created, true);
                return fd;
            }
            if (errno != EEXIST) {
                *problem = Unusable(path, errno);
                return -1;
            }
        }
        int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        if (fd < 0) {
            if (errno == ENOENT && create == Create::yes) continue;
            *problem = Unusable(path, errno);
            return -1;
        }
        struct stat st {};
        // CheckFd judges ownership; the second fstat supplies the size for the length check below.
        if (!CheckFd(fd, path, problem) || ::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        if (st.st_size < static_cast<off_t>(kBufferSize) &&
            (create == Create::no || ::ftruncate(fd, kBufferSize) != 0)) {
            // Mapping past the end would fault; a writer leaves such a buffer alone.
            *problem = {false, "debug channel object " + path + " is shorter than the buffer"};
            ::close(fd);
            return -1;
        }
        return fd;
    }
    *problem = {false, "debug channel object " + path + " keeps disappearing"};
    return -1;
}

sem_t* OpenOwnSem(const std::string& name, Create create, Problem* problem, bool* created) {
    Set(created, false);
    const std::string path = SemPath(name);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (create == Create::yes) {
            // The semaphore starts at count 0. chmod sets the file to 0600 whatever the umask
            // removed from the sem_open mode.
            sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
            if (s != SEM_FAILED) {
                ::chmod(path.c_str(), 0600);
                Set(created, true);
                return s;
            }
            if (errno != EEXIST) {
                *problem = Unusable(path, errno);
                return SEM_FAILED;
            }
        }
        // A semaphore gives no descriptor to look at: judge the file before and after the
        // open and accept only when both are the same file of ours. Nobody else can replace
        // a file of ours in the sticky /dev/shm.
        struct stat before {}, after {};
        // A missing file with Create::yes sends the loop back to the exclusive create.
        if (::lstat(path.c_str(), &before) != 0) {
            if (errno == ENOENT && create == Create::yes) continue;
            *problem = Failed(path, errno);
            return SEM_FAILED;
        }
        // The file is judged before opening, so a foreign semaphore is never opened.
        if (!Accept(path, before, problem)) return SEM_FAILED;
        sem_t* s = ::sem_open(name.c_str(), 0);
        if (s == SEM_FAILED) {
            if (errno == ENOENT && create == Create::yes) continue;
            *problem = Unusable(path, errno);
            return SEM_FAILED;
        }
        // Only the same inode on the same device before and after counts. Otherwise, or if the
        // second lstat fails, the handle is closed and the loop tries again.
        if (::lstat(path.c_str(), &after) == 0 && after.st_ino == before.st_ino &&
            after.st_dev == before.st_dev)
            return s;
        ::sem_close(s);
    }
    *problem = {false, "debug channel object " + path + " keeps disappearing"};
    return SEM_FAILED;
}

}  // namespace platform::dbwin::detail
