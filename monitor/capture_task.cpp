#include "monitor/capture_task.h"

#include <pthread.h>

#include "platform/dbwin.h"

namespace {

// How often the waiting capture thread looks at its stop request, in milliseconds.
constexpr int kStopPollMs = platform::dbwin::kReaderPollMs;

}  // namespace

CDebugCaptureTask::CDebugCaptureTask() = default;

CDebugCaptureTask::~CDebugCaptureTask() {
    Stop();
}

void CDebugCaptureTask::Start() {
    if (m_active.exchange(true)) return;
    m_state.store(static_cast<int>(CaptureState::notStarted));
    m_startUpDone.store(false);
    m_stop.store(false);
    if (activate(0, 1, 0, 0, -1) != 0) {
        m_stop.store(true);
        m_active.store(false);
        m_startUpDone.store(true);
        m_startUpDone.notify_all();
    }
}

bool CDebugCaptureTask::Stop() {
    m_stop.store(true, std::memory_order_release);
    int expected = static_cast<int>(CaptureState::running);
    m_state.compare_exchange_strong(expected, static_cast<int>(CaptureState::stopRequested));
    expected = static_cast<int>(CaptureState::notStarted);
    m_state.compare_exchange_strong(expected, static_cast<int>(CaptureState::stopRequested));
    if (!m_active.exchange(false)) return true;
    return wait() == 0;
}

void CDebugCaptureTask::LeaveStartUp(CaptureState to) {
    // The switch must not overwrite a stop requested meanwhile.
    int expected = static_cast<int>(CaptureState::notStarted);
    m_state.compare_exchange_strong(expected, static_cast<int>(to));
    m_startUpDone.store(true);
    m_startUpDone.notify_all();
}

CaptureState CDebugCaptureTask::WaitStartUp() const {
    if (m_active.load()) m_startUpDone.wait(false);
    return State();
}

std::string CDebugCaptureTask::OpenProblem() const {
    std::lock_guard guard(m_problemLock);
    return m_problem;
}

int CDebugCaptureTask::svc() {
    ::pthread_setname_np(::pthread_self(), "sirelo-capture");  // as ps -L and top -H show it
    platform::dbwin::Reader reader;
    if (!reader.Open()) {
        {
            std::lock_guard guard(m_problemLock);
            m_problem = reader.Problem();
        }
        LeaveStartUp(reader.Refused() ? CaptureState::refused : CaptureState::openFailed);
        return m_state.load();
    }
    LeaveStartUp(CaptureState::running);
    if (State() != CaptureState::running || m_stop.load()) return m_state.load();
    // Copied and stamped once for every consumer, then the buffer is offered again (the next
    // writer goes on while the handler runs).
    platform::dbwin::TakenLine line;
    auto take = [&] {
        reader.Take(&line);
        SendLine(line.stamp, line.Text());
    };
    reader.SignalBufferReady();
    for (;;) {
        // The store's and the sinks' threads run in the gaps of the spin.
        const auto w = reader.WaitData(m_stop, kStopPollMs, platform::dbwin::kReaderSpin,
                                       platform::dbwin::Reader::SpinMode::yield);
        if (w == platform::dbwin::Reader::Wait::failed) {
            int expected = static_cast<int>(CaptureState::running);
            m_state.compare_exchange_strong(expected, static_cast<int>(CaptureState::waitFailed));
            break;
        }
        if (w == platform::dbwin::Reader::Wait::data) {
            // Whatever ends the loop below, no taken line is left without buffer-ready.
            take();
            if (State() == CaptureState::running) continue;
        }
        // Stopping: a line already handed over (the buffer holds at most one; its writer was
        // told it arrived) is still delivered.
        if (reader.PollData()) take();
        break;
    }
    reader.Close();
    return m_state.load();
}

bool CDebugCaptureTask::SendLine(std::uint32_t pid, const char* text) {
    return SendLine(StampNow(pid), std::string_view(text ? text : ""));
}

bool CDebugCaptureTask::SendLine(const LineStamp& stamp, std::string_view text) {
    std::lock_guard guard(m_handlerLock);
    if (!m_handler) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_handler(stamp, text);
    m_delivered.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CDebugCaptureTask::SetLineHandler(LineHandler handler) {
    if (!handler) {
        SetStampedHandler(nullptr);
        return;
    }
    SetStampedHandler([h = std::move(handler)](const LineStamp& stamp, std::string_view text) {
        h(stamp.pid, text.data());
    });
}

void CDebugCaptureTask::SetStampedHandler(StampedHandler handler) {
    std::lock_guard guard(m_handlerLock);
    m_handler = std::move(handler);
}
