/*
 * Turns CLOCK_MONOTONIC seconds and nanoseconds into one millisecond count that wall-clock changes
 * cannot move backwards.
 */
#include "platform/tick.h"

#include <ctime>

namespace platform {

std::uint64_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace platform
