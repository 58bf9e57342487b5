/*
 * Starts a background thread in the constructor that owns all reading. Run takes each line, passes
 * it through the keep predicate and, if kept, appends it under the mutex and wakes WaitFor; a
 * rejected line only bumps the atomic skip counter. The destructor sets the stop flag given to
 * WaitData, joins the thread, then closes the reader.
 */
#include "testkit/channel_reader.h"

#include <chrono>
#include <memory>
#include <utility>

namespace testkit {

ChannelReader::ChannelReader(std::function<bool(std::string_view)> keep) : m_keep(std::move(keep)) {
    m_opened = m_reader.Open();
    // No thread starts when Open failed, so the destructor's joinable check skips the join.
    if (m_opened) m_thread = std::thread([this] { Run(); });
}

ChannelReader::~ChannelReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_reader.Close();
}

void ChannelReader::Run() {
    auto taken = std::make_unique<platform::dbwin::TakenLine>();
    m_reader.SignalBufferReady();
    while (m_reader.WaitData(m_stop) == platform::dbwin::Reader::Wait::data) {
        m_reader.Take(taken.get());
        if (m_keep && !m_keep(taken->Text())) {
            m_skipped.fetch_add(1);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_lines.push_back({taken->stamp.pid, std::string(taken->Text()), taken->stamp});
        m_cv.notify_all();
    }
}

std::vector<Line> ChannelReader::WaitFor(std::size_t n, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_lines.size() >= n; });
    return m_lines;
}

}  // namespace testkit
