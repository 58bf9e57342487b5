#pragma once
// Autostart at login through the XDG autostart folder.

#include <string>

namespace platform {

// The XDG autostart entry of a program: $XDG_CONFIG_HOME/autostart/<name>.desktop
// (default ~/.config/autostart). Exec= holds the full path of the program, and TryExec= the
// same path, so a desktop does not start an entry whose program was removed.
std::string AutostartEntryPath(const std::string& name);

// The environment variable in which an installed program's launcher passes its own path.
constexpr const char* kLauncherVariable = "VEMORA_LAUNCHER";

// The program an autostart entry of `name` should start: the launcher that started this
// process when there is one ($VEMORA_LAUNCHER naming an executable file called like the
// program in lower case, e.g. /usr/bin/sirelo), so the entry follows the installed package;
// otherwise modulePath, the executable itself.
std::string AutostartProgram(const std::string& name, const std::string& modulePath);

// Writes (enable) or deletes (disable) the entry. Returns false on failure.
bool SetAutostart(const std::string& name, const std::string& execPath, bool enable);

// True when the entry exists.
bool AutostartEnabled(const std::string& name);

}  // namespace platform
