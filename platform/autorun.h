#pragma once
#include <string>

namespace platform {

// The XDG autostart entry of a program: $XDG_CONFIG_HOME/autostart/<name>.desktop
// (default ~/.config/autostart). Exec= holds the full path of the program.
std::string AutostartEntryPath(const std::string& name);

// Writes (enable) or deletes (disable) the entry. Returns false on failure.
bool SetAutostart(const std::string& name, const std::string& execPath, bool enable);

// True when the entry exists.
bool AutostartEnabled(const std::string& name);

}  // namespace platform
