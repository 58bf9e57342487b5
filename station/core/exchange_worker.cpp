#include "station/core/exchange_worker.h"

TExchangeWorker::TExchangeWorker() {
    m_thread = std::thread([this] { Loop(); });
}

TExchangeWorker::~TExchangeWorker() {
    Stop();
}

void TExchangeWorker::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

bool TExchangeWorker::Run(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || m_jobs.size() >= kMaxJobs) return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void TExchangeWorker::Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}
