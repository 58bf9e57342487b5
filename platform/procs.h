#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string path;  // executable path from /proc/<pid>/exe; empty when unreadable
    std::string name;  // file name of path, or /proc/<pid>/comm when the link is unreadable
};

// Running processes in ascending pid order, kernel threads left out.
std::vector<ProcessInfo> ListProcesses();

}  // namespace platform
