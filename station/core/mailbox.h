#pragma once
// TMainMailbox: the one way work done on other threads reaches the main thread: the station's
// use of the shared main-thread hand-off (platform/qt/task_mailbox.h).
//
// Any thread posts a task; the main thread runs the tasks in the order they were posted, from
// its event loop, never inside the poster.
//
// Bound: platform::TaskMailbox::kMaxTasks tasks; a poster on another thread waits for room when
// it is full (every poster is a producer the main thread started that waits for its own result
// before it posts again, so a handful of tasks wait at most); the main thread's own posts are
// queued past the bound.
//
// Lifetime: its watcher is attached on the main thread once QCoreApplication exists
// (AttachToMainThread, also done by any Post made on the main thread); tasks posted before
// that wait for it. Owners drop outcomes meant for objects that are gone (each poster checks a
// token of its owner on the main thread).

#include <functional>

#include "platform/qt/task_mailbox.h"

class TMainMailbox {
public:
    TMainMailbox() = default;
    TMainMailbox(const TMainMailbox&) = delete;
    TMainMailbox& operator=(const TMainMailbox&) = delete;

    // Main thread, with QCoreApplication alive; idempotent.
    void AttachToMainThread() { m_tasks.Attach(); }

    // Any thread.
    void Post(std::function<void()> task) { m_tasks.Post(std::move(task)); }

    // Runs what is queued now (main thread). Tests use it to settle without an event loop.
    void RunPending() { m_tasks.RunPending(); }

private:
    platform::TaskMailbox m_tasks;
};

// The main thread's mailbox: the one installed (the station controller installs its own for
// its life and removes it once no thread of its own posts any more), else a process-wide one
// created on first use (on the main thread).
// Install returns the mailbox installed before (owners nest: each puts back the one it found).
TMainMailbox& MainMailbox();
TMainMailbox* InstallMainMailbox(TMainMailbox* mailbox);
// True on the thread that runs the application's event loop.
bool OnMainThread();
