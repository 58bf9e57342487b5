/*
 * Hands each captured line from the capture thread to the UI thread through a queued call and a
 * condition variable. Tickets pair each Deliver with its handling.
 */
#include "monitor/ui/line_bridge.h"

#include <QMetaObject>

CLineBridge::CLineBridge(Route route, QObject* parent)
    : QObject(parent), m_route(std::move(route)) {}

CLineBridge::~CLineBridge() {
    Close();
}

bool CLineBridge::Deliver(std::uint32_t pid, const char* text) {
    std::unique_lock guard(m_lock);
    if (m_closed) return false;
    m_text = text;
    m_pid = pid;
    // The ticket is this line's number; the wait ends once m_handled reaches it or the bridge
    // closes.
    const std::uint64_t ticket = ++m_posted;
    QMetaObject::invokeMethod(this, &CLineBridge::HandlePending, Qt::QueuedConnection);
    m_done.wait(guard, [&] { return m_handled >= ticket || m_closed; });
    m_text = nullptr;  // a line released by Close is never read again
    return m_handled >= ticket;
}

void CLineBridge::HandlePending() {
    const char* text = nullptr;
    std::uint32_t pid = 0;
    {
        std::lock_guard guard(m_lock);
        // A call queued before Close, or one whose Deliver already gave up, finds nothing to
        // route.
        if (m_closed || m_text == nullptr) return;
        text = m_text;
        pid = m_pid;
    }
    // The capture thread waits until m_handled moves, so text stays valid during the call.
    m_route(pid, text);
    {
        std::lock_guard guard(m_lock);
        m_text = nullptr;
        ++m_handled;
    }
    m_done.notify_all();
}

void CLineBridge::Close() {
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    m_done.notify_all();
}

bool CLineBridge::IsClosed() const {
    std::lock_guard guard(m_lock);
    return m_closed;
}

std::uint64_t CLineBridge::PostedCount() const {
    std::lock_guard guard(m_lock);
    return m_posted;
}
