#pragma once
// The bounded queue that carries routed lines from the routing thread (the capture thread)
// to the windows' thread, drained there in batches.
//
// Bound: kMaxLines lines or kMaxBytes bytes of text, whichever is reached first. When it is
// full, OnLine waits until the consumer drains (so the writers of the channel are held back
// and no line is lost) or the queue is closed. After Close, lines are dropped and counted.
// Order is kept: lines come out in the order they went in.
//
// Wake-ups: the producer calls the wake function (outside the lock) when a line lands in an
// empty queue and when the queue passes half full, each at most once per drain, so a busy
// channel costs one cross-thread wake per batch rather than per line.
//
// Threads: OnLine on one producer thread; Drain, Close and the setters on the consumer
// thread; counters from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/line_sink.h"

class CLineQueue : public ILineSink {
public:
    static constexpr std::size_t kMaxLines = 16384;
    static constexpr std::size_t kMaxBytes = 4u << 20;

    enum class Wake { firstLine, halfFull };
    using WakeFn = std::function<void(Wake)>;

    struct Line {
        std::uint32_t pid;
        std::string text;
    };

    // maxLines / maxBytes below the defaults make tests of the full queue small.
    explicit CLineQueue(std::size_t maxLines = kMaxLines, std::size_t maxBytes = kMaxBytes);
    ~CLineQueue() override;
    CLineQueue(const CLineQueue&) = delete;
    CLineQueue& operator=(const CLineQueue&) = delete;

    // Set before lines flow; called on the producer thread.
    void SetWake(WakeFn wake);

    // Producer: copies the line in; waits while the queue is full and open.
    void OnLine(std::uint32_t pid, std::string_view text) override;

    // Consumer: moves every queued line, in order, into out (cleared first) and lets a
    // waiting producer go on. Re-arms both wake-ups.
    void Drain(std::vector<Line>& out);

    // Consumer: no line is taken from here on; a producer waiting for room returns at once.
    // Idempotent.
    void Close();

    std::size_t Size() const;
    // Times the producer found the queue full and waited.
    std::uint64_t FullWaits() const;

private:
    friend class CLineQueueTestPeer;  // the tests read m_dropped

    bool FullLocked(std::size_t adding) const;

    const std::size_t m_maxLines;
    const std::size_t m_maxBytes;
    WakeFn m_wake;
    mutable std::mutex m_lock;
    std::condition_variable m_notFull;
    std::vector<Line> m_lines;
    std::size_t m_bytes = 0;
    bool m_closed = false;
    bool m_firstArmed = true;
    bool m_halfArmed = true;
    std::uint64_t m_dropped = 0;  // lines refused because the queue was closed
    std::uint64_t m_fullWaits = 0;
};
