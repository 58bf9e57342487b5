/*
 * Keeps one XDG autostart desktop entry per program name. It finds the autostart folder from
 * XDG_CONFIG_HOME or HOME, writes the entry to a temporary file that is renamed into place,
 * deletes it to disable, and reports the entry as enabled when the file exists. AutostartProgram
 * picks the executable that the Exec line names.
 */
#include "platform/autorun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

// An XDG_CONFIG_HOME that is empty or relative is ignored, and HOME is used instead.
std::string AutostartDir() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    if (cfg && *cfg == '/') return std::string(cfg) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

// Calls mkdir on each prefix ending before a '/' and on the whole path, so "/h/u/a" tries "/h",
// "/h/u" and then "/h/u/a"; a directory that already exists (EEXIST) counts as success.
bool MakeDirs(const std::string& path) {
    std::string cur;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    return true;
}

// Quotes an argument for the Exec key of a desktop entry.
std::string QuoteExec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        // Characters that are special inside a double-quoted Exec argument get a backslash, so
        // /opt/a$b becomes "/opt/a\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A value of a plain string key: backslashes and control characters escaped.
std::string EscapeValue(const std::string& value) {
    // TryExec is written unquoted, so only backslash, line feed, tab and carriage return are
    // escaped here.
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string AutostartProgram(const std::string& name, const std::string& modulePath) {
    const char* launcher = std::getenv(kLauncherVariable);
    if (!launcher || *launcher != '/') return modulePath;
    const std::string path = launcher;
    // The leading '/' checked above means rfind always finds a slash. For example,
    // "/usr/bin/sirelo" yields "sirelo", which must equal the lower-cased name.
    const std::string file = path.substr(path.rfind('/') + 1);
    struct stat st {};
    if (file != Lower(name) || ::stat(launcher, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(launcher, X_OK) != 0)
        return modulePath;
    return path;
}

std::string AutostartEntryPath(const std::string& name) {
    return AutostartDir() + "/" + name + ".desktop";
}

bool SetAutostart(const std::string& name, const std::string& execPath, bool enable) {
    const std::string file = AutostartEntryPath(name);
    // Disabling also succeeds when no entry existed.
    if (!enable) return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    if (!MakeDirs(AutostartDir())) return false;
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << "[Desktop Entry]\nType=Application\nName=" << name
            << "\nExec=" << QuoteExec(execPath) << "\nTryExec=" << EscapeValue(execPath)
            << "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
        if (!out.flush()) {
            ::unlink(tmp.c_str());
            return false;
        }
    }
    // rename replaces any old entry in one step, so the folder never holds a half-written entry.
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool AutostartEnabled(const std::string& name) {
    return ::access(AutostartEntryPath(name).c_str(), F_OK) == 0;
}

}  // namespace platform
