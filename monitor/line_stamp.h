#pragma once
// The stamp a captured line carries from the capture to every consumer: its arrival time, the
// writer's process id and the writer's program name, taken once by the capture thread. The
// window row's time, the day file a record goes to, the syslog record's TIMESTAMP and APP-NAME
// all come from it, so one line never lands on two days and a writer that has gone keeps its
// name. A plain value; copy it freely.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/dbwin_stamp.h"

// The channel reader's stamp (wallNs, monoNs, pid, name).
using LineStamp = platform::dbwin::LineStamp;

// A stamp made now, for lines that do not come from the capture (tests, tools).
inline LineStamp StampNow(std::uint32_t pid, std::string_view name = {}) {
    LineStamp s;
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    s.wallNs = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    s.monoNs = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    s.pid = pid;
    constexpr std::size_t kSize = platform::dbwin::kProcessNameSize;
    const std::size_t n = name.size() < kSize ? name.size() : kSize - 1;
    if (n > 0) std::memcpy(s.name, name.data(), n);
    s.name[n] = '\0';
    return s;
}

inline std::time_t StampSeconds(const LineStamp& s) {
    return static_cast<std::time_t>(s.wallNs / 1000000000);
}

inline std::chrono::system_clock::time_point StampTime(const LineStamp& s) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(s.wallNs)));
}

inline std::int64_t StampMilliseconds(const LineStamp& s) {
    return s.wallNs / 1000000;
}
