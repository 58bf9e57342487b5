#include "monitor/line_queue.h"

CLineQueue::CLineQueue(std::size_t maxLines, std::size_t maxBytes) : m_queue(maxLines, maxBytes) {}

CLineQueue::~CLineQueue() {
    Close();
}

void CLineQueue::SetWake(WakeFn wake) {
    using Q = decltype(m_queue);
    if (!wake) {
        m_queue.SetWake(nullptr);
        return;
    }
    m_queue.SetWake([wake = std::move(wake)](Q::Wake w) {
        wake(w == Q::Wake::halfFull ? Wake::halfFull : Wake::firstLine);
    });
}

void CLineQueue::OnLine(std::uint32_t pid, std::string_view text) {
    OnStampedLine(StampNow(pid), text);
}

void CLineQueue::OnStampedLine(const LineStamp& stamp, std::string_view text) {
    m_queue.Push(Line{stamp.pid, std::string(text), stamp});
}

void CLineQueue::Drain(std::vector<Line>& out) {
    m_queue.TakeAll(out);
}

void CLineQueue::Close() {
    m_queue.Close();
}
