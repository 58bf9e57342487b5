#pragma once
// Writing to an output that may be a pipe or terminal nobody reads, or one whose reader has
// gone, without being held up and without being ended by SIGPIPE. Both programs send their
// own messages (and Qt's) to standard error this way: a logger that died or stalled must not
// stop the station or the monitor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// CLOCK_MONOTONIC in milliseconds: the clock of WriteOut's deadline.
std::int64_t MonotonicMs();

// A descriptor of our own on what fd refers to, non-blocking, where that is possible without
// changing the caller's open file (a pipe or a terminal); -1 otherwise. The caller closes it.
int ReopenNonBlocking(int fd);

enum class Wrote { all, woken, timedOut, failed };

// Writes data from *offset on, advancing *offset by what was written. Waits for room with
// poll, watching wakeFd (when >= 0: returns woken once it is readable), until deadlineMs
// (MonotonicMs; -1: none). A descriptor that may block is written only after poll reported
// room, and at most PIPE_BUF bytes at a time, which a pipe then takes whole. A regular file
// has room whenever it is written; a socket is sent to without waiting and without a signal.
// A write into a pipe whose reader has gone fails (EPIPE, Wrote::failed) instead of raising
// SIGPIPE on the process; the process-wide handling of SIGPIPE is left as it is, so programs
// started later still get the default.
Wrote WriteOut(int fd, const std::string& data, std::size_t* offset, int wakeFd,
               std::int64_t deadlineMs);

// Writes message on the error output errFd, waiting at most waitMs for room: an error output
// that nobody reads (a full pipe, a stopped terminal) holds the caller up no longer, and what
// does not fit by then is not written. A regular file or a socket never waits.
void TellOnErrorOutput(int errFd, const std::string& message, int waitMs);

// How long a program's own message waits for room on the error output at most.
constexpr int kTellWaitMs = 100;

// One message of a program on standard error: program ": " text LF, waiting kTellWaitMs at
// most ("Sirelo: ...", "Vemora: ...").
void TellProgramMessage(std::string_view program, const std::string& text);

}  // namespace platform
