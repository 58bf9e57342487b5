/*
 * Lists processes by walking the numeric entries of /proc and skipping kernel threads. For each
 * one it reads the real user id and the executable path, and uses the comm name when the path
 * cannot be read. The helpers each read files of one /proc/<pid> directory. A process whose stat
 * or comm cannot be read is dropped. The result is sorted by pid, because readdir returns entries
 * in no particular order.
 */
#include "platform/procs.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

bool IsKernelThread(const std::string& procDir) {
    // Kernel threads have no command line and no memory map of their own.
    std::ifstream cmd(procDir + "/cmdline", std::ios::binary);
    char c;
    // Any byte in cmdline marks a user process; an empty cmdline is not proof either way, so the
    // flags in stat decide.
    if (cmd.get(c)) return false;
    std::ifstream stat(procDir + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    // No closing parenthesis, as when stat could not be read, counts as a kernel thread and the
    // entry is skipped.
    if (close == std::string::npos) return true;
    // Field 9 after the comm is flags; PF_KTHREAD = 0x00200000.
    std::string rest = line.substr(close + 2);
    std::size_t pos = 0;
    // Six spaces are passed, one for each of fields 3 to 8, which leaves pos at the start of field
    // 9.
    for (int field = 3; field < 9 && pos != std::string::npos; ++field) {
        pos = rest.find(' ', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) return true;
    unsigned long flags = std::strtoul(rest.c_str() + pos, nullptr, 10);
    return (flags & 0x00200000ul) != 0;
}

// The real user id on the "Uid:" line of /proc/<pid>/status.
std::uint32_t RealUid(const std::string& procDir) {
    std::ifstream status(procDir + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        char* end = nullptr;
        // strtoul skips the whitespace after "Uid:" and reads only the first id, the real one;
        // with no digits end stays put and kNoUser is returned.
        const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
        if (end != line.c_str() + 4) return static_cast<std::uint32_t>(uid);
        break;
    }
    return ProcessInfo::kNoUser;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
    std::vector<ProcessInfo> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // Entries that are not wholly digits, such as "self", and a pid of 0 are skipped.
        if (!end || *end != '\0' || pid == 0) continue;
        std::string dir = std::string("/proc/") + e->d_name;
        if (IsKernelThread(dir)) continue;
        ProcessInfo p;
        p.pid = static_cast<std::uint32_t>(pid);
        p.uid = RealUid(dir);
        char buf[PATH_MAX];
        ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
        if (n > 0) {
            p.path.assign(buf, n);
            const std::string deleted = " (deleted)";
            // Drops the suffix that the kernel appends to the link once the executable file has
            // been removed.
            if (p.path.size() > deleted.size() &&
                p.path.compare(p.path.size() - deleted.size(), deleted.size(), deleted) == 0)
                p.path.resize(p.path.size() - deleted.size());
            // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes
            // the name.
            p.name = p.path.substr(p.path.rfind('/') + 1);
        } else {
            std::ifstream comm(dir + "/comm");
            std::getline(comm, p.name);
            if (p.name.empty()) continue;  // gone meanwhile
        }
        out.push_back(std::move(p));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

}  // namespace platform
