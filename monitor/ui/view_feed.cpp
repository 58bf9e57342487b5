#include "monitor/ui/view_feed.h"

#include <QMetaObject>

CViewFeed::CViewFeed(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDrainMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { DrainNow(); });
    m_queue.SetWake([this](CLineQueue::Wake wake) {
        // Capture thread: only a post; the UI thread does the rest.
        QMetaObject::invokeMethod(
            this, [this, wake] { OnWake(wake); }, Qt::QueuedConnection);
    });
}

CViewFeed::~CViewFeed() {
    Close();
}

void CViewFeed::AddView(ILineSink* view, SinkBinding binding) {
    m_views.Add(view, binding);
}

void CViewFeed::RemoveView(ILineSink* view) {
    m_views.Remove(view);
}

void CViewFeed::OnWake(CLineQueue::Wake wake) {
    if (m_closed) return;
    if (wake == CLineQueue::Wake::halfFull) {
        DrainNow();
    } else if (!m_timer.isActive()) {
        m_timer.start();
    }
}

std::size_t CViewFeed::DrainNow() {
    m_timer.stop();
    if (m_closed) return 0;
    m_queue.Drain(m_batch);
    for (const CLineQueue::Line& line : m_batch) m_views.Fanout(line.pid, line.text);
    const std::size_t n = m_batch.size();
    m_drained += n;
    m_batch.clear();
    if (n > 0 && m_batchDone) m_batchDone();
    return n;
}

void CViewFeed::Close() {
    m_closed = true;
    m_timer.stop();
    m_queue.Close();
}
