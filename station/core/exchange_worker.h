#pragma once
// TExchangeWorker: the thread that runs the station's blocking exchanges (the cloud, the
// cameras) so that the main thread never waits for them. Jobs run one at a time in the order
// given; each job posts its own result back to the main thread (station/core/mailbox.h).
//
// Queue: at most kMaxJobs jobs wait. The station has one exchange in flight at a time (the
// weigh cycle's step, or the bring-up), so the bound is never reached; a job beyond it is
// refused (Run returns false) and the caller treats it as a failed exchange.
//
// Threads: Run from any thread. The thread is owned by the object; the destructor drops the
// jobs not yet started, waits for the one running (bounded by its exchange's time-outs) and
// joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::mutex m_joinMutex;
    std::thread m_thread;
};
