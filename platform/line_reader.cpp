/*
 * Reads one line from a descriptor within a time limit. Each pass first returns a complete line
 * held in pending, without its LF or a trailing CR; otherwise it polls with the time left and
 * appends what read gives. Bytes past the line stay in pending for the next call. End of file or a
 * read error closes *fd and sets it to -1.
 */
#include "platform/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::string> ReadLineWithin(int* fd, std::string& pending,
                                          std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (*fd < 0) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{*fd, POLLIN, 0};
        // With no time left poll only checks, so data already there is still read once after the
        // deadline.
        const int ready = ::poll(&p, 1, left <= 0 ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(*fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Text without a final LF stays in pending and is never returned as a line.
        if (n <= 0) {
            ::close(*fd);
            *fd = -1;
            return std::nullopt;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace platform
