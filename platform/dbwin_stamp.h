#pragma once
// What a reader of the debug channel notes about each line as it takes it, once, before the
// buffer is offered again: the line's arrival time, the writer's process id and the writer's
// program name. Every consumer of a line (window row, day file, syslog record) uses this
// stamp instead of looking at the clock or at /proc again.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace platform::dbwin {

// The length of a program name as the kernel keeps it (/proc/<pid>/comm), NUL included.
constexpr std::size_t kProcessNameSize = 16;

struct LineStamp {
    std::int64_t wallNs = 0;  // CLOCK_REALTIME in ns since the epoch: day files, rows, syslog
    std::int64_t monoNs = 0;  // CLOCK_MONOTONIC in ns: intervals and order between lines
    std::uint32_t pid = 0;    // as the writer wrote it
    char name[kProcessNameSize] = {};  // the writer's program name; "" when unknown

    std::string_view Name() const { return name; }
};

// One line as the reader took it. text holds at most 4092 bytes (a buffer without NUL) and
// is always NUL-terminated. A plain value: copy it, queue it, hand it to any thread.
struct TakenLine {
    LineStamp stamp;
    std::size_t length = 0;
    char text[4093] = {};

    std::string_view Text() const { return {text, length}; }
};

// Program names by process id for one reader, looked up from /proc/<pid>/comm the first time
// a pid is seen and kept, so that a writer that has gone by the time a consumer looks still
// has its name. An entry is read again when it is older than kRecheckNs and the process is
// still there (a reused pid or a renamed program gets its new name; a gone one keeps its
// last). At most kCapacity pids are kept; a new pid beyond that replaces the least recently
// used one. Not thread-safe: the reader's thread owns it.
class ProcessNameCache {
public:
    static constexpr std::size_t kCapacity = 512;
    static constexpr std::int64_t kRecheckNs = 1'000'000'000;

    // Copies the name of pid into name (kProcessNameSize bytes, NUL-terminated; "" when the
    // process cannot be looked at). nowNs is the monotonic time of the line.
    void Lookup(std::uint32_t pid, std::int64_t nowNs, char* name);

    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        char name[kProcessNameSize];
        std::int64_t checkedNs;
        std::int64_t usedNs;
    };
    void EvictOldest();

    std::unordered_map<std::uint32_t, Entry> m_entries;
};

// Reads /proc/<pid>/comm into name (kProcessNameSize bytes, no line feed); false when the
// process cannot be looked at (name is then "").
bool ReadProcessName(std::uint32_t pid, char* name);

}  // namespace platform::dbwin
