#pragma once
// TMainMailbox: the one way work done on other threads reaches the main thread.
//
// Any thread posts a task; the main thread runs the tasks in the order they were posted, from
// its event loop (an eventfd watched by a QSocketNotifier), never inside the poster. The hand
// over is a std::mutex and an eventfd, so thread checkers see it.
//
// Bound: none is needed here. Every poster is a producer the main thread started and that
// waits for its own result before it posts again (one exchange in flight, one reader delivery
// per read), so the queue holds a handful of tasks at most.
//
// Lifetime: the process's mailbox lives until the process ends. Its watcher is attached on
// the main thread once QCoreApplication exists (AttachToMainThread, also done by any Post made
// on the main thread); tasks posted before that wait for it. Owners drop outcomes meant for
// objects that are gone (each poster checks a token of its owner on the main thread).

#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

class TMainMailbox {
public:
    TMainMailbox();
    ~TMainMailbox();

    // Main thread, with QCoreApplication alive; idempotent.
    void AttachToMainThread();
    TMainMailbox(const TMainMailbox&) = delete;
    TMainMailbox& operator=(const TMainMailbox&) = delete;

    // Any thread.
    void Post(std::function<void()> task);

    // Runs what is queued now (main thread). Tests use it to settle without an event loop.
    void RunPending();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

// The main thread's mailbox: the one installed (the station controller installs its own for
// its life and removes it once no thread of its own posts any more), else a process-wide one
// created on first use (on the main thread).
// Install returns the mailbox installed before (owners nest: each puts back the one it found).
TMainMailbox& MainMailbox();
TMainMailbox* InstallMainMailbox(TMainMailbox* mailbox);
// True on the thread that runs the application's event loop.
bool OnMainThread();
