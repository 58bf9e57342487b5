/*
 * Moves trace lines from any calling thread through a bounded queue that drops its oldest line
 * when full, to one writer thread that hands them to the sink. Write counts each accepted line
 * under m_mutex, and the writer counts each line it passed on through Handled. Flush waits on
 * m_idle until handled plus dropped lines reach the accepted count, or until the writer has ended.
 * Stop closes the queue, lets Run drain for at most drainMs, and then joins the thread.
 */
#include "station/core/trace_writer.h"

#include <chrono>
#include <vector>

TTraceWriter::TTraceWriter(TSink sink, std::size_t capacity, int drainMs)
    : m_sink(std::move(sink)), m_drainMs(drainMs), m_lines(capacity) {
    // The thread starts in the body, after every member has been built, because Run uses the queue
    // and the counters at once.
    m_thread = std::thread([this] { Run(); });
}

TTraceWriter::~TTraceWriter() {
    Stop();
}

void TTraceWriter::Stop() {
    m_lines.Close();
    // Serializes an explicit Stop with the destructor's Stop, so only one of them joins; the other
    // finds the thread no longer joinable.
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

void TTraceWriter::Write(QByteArray line) {
    // Counted before the push, so that the writer never handles more than was accepted.
    {
        std::lock_guard lock(m_mutex);
        ++m_accepted;
    }
    // A closed queue never delivers the line, so the count is taken back; otherwise Flush would
    // wait for a line that cannot come.
    if (m_lines.Push(std::move(line)) != decltype(m_lines)::Pushed::closed) return;
    {
        std::lock_guard lock(m_mutex);
        --m_accepted;
    }
    m_idle.notify_all();
}

std::uint64_t TTraceWriter::Dropped() const {
    return m_lines.Counters().dropped;
}

bool TTraceWriter::IdleLocked() const {
    // Dropped lines count as done: with 5 accepted, 3 handled and 2 dropped, the writer is idle.
    return m_finished || m_handled + m_lines.Counters().dropped >= m_accepted;
}

bool TTraceWriter::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return IdleLocked(); });
}

QByteArray TTraceWriter::DroppedText(std::uint64_t n) {
    return QByteArrayLiteral("[MZ] 调试通道阻塞,丢弃跟踪行: ") + QByteArray::number(n);
}

void TTraceWriter::Handled() {
    {
        std::lock_guard lock(m_mutex);
        ++m_handled;
    }
    m_idle.notify_all();
}

void TTraceWriter::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point drainEnd{};
    std::vector<QByteArray> taken;
    while (m_lines.WaitTake(taken, 1)) {
        const bool stopping = m_lines.Closed();
        // The drain deadline is set at the first line taken after the close and checked at each
        // later line. With drainMs 2000, lines still waiting 2 s after that are lost.
        if (stopping) {
            if (drainEnd == Clock::time_point{})
                drainEnd = Clock::now() + std::chrono::milliseconds(m_drainMs);
            if (Clock::now() >= drainEnd) break;
        }
        const bool ok = m_sink(taken.front());
        if (ok) {
            // Drops are named only after the sink took a line, so the report follows a channel
            // that works; m_reported advances even if the report itself fails.
            const std::uint64_t dropped = m_lines.Counters().dropped;
            if (dropped > m_reported) {
                m_sink(DroppedText(dropped - m_reported));
                m_reported = dropped;
            }
        }
        Handled();
        if (stopping && !ok) break;  // the channel is stalled: the rest is lost
    }
    // The loop can end by break with the queue still open, so it is closed here and whatever
    // remains is discarded.
    m_lines.Close();
    m_lines.TakeAll(taken);
    taken.clear();
    {
        std::lock_guard lock(m_mutex);
        // Set so that Flush returns true once the writer is gone, even though lines were lost.
        m_finished = true;
    }
    m_idle.notify_all();
}
