#include "monitor/ui/view_feed.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <QMetaObject>
#include <QSocketNotifier>

CViewFeed::CViewFeed(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDrainMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { DrainNow(); });
    // Wake-ups cross by an eventfd the UI thread watches: a plain write on the capture thread,
    // and a hand-over that thread checkers can follow. Wake-ups that arrive before the UI
    // thread looks are taken together.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd >= 0) {
        m_notifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { TakeWakes(); });
        m_queue.SetWake([this](CLineQueue::Wake wake) {
            if (wake == CLineQueue::Wake::halfFull) m_halfFull.store(true);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        });
    } else {
        m_queue.SetWake([this](CLineQueue::Wake wake) {
            QMetaObject::invokeMethod(
                this, [this, wake] { OnWake(wake); }, Qt::QueuedConnection);
        });
    }
}

CViewFeed::~CViewFeed() {
    Close();
    delete m_notifier;
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CViewFeed::TakeWakes() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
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
