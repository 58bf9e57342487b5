/*
 * Turns the capture thread's queue signals into UI-thread drains: the queue's wake callback notes
 * a half-full signal and pokes the loop wake, whose handler folds all pending signals into one
 * OnWake, which then either drains at once or arms the single-shot timer.
 */
#include "monitor/ui/view_feed.h"

CViewFeed::CViewFeed(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDrainMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { DrainNow(); });
    // Wake-ups that arrive before the UI thread looks are taken together.
    m_wake = std::make_unique<platform::LoopWake>([this] { TakeWakes(); });
    // Runs on the capture thread, so it touches only the atomic flag and the wake object.
    m_queue.SetWake([this](CLineQueue::Wake wake) {
        if (wake == CLineQueue::Wake::halfFull) m_halfFull.store(true);
        m_wake->Wake();
    });
}

CViewFeed::~CViewFeed() {
    Close();
    m_queue.SetWake(nullptr);
}

void CViewFeed::TakeWakes() {
    OnWake(m_halfFull.exchange(false) ? CLineQueue::Wake::halfFull : CLineQueue::Wake::firstLine);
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
    for (const CLineQueue::Line& line : m_batch) m_views.Fanout(line.stamp, line.text);
    const std::size_t n = m_batch.size();
    m_drained += n;
    // The batch vector is kept between drains and reused.
    m_queue.GiveBack(m_batch);
    if (n > 0 && m_batchDone) m_batchDone();
    return n;
}

void CViewFeed::Close() {
    m_closed = true;
    m_timer.stop();
    m_queue.Close();
}
