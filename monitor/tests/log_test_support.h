#pragma once
// A clock the tests move by hand, and dates in UTC for the store's tests (which run with
// TZ=UTC so that local dates are known).

#include <atomic>
#include <ctime>

#include "monitor/log_task.h"

namespace montest {

class ManualClock : public ILogClock {
public:
    explicit ManualClock(std::time_t t) : m_now(t) {}
    std::time_t Now() const override { return m_now.load(); }
    std::int64_t SinceBootSec() const override { return m_boot.load(); }
    void Set(std::time_t t) { m_now.store(t); }
    // Unknown (-1) unless set: then a test says how much time passed besides the clock's
    // moves.
    void SetSinceBoot(std::int64_t s) { m_boot.store(s); }

private:
    std::atomic<std::time_t> m_now;
    std::atomic<std::int64_t> m_boot{-1};
};

// Seconds since the epoch of a UTC date and time.
std::time_t Utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

// Makes local time UTC for this process.
void UseUtc();

}  // namespace montest
