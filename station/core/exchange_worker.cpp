/*
 * Runs submitted jobs one at a time on a thread started by the constructor. Run hands each job to
 * the bounded queue without waiting, Loop takes one job per wait and runs it, and Stop sets the
 * flag, closes the queue, discards jobs not yet started, then joins the thread.
 */
#include "station/core/exchange_worker.h"

#include <vector>

TExchangeWorker::TExchangeWorker() {
    m_thread = std::thread([this] { Loop(); });
}

TExchangeWorker::~TExchangeWorker() {
    Stop();
}

void TExchangeWorker::Stop() {
    m_stop = true;
    m_jobs.Close();
    std::vector<TJob> notStarted;
    m_jobs.TakeAll(notStarted);  // dropped here, on the stopping thread
    notStarted.clear();
    // The mutex makes a second concurrent Stop wait for the first join, then find the thread no
    // longer joinable.
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

bool TExchangeWorker::Run(std::function<void()> job) {
    if (m_stop) return false;
    return m_jobs.TryPush(std::move(job)) == decltype(m_jobs)::Pushed::queued;
}

void TExchangeWorker::Loop() {
    std::vector<TJob> jobs;
    while (m_jobs.WaitTake(jobs, 1)) {
        if (m_stop) return;  // taken after the stop: dropped as not started
        jobs.front()();
        jobs.clear();
    }
}
