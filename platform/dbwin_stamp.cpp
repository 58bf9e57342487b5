/*
 * Gives each line's pid a program name from /proc/<pid>/comm. Names are kept in a map by pid.
 * checkedNs decides when a name is read again, and usedNs decides which entry goes when the map is
 * full. Lookup always ends by copying the entry's 16-byte name to the caller.
 */
#include "platform/dbwin_stamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::dbwin {

bool ReadProcessName(std::uint32_t pid, char* name) {
    name[0] = '\0';
    if (pid == 0) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = 0;
    do {
        // At most 15 bytes are read, so the terminator always fits. A read interrupted by a signal
        // is retried.
        n = ::read(fd, name, kProcessNameSize - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) {
        name[0] = '\0';
        return false;
    }
    // Strips a trailing line feed or NULs: "bash\n" reads 5 bytes and leaves "bash".
    std::size_t len = static_cast<std::size_t>(n);
    while (len > 0 && (name[len - 1] == '\n' || name[len - 1] == '\0')) --len;
    name[len] = '\0';
    return true;
}

void ProcessNameCache::Lookup(std::uint32_t pid, std::int64_t nowNs, char* name) {
    auto it = m_entries.find(pid);
    if (it == m_entries.end()) {
        // Evicting before the insert keeps the map at no more than kCapacity entries.
        if (m_entries.size() >= kCapacity) EvictOldest();
        Entry entry{};
        // A failed read still stores an entry with an empty name, so a gone pid is not read again
        // until kRecheckNs passes.
        ReadProcessName(pid, entry.name);
        entry.checkedNs = entry.usedNs = nowNs;
        it = m_entries.emplace(pid, entry).first;
    } else {
        Entry& entry = it->second;
        entry.usedNs = nowNs;
        // A fresh name replaces the old one only when the read succeeds, so a gone process keeps
        // its last known name.
        if (nowNs - entry.checkedNs >= kRecheckNs) {
            entry.checkedNs = nowNs;
            char fresh[kProcessNameSize];
            if (ReadProcessName(pid, fresh)) std::memcpy(entry.name, fresh, sizeof fresh);
        }
    }
    std::memcpy(name, it->second.name, kProcessNameSize);
}

void ProcessNameCache::EvictOldest() {
    // A linear scan over at most kCapacity entries; among equal usedNs values, the first one found
    // goes.
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->second.usedNs < oldest->second.usedNs) oldest = it;
    if (oldest != m_entries.end()) m_entries.erase(oldest);
}

}  // namespace platform::dbwin
