/*
 * Keeps one process-wide override of the module directory behind a mutex: GetModuleDir returns it
 * when set, otherwise the platform's answer, and the setter adds the missing trailing slash.
 */
#include "monitor/module_dir.h"

#include <mutex>

#include "platform/paths.h"

namespace {

std::mutex g_lock;
std::string g_override;

}  // namespace

std::string GetModuleDir() {
    {
        std::lock_guard guard(g_lock);
        if (!g_override.empty()) return g_override;
    }
    return platform::GetModuleDir();
}

void SetModuleDirOverride(const std::string& dir) {
    std::lock_guard guard(g_lock);
    g_override = dir;
    if (!g_override.empty() && g_override.back() != '/') g_override += '/';
}
