#pragma once
// A reader of this user's debug channel on a thread of its own, for tests of the programs that
// write to it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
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
    ChannelReader();
    ~ChannelReader();
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;
    bool Opened() const { return m_opened; }
    // Waits until at least n lines arrived or timeoutMs passed; returns the lines so far.
    std::vector<Line> WaitFor(std::size_t n, int timeoutMs = 10000);

private:
    void Run();
    platform::dbwin::Reader m_reader;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Line> m_lines;
    std::thread m_thread;
};

}  // namespace testkit
