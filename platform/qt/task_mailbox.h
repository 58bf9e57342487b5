#pragma once
// TaskMailbox: the way work done on other threads reaches the main thread.
//
// Any thread posts a task; the main thread runs the tasks in the order they were posted, from
// its event loop, never inside the poster.
//
// Bound: kMaxTasks tasks (BoundedQueue, FullPolicy::wait). A poster on another thread waits
// for room when it is full; the main thread cannot wait for itself, so its own posts are
// queued past the bound (counted in the queue's pastBound).
//
// Threads: Post from any thread; Attach, RunPending and the destructor on the main thread.
// Lifetime: tasks posted before Attach wait for it. Posters check on the main thread that the
// objects a task refers to still exist.

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/bounded_queue.h"
#include "platform/qt/loop_wake.h"

namespace platform {

class TaskMailbox {
public:
    static constexpr std::size_t kMaxTasks = 4096;
    using Task = std::function<void()>;

    TaskMailbox();
    TaskMailbox(const TaskMailbox&) = delete;
    TaskMailbox& operator=(const TaskMailbox&) = delete;

    // Main thread, with QCoreApplication alive; idempotent (also done by a main-thread Post).
    void Attach();

    // Any thread.
    void Post(Task task);

    // Main thread: runs the tasks queued now, in order. Returns how many ran.
    std::size_t RunPending();

    QueueCounters Counters() const { return m_tasks.Counters(); }

private:
    BoundedQueue<Task, FullPolicy::wait> m_tasks{kMaxTasks};
    LoopWake m_wake;
};

// The process's mailbox to the main thread, created on first use. It lives until the process
// ends: threads of static owners may still post during exit.
TaskMailbox& MainMailbox();

}  // namespace platform
