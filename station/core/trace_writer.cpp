#include "station/core/trace_writer.h"

#include <chrono>

TTraceWriter::TTraceWriter(TSink sink, std::size_t capacity, int drainMs)
    : m_sink(std::move(sink)), m_capacity(capacity < 1 ? 1 : capacity), m_drainMs(drainMs) {
    m_thread = std::thread([this] { Run(); });
}

TTraceWriter::~TTraceWriter() {
    Stop();
}

void TTraceWriter::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

void TTraceWriter::Write(QByteArray line) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) return;
        if (m_lines.size() >= m_capacity) {
            m_lines.pop_front();
            ++m_dropped;
            ++m_unreported;
        }
        m_lines.push_back(std::move(line));
    }
    m_wake.notify_one();
}

std::uint64_t TTraceWriter::Dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

bool TTraceWriter::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_lines.empty() && !m_writing; });
}

QByteArray TTraceWriter::DroppedText(std::uint64_t n) {
    return QByteArrayLiteral("[MZ] 调试通道阻塞,丢弃跟踪行: ") + QByteArray::number(n);
}

void TTraceWriter::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point drainEnd{};
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_lines.empty(); });
        if (m_stop) {
            if (drainEnd == Clock::time_point{})
                drainEnd = Clock::now() + std::chrono::milliseconds(m_drainMs);
            if (m_lines.empty() || Clock::now() >= drainEnd) break;
        }
        QByteArray line = std::move(m_lines.front());
        m_lines.pop_front();
        m_writing = true;
        lock.unlock();
        const bool taken = m_sink(line);
        lock.lock();
        if (taken && m_unreported > 0) {
            const std::uint64_t n = m_unreported;
            m_unreported = 0;
            lock.unlock();
            m_sink(DroppedText(n));
            lock.lock();
        }
        m_writing = false;
        if (m_lines.empty()) m_idle.notify_all();
        if (m_stop && !taken) break;  // the channel is stalled: the rest is lost
    }
    m_lines.clear();
    m_writing = false;
    m_idle.notify_all();
}
