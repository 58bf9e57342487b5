#pragma once
// The bounded queue that carries routed lines from the routing thread (the capture thread)
// to the windows' thread, drained there in batches: a line sink over BoundedQueue.
//
// Bound: kMaxLines lines or kMaxBytes bytes of text, whichever is reached first. Full policy:
// FullPolicy::wait: OnLine waits until the consumer drains (so the writers of the channel are
// held back and no line is lost) or the queue is closed. After Close, lines are refused and
// counted (Refused). Order is kept: lines come out in the order they went in, each with the
// capture's stamp.
//
// Wake-ups: the producer calls the wake function (outside the lock) when a line lands in an
// empty queue and when the queue passes half full, each at most once per drain, so a busy
// channel costs one cross-thread wake per batch rather than per line.
//
// Threads: OnLine on one producer thread; Drain, Close and the setters on the consumer
// thread; counters from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/line_sink.h"
#include "platform/bounded_queue.h"

class CLineQueue : public ILineSink {
public:
    static constexpr std::size_t kMaxLines = 16384;
    static constexpr std::size_t kMaxBytes = 4u << 20;

    enum class Wake { firstLine, halfFull };
    using WakeFn = std::function<void(Wake)>;

    struct Line {
        std::uint32_t pid;
        std::string text;
        LineStamp stamp;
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
    void OnStampedLine(const LineStamp& stamp, std::string_view text) override;

    // Consumer: moves every queued line, in order, into out (cleared first) and lets a
    // waiting producer go on. Re-arms both wake-ups.
    void Drain(std::vector<Line>& out);

    // Consumer: lines it is done with; their text storage is filled again by later lines
    // (as recordreuse says). out is empty afterwards.
    void GiveBack(std::vector<Line>& done);

    // Consumer: no line is taken from here on; a producer waiting for room returns at once.
    // Idempotent.
    void Close();

    std::size_t Size() const { return m_queue.Size(); }
    // Times the producer found the queue full and waited.
    std::uint64_t FullWaits() const { return m_queue.Counters().fullWaits; }
    // Lines refused because the queue was closed.
    std::uint64_t Refused() const { return m_queue.Counters().refused; }

private:
    struct Weight {
        std::size_t operator()(const Line& l) const { return l.text.size(); }
    };
    platform::BoundedQueue<Line, platform::FullPolicy::wait, Weight> m_queue;
};
