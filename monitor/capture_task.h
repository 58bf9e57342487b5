#pragma once
// Capture of the per-user debug channel on a thread of its own. Each line is copied and
// stamped (LineStamp: arrival time, the writer's process id and program name), the buffer
// offered again at once, and the copy goes with its stamp to the installed line handler: the next
// writer fills the buffer while the handler runs, and the thread takes that line only after the
// handler returned. The task holds at most one line.
//
// ACE must be initialised (ACE::init, e.g. a CAceInitHolder) from Start until Stop returned.

#include <ace/Task.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "monitor/line_stamp.h"

// The run state of the capture loop.
enum class CaptureState : int {
    notStarted = 0,     // constructed, or the thread is obtaining the channel
    running = 1,        // the channel is open; lines are being delivered
    stopRequested = 2,  // Stop was called
    waitFailed = 3,     // the wait for data failed; the thread ended by itself
    refused = 4,        // an object of the channel is not the user's own; nothing captured
    openFailed = 5,     // the channel could not be obtained; nothing captured
};

class CDebugCaptureTask : public ACE_Task_Base {
public:
    // Receives one line on the capture thread. text is NUL-terminated (at most 4092 bytes)
    // and valid only during the call; copy what you keep.
    using LineHandler = std::function<void(std::uint32_t pid, const char* text)>;
    // The same with the line's stamp; text is NUL-terminated after its end.
    using StampedHandler = std::function<void(const LineStamp& stamp, std::string_view text)>;

    static constexpr std::size_t kLineBufferSize = 4096;
    static constexpr std::size_t kMaxLineText = 4092;

    CDebugCaptureTask();
    // Stops and joins the thread when it still runs.
    ~CDebugCaptureTask() override;
    CDebugCaptureTask(const CDebugCaptureTask&) = delete;
    CDebugCaptureTask& operator=(const CDebugCaptureTask&) = delete;

    // Starts the capture thread (one thread). A failure is not reported; State() stays
    // notStarted and no line is captured. Call once.
    void Start();

    // Waits until the thread has opened the channel or given up (at once when no thread
    // runs) and returns the state: running, refused or openFailed (OpenProblem() then says
    // why, naming the object's path and owner), or stopRequested.
    CaptureState WaitStartUp() const;
    std::string OpenProblem() const;

    // Requests the stop and waits for the thread. The thread sees the request within about
    // 100 ms, also during its start-up and while other readers take every signal of the
    // channel; a line it had taken, or one already waiting in the buffer, is delivered first
    // (to the handler installed then). True when the wait succeeded
    // (also when the thread was never started).
    bool Stop();

    // The thread body; returns the final run state. Called by ACE, not by users.
    int svc() override;

    // Delivers one line to the handler; false (the line dropped) when none is installed.
    // Returns only after the handler returned.
    bool SendLine(std::uint32_t pid, const char* text);
    bool SendLine(const LineStamp& stamp, std::string_view text);

    // Installs (or, with an empty handler, removes) the line handler. Blocks while a call
    // of the previous handler is in progress, so after it returns the previous handler is
    // never called again. Do not call it from a thread the handler itself waits for.
    void SetLineHandler(LineHandler handler);
    void SetStampedHandler(StampedHandler handler);

    CaptureState State() const { return static_cast<CaptureState>(m_state.load()); }

    // Lines delivered to a handler since construction.
    std::uint64_t DeliveredCount() const { return m_delivered.load(); }

private:
    friend class CDebugCaptureTaskTestPeer;  // the tests' view of the handler and the drops

    void LeaveStartUp(CaptureState to);

    std::atomic<int> m_state{static_cast<int>(CaptureState::notStarted)};
    std::atomic<bool> m_startUpDone{true};
    mutable std::mutex m_problemLock;
    std::string m_problem;
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_active{false};  // a thread was activated and not yet joined
    std::mutex m_handlerLock;           // held while the handler runs
    StampedHandler m_handler;
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_dropped{0};  // lines dropped for want of a handler
};
