#include "platform/spawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

bool SpawnDetached(const std::string& file, const std::vector<std::string>& args) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    std::vector<std::string> argv;
    if (::access(file.c_str(), X_OK) == 0) {
        argv.push_back(file);
    } else {
        argv = {"/bin/sh", file};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::string dir = file.substr(0, file.rfind('/') + 1);

    // Double fork: the intermediate child exits at once, so the program is re-parented and
    // never needs reaping by the caller.
    pid_t mid = ::fork();
    if (mid < 0) return false;
    if (mid == 0) {
        ::setsid();
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(127);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
        _exit(rc == 0 ? 0 : 127);
    }
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
