#pragma once
// LoopWake: wakes the thread that runs a Qt event loop (the main thread) from any thread.
//
// Any thread calls Wake(); the handler then runs on the loop's thread, from its event loop,
// never inside the caller. Wake-ups that arrive before the handler runs are taken together:
// one run of the handler per batch. The hand-over is an eventfd watched by a QSocketNotifier
// (a plain write on the waking thread, which thread checkers can follow).
//
// Threads: construct anywhere; Attach and the destructor on the loop's thread; Wake from any
// thread. Wake-ups made before Attach are kept and handled once attached.
// Lifetime: the owner destroys it on the loop's thread after every thread that may call Wake
// has stopped doing so.

#include <functional>

class QSocketNotifier;

namespace platform {

class LoopWake {
public:
    // Attaches at once when called on the thread of a live QCoreApplication.
    explicit LoopWake(std::function<void()> handler);
    ~LoopWake();
    LoopWake(const LoopWake&) = delete;
    LoopWake& operator=(const LoopWake&) = delete;

    // Loop's thread, with QCoreApplication alive: starts watching. Idempotent.
    void Attach();
    bool Attached() const { return m_notifier != nullptr; }

    // Any thread.
    void Wake();

    // Loop's thread: takes the pending wake-ups and runs the handler now (tests settle with it
    // without an event loop; the notifier calls it otherwise).
    void Fire();

private:
    std::function<void()> m_handler;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;  // owned
};

// True on the thread that runs the application's event loop (or before there is one).
bool OnMainThread();

}  // namespace platform
