/*
 * Resolves the /proc/self/exe link to the executable's full path, and finds its directory by
 * cutting the path after the last slash.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

std::string GetModulePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink adds no terminator and fills the whole buffer when the link is longer, so only
        // a shorter result is whole.
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::string GetModuleDir() {
    std::string path = GetModulePath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

}  // namespace platform
