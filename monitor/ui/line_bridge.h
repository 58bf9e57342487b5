#pragma once
// The synchronous hand-off of captured lines from the capture thread into the UI thread.
//
// Deliver (capture thread) posts the line to the UI thread and blocks until the route
// function has returned there, so the text may stay owned by the caller and the writer is
// paced by the UI. Close (UI thread) ends the hand-off for good: a line waiting to be handled
// is released unhandled, later lines are refused at once, and the route function is never
// called again. The UI thread may therefore wait for the capture thread after Close without
// deadlock.

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CLineBridge : public QObject {
    Q_OBJECT
public:
    using Route = std::function<void(std::uint32_t pid, const char* text)>;

    // route is called on the thread of this object (the UI thread).
    explicit CLineBridge(Route route, QObject* parent = nullptr);
    ~CLineBridge() override;

    // Capture thread. True when the line was routed; false when the bridge is closed (also
    // when it closed while the line waited).
    bool Deliver(std::uint32_t pid, const char* text);

    // UI thread. Idempotent.
    void Close();
    bool IsClosed() const;
    // Lines handed to Deliver while open, ever (any thread).
    std::uint64_t PostedCount() const;

private:
    void HandlePending();

    Route m_route;
    mutable std::mutex m_lock;
    std::condition_variable m_done;
    bool m_closed = false;
    // The line waiting for the UI thread (at most one: the capture thread is single).
    const char* m_text = nullptr;
    std::uint32_t m_pid = 0;
    std::uint64_t m_posted = 0;   // lines posted, ever
    std::uint64_t m_handled = 0;  // lines routed, ever
};
