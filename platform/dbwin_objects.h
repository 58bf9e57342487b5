#pragma once
// Internal to the debug channel: obtaining its named objects so that every one is the
// current user's own. An absent object is created exclusively with mode 0600; a present one
// is accepted only when it is a regular file owned by the effective user with no group or
// other permission bits. Otherwise the call fails and *problem names the path and its owner.
// Thread-safe (no shared state).
#include <semaphore.h>

#include <string>

namespace platform::dbwin::detail {

enum class Create { no, yes };

// Why an object could not be used. refused: it is present and not the user's own (or cannot
// be opened for that reason), as opposed to a failure of the system.
struct Problem {
    bool refused = false;
    std::string text;
};

// The file behind a POSIX shm or semaphore name ("/NAME" lives at /dev/shm/NAME and
// /dev/shm/sem.NAME).
std::string ShmPath(const std::string& shmName);
std::string SemPath(const std::string& semName);

// A lock file (presence, writers' mutex), opened read/write; -1 on failure. *created tells
// whether this call made it.
int OpenOwnFile(const std::string& path, Create create, Problem* problem,
                bool* created = nullptr);

// The shared buffer, opened read/write and at least 4096 bytes long (a present one that is
// shorter is grown only when create is yes); -1 on failure.
int OpenOwnShm(const std::string& name, Create create, Problem* problem,
               bool* created = nullptr);

// A semaphore with initial count 0 when created; SEM_FAILED on failure.
sem_t* OpenOwnSem(const std::string& name, Create create, Problem* problem,
                  bool* created = nullptr);

}  // namespace platform::dbwin::detail
