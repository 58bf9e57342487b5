#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string path;  // executable path from /proc/<pid>/exe; empty when unreadable
    std::string name;  // file name of path, or /proc/<pid>/comm when the link is unreadable
    // Real user id from /proc/<pid>/status (the id the process's debug channel is named
    // after); kNoUser when unreadable.
    std::uint32_t uid = kNoUser;
    static constexpr std::uint32_t kNoUser = 0xffffffffu;
};

// Running processes in ascending pid order, kernel threads left out.
std::vector<ProcessInfo> ListProcesses();

}  // namespace platform
