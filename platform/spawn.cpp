#include "platform/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

extern char** environ;

namespace platform {

namespace {

// Waits for pid; false when the wait itself fails (ECHILD when somebody else reaped it).
bool WaitExit(pid_t pid, int& status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool SpawnDetached(const std::string& file, const std::vector<std::string>& args) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    // A short-lived /bin/sh in a session of its own starts the program in the background and
    // exits at once: the program is re-parented and never needs reaping by the caller. No
    // fork of this (threaded) process runs anything but exec.
    std::vector<std::string> argv = {"/bin/sh", "-c", "\"$@\" &", "sh"};
    if (::access(file.c_str(), X_OK) != 0) argv.push_back("/bin/sh");
    argv.push_back(file);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::string dir = file.substr(0, file.rfind('/') + 1);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    if (!dir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t shell = 0;
    int rc = ::posix_spawn(&shell, cargv[0], &actions, &attr, cargv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    // When the wait fails (SIGCHLD ignored, or another part of the process reaped the shell),
    // the shell was started and its outcome is unknown: report the start.
    int status = 0;
    if (!WaitExit(shell, status)) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
