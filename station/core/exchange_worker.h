#pragma once
// TExchangeWorker: the thread that runs the station's blocking exchanges (the cloud, the
// cameras) so that the main thread never waits for them. Jobs run one at a time in the order
// given; each job posts its own result back to the main thread (station/core/mailbox.h).
//
// Queue: a platform::BoundedQueue of at most kMaxJobs waiting jobs, filled with TryPush: a job
// beyond the bound is refused (Run returns false, nothing waits, nothing is dropped) and the
// caller treats it as a failed exchange. The station has one exchange in flight at a time
// (the weigh cycle's step, or the bring-up), so the bound is never reached.
//
// Threads: Run from any thread. The thread is owned by the object; the destructor drops the
// jobs not yet started, waits for the one running (bounded by its exchange's time-outs) and
// joins the thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/bounded_queue.h"

class TExchangeWorker {
public:
    static constexpr std::size_t kMaxJobs = 8;

    TExchangeWorker();
    ~TExchangeWorker();
    TExchangeWorker(const TExchangeWorker&) = delete;
    TExchangeWorker& operator=(const TExchangeWorker&) = delete;

    bool Run(std::function<void()> job);
    // What the destructor does; later jobs are refused. Idempotent; not from the worker.
    void Stop();

private:
    void Loop();

    using TJob = std::function<void()>;
    // Bound kMaxJobs; filled only with TryPush, so the policy in the type never comes into play.
    platform::BoundedQueue<TJob, platform::FullPolicy::wait> m_jobs{kMaxJobs};
    std::atomic<bool> m_stop{false};
    std::mutex m_joinMutex;
    std::thread m_thread;
};
