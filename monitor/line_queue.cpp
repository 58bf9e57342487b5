/*
 * Adapts a wait-when-full bounded queue to the line sink: the producer copies each line into
 * recycled storage and pushes it; the consumer drains batches, gives the storage back and closes.
 */
#include "monitor/line_queue.h"

#include <vector>

#include "monitor/record_reuse.h"

CLineQueue::CLineQueue(std::size_t maxLines, std::size_t maxBytes) : m_queue(maxLines, maxBytes) {
    recordreuse::Apply(m_queue);
}

CLineQueue::~CLineQueue() {
    Close();
}

void CLineQueue::SetWake(WakeFn wake) {
    using Q = decltype(m_queue);
    if (!wake) {
        m_queue.SetWake(nullptr);
        return;
    }
    // The queue's wake kinds are mapped onto this class's own enum, so callers need not name the
    // queue's type.
    m_queue.SetWake([wake = std::move(wake)](Q::Wake w) {
        wake(w == Q::Wake::halfFull ? Wake::halfFull : Wake::firstLine);
    });
}

void CLineQueue::OnLine(std::uint32_t pid, std::string_view text) {
    OnStampedLine(StampNow(pid), text);
}

void CLineQueue::OnStampedLine(const LineStamp& stamp, std::string_view text) {
    Line line;
    m_queue.TakeSpare(line);  // a drained line's storage, when there is one
    line.pid = stamp.pid;
    line.text.assign(text);
    line.stamp = stamp;
    m_queue.Push(std::move(line));
}

void CLineQueue::GiveBack(std::vector<Line>& done) {
    m_queue.GiveBack(done);
}

void CLineQueue::Drain(std::vector<Line>& out) {
    m_queue.TakeAll(out);
}

void CLineQueue::Close() {
    m_queue.Close();
}
