#pragma once
// CViewFeed: the windows' end of the line hand-off. It owns the bounded queue that the line
// router fills on the capture thread (see CLineQueue for its bound and full policy) and
// drains it on the UI thread in batches: kDrainMs after the first line of a batch, or at once
// when the queue passes half full. Each drained line goes, in order, to every registered view
// whose binding accepts it (views in registration order, that is creation order); after each
// batch the batch-done function runs once (the frame refreshes its line-count pane).
//
// Each line keeps the capture's stamp on its way to the views (the row's time).
//
// Threads: the queue's producer side runs on the capture thread and only signals wake-ups to
// this object (platform::LoopWake); everything else is UI thread only. Lifetime: Close, then remove
// the queue from the router (which waits for a line being put in), then destroy the feed.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "monitor/line_queue.h"
#include "monitor/line_sink.h"
#include "platform/qt/loop_wake.h"

class CViewFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kDrainMs = 20;

    explicit CViewFeed(QObject* parent = nullptr);
    ~CViewFeed() override;

    // The sink to register with the router (bound to all processes).
    CLineQueue& Queue() { return m_queue; }

    // view: not owned; it must unregister before it goes.
    void AddView(ILineSink* view, SinkBinding binding);
    void RemoveView(ILineSink* view);

    void SetBatchDone(std::function<void()> done) { m_batchDone = std::move(done); }

    // Hands every queued line to the views now. Returns the number of lines drained.
    std::size_t DrainNow();

    // Ends the hand-off: later lines are dropped, a waiting capture thread is released.
    void Close();

    // Lines drained and handed to the views, ever.
    std::uint64_t DrainedCount() const { return m_drained; }

private:
    void OnWake(CLineQueue::Wake wake);
    void TakeWakes();

    CLineQueue m_queue;
    CSinkList m_views;
    QTimer m_timer;
    std::vector<CLineQueue::Line> m_batch;
    std::function<void()> m_batchDone;
    std::uint64_t m_drained = 0;
    bool m_closed = false;
    std::unique_ptr<platform::LoopWake> m_wake;  // the capture thread's wake-ups
    std::atomic<bool> m_halfFull{false};         // a half-full wake-up is among those pending
};
