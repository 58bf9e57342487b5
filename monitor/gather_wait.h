#pragma once
// CGatherWait: the pause in which a queue's consumer lets a stream of records gather before
// it writes them, so that a busy stream costs one wake-up per batch. Wait returns after at most
// the time it is given, and at once when End was called since the last Wait returned: the
// queue passed half its bound (more waiting would only risk a full queue), or the consumer is
// being stopped.
//
// Threads: Wait on the consumer's thread; End from any thread (a producer's wake-up, Stop).

#include <chrono>
#include <condition_variable>
#include <mutex>

class CGatherWait {
public:
    void Wait(std::chrono::milliseconds longest) {
        std::unique_lock lock(m_lock);
        m_end.wait_for(lock, longest, [this] { return m_ended; });
        m_ended = false;
    }

    // Lets the queue's half-full wake-up end the gather. The queue keeps a pointer to this.
    template <class Queue>
    void EndAtHalf(Queue& queue) {
        using Wake = typename Queue::Wake;
        queue.SetWake([this](Wake wake) {
            if (wake == Wake::halfFull) End();
        });
    }

    void End() {
        {
            std::lock_guard lock(m_lock);
            m_ended = true;
        }
        m_end.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_end;
    bool m_ended = false;  // guarded by m_lock
};
