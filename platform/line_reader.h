#pragma once
// Reading whole lines from a pipe or socket with a deadline: the child programs of the
// simulated site and of the tests are read this way.

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// Reads one line from *fd: the next line without its line end ("\n" or "\r\n"), waiting at
// most timeout. pending keeps what was read beyond the line for the next call. Nothing when
// the time passed, or when the other end closed first (then *fd is closed and set to -1).
// Not thread-safe for one descriptor.
std::optional<std::string> ReadLineWithin(int* fd, std::string& pending,
                                          std::chrono::milliseconds timeout);

}  // namespace platform
