/*
 * Builds the per-user names of the debug channel's objects by appending the real uid in decimal,
 * e.g. "/DBWIN_BUFFER.1000". Names starting with "/" are POSIX shm or semaphore names; the
 * /dev/shm paths are plain lock files.
 */
#include <unistd.h>

#include "platform/dbwin.h"

namespace platform::dbwin {

namespace {
std::string Uid() {
    return std::to_string(::getuid());
}
}  // namespace

std::string ShmName() {
    return "/DBWIN_BUFFER." + Uid();
}
std::string BufferReadyName() {
    return "/DBWIN_BUFFER_READY." + Uid();
}
std::string DataReadyName() {
    return "/DBWIN_DATA_READY." + Uid();
}
std::string WriterMutexPath() {
    return "/dev/shm/DBWinMutex." + Uid();
}
std::string ReaderPresencePath() {
    return "/dev/shm/DBWIN_READER." + Uid();
}
std::string TurnName() {
    return "/DBWIN_TURN." + Uid();
}
std::string MonitorLockPath() {
    return "/dev/shm/DBWIN_MONITOR." + Uid();
}

}  // namespace platform::dbwin
