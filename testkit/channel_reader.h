#pragma once
// A reader of this user's debug channel on a thread of its own, for tests of the programs that
// write to it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dbwin.h"

namespace testkit {

struct Line {
    std::uint32_t pid;
    std::string text;
    platform::dbwin::LineStamp stamp;  // as the reader took the line
};

// Reads until destroyed; the lines are kept in order of arrival.
class ChannelReader {
public:
    // keep: which lines to keep (all when empty); the others are only counted.
    explicit ChannelReader(std::function<bool(std::string_view text)> keep = {});
    ~ChannelReader();
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;
    bool Opened() const { return m_opened; }
    // Waits until at least n lines arrived or timeoutMs passed; returns the lines so far.
    std::vector<Line> WaitFor(std::size_t n, int timeoutMs = 10000);
    // Lines taken and not kept.
    std::uint64_t Skipped() const { return m_skipped.load(); }

private:
    void Run();
    platform::dbwin::Reader m_reader;
    bool m_opened = false;
    std::function<bool(std::string_view)> m_keep;
    std::atomic<std::uint64_t> m_skipped{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Line> m_lines;
    std::thread m_thread;
};

}  // namespace testkit
