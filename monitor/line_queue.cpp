#include "monitor/line_queue.h"

CLineQueue::CLineQueue(std::size_t maxLines, std::size_t maxBytes)
    : m_maxLines(maxLines < 1 ? 1 : maxLines), m_maxBytes(maxBytes < 1 ? 1 : maxBytes) {}

CLineQueue::~CLineQueue() {
    Close();
}

void CLineQueue::SetWake(WakeFn wake) {
    std::lock_guard guard(m_lock);
    m_wake = std::move(wake);
}

bool CLineQueue::FullLocked(std::size_t adding) const {
    // A line longer than the byte bound still goes into an empty queue.
    return m_lines.size() >= m_maxLines || (!m_lines.empty() && m_bytes + adding > m_maxBytes);
}

void CLineQueue::OnLine(std::uint32_t pid, std::string_view text) {
    std::unique_lock guard(m_lock);
    if (!m_closed && FullLocked(text.size())) {
        ++m_fullWaits;
        m_notFull.wait(guard, [&] { return m_closed || !FullLocked(text.size()); });
    }
    if (m_closed) {
        ++m_dropped;
        return;
    }
    m_lines.push_back(Line{pid, std::string(text)});
    m_bytes += text.size();
    Wake wake = Wake::firstLine;
    bool call = false;
    if (m_firstArmed) {
        m_firstArmed = false;
        call = true;
    }
    if (m_halfArmed && (m_lines.size() * 2 >= m_maxLines || m_bytes * 2 >= m_maxBytes)) {
        m_halfArmed = false;
        wake = Wake::halfFull;
        call = true;
    }
    WakeFn fn = call ? m_wake : WakeFn();
    guard.unlock();
    if (fn) fn(wake);
}

void CLineQueue::Drain(std::vector<Line>& out) {
    out.clear();
    {
        std::lock_guard guard(m_lock);
        out.swap(m_lines);
        m_bytes = 0;
        m_firstArmed = true;
        m_halfArmed = true;
    }
    m_notFull.notify_all();
}

void CLineQueue::Close() {
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    m_notFull.notify_all();
}

std::size_t CLineQueue::Size() const {
    std::lock_guard guard(m_lock);
    return m_lines.size();
}

std::uint64_t CLineQueue::FullWaits() const {
    std::lock_guard guard(m_lock);
    return m_fullWaits;
}
