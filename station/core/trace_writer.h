#pragma once
// TTraceWriter: hands trace lines to one writer thread, so that no caller ever waits for the
// debug channel (a stalled reader holds each line up to 10 s).
//
// Queue: at most `capacity` lines wait (10,000 for the station); when it is full the oldest
// waiting line is dropped and counted. Lines keep their order. Once the sink takes a line
// again after drops, the writer passes one extra line naming how many were dropped.
//
// Threads: Write and Dropped from any thread. The writer thread is owned by the object; the
// destructor stops it, first passing on what still waits for at most `drainMs` while the sink
// takes lines (a stalled channel loses the rest), then joins it.

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

    TSink m_sink;
    const std::size_t m_capacity;
    const int m_drainMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // lines queued or stop
    std::condition_variable m_idle;  // queue empty and nothing in hand
    std::deque<QByteArray> m_lines;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_unreported = 0;
    bool m_writing = false;
    bool m_stop = false;
    std::mutex m_joinMutex;
    std::thread m_thread;
};
