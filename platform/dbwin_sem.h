#pragma once
// Internal helpers of the debug channel: event semantics on POSIX semaphores.
#include <semaphore.h>

namespace platform::dbwin::detail {

// "Sets" an auto-reset event: posts only when the count is 0, so it never exceeds 1.
inline void SetEvent(sem_t* s) {
    int v = 0;
    if (::sem_getvalue(s, &v) == 0 && v > 0) return;
    ::sem_post(s);
}

// Drains a semaphore to 0.
inline void Drain(sem_t* s) {
    while (::sem_trywait(s) == 0) {
    }
}

// Waits at most ms milliseconds on the monotonic clock; true when the semaphore was taken.
bool TimedWait(sem_t* s, int ms);

// True when some reader holds the presence lock of the file open on fd.
bool ReaderPresent(int presenceFd);

}  // namespace platform::dbwin::detail
