#pragma once
// TTraceWriter: hands trace lines to one writer thread, so that no caller ever waits for the
// debug channel (a stalled reader holds each line up to 10 s).
//
// Queue: a platform::BoundedQueue of at most `capacity` lines (10,000 for the station), full
// policy dropOldest: when it is full the oldest waiting line is dropped and counted. Lines
// keep their order. Once the sink takes a line again after drops, the writer passes one extra
// line naming how many were dropped.
//
// Threads: Write and Dropped from any thread. The writer thread is owned by the object; the
// destructor stops it, first passing on what still waits for at most `drainMs` while the sink
// takes lines (a stalled channel loses the rest), then joins it.

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/bounded_queue.h"

class TTraceWriter {
public:
    // Writes one UTF-8 line (no marker added); true when a reader took it. Writer thread.
    using TSink = std::function<bool(const QByteArray& line)>;
    static constexpr std::size_t kStationCapacity = 10000;

    explicit TTraceWriter(TSink sink, std::size_t capacity = kStationCapacity, int drainMs = 2000);
    ~TTraceWriter();
    TTraceWriter(const TTraceWriter&) = delete;
    TTraceWriter& operator=(const TTraceWriter&) = delete;

    // Stops and joins the writer thread as the destructor does; later lines are dropped.
    // Idempotent; not from the writer thread.
    void Stop();

    // Queues one line and returns at once.
    void Write(QByteArray line);
    // Lines dropped since the start.
    std::uint64_t Dropped() const;
    // Waits until every queued line went to the sink; false when timeoutMs passed first.
    bool Flush(int timeoutMs);

    // The line that reports n dropped lines, with the station's marker.
    static QByteArray DroppedText(std::uint64_t n);

private:
    void Run();
    // One taken line went to the sink. Writer thread.
    void Handled();
    // Every accepted line was handled or dropped, or the writer ended. With m_mutex held.
    bool IdleLocked() const;

    TSink m_sink;
    const int m_drainMs;
    platform::BoundedQueue<QByteArray, platform::FullPolicy::dropOldest> m_lines;
    std::uint64_t m_reported = 0;  // drops already named in a line; writer thread
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;  // IdleLocked may have become true
    std::uint64_t m_accepted = 0;    // lines queued by Write
    std::uint64_t m_handled = 0;     // lines the writer took and passed on
    bool m_finished = false;         // the writer ended; what was left is lost
    std::mutex m_joinMutex;
    std::thread m_thread;
};
