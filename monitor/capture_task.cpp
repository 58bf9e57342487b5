#include "monitor/capture_task.h"

#include "platform/dbwin.h"

namespace {

// How often the waiting capture thread looks at its stop request, in milliseconds.
constexpr int kStopPollMs = 50;
// Non-blocking tries for the next line before the thread blocks; keeps a busy channel from
// paying a sleep and a wake-up for every line.
constexpr int kSpinTries = 64;

}  // namespace

CDebugCaptureTask::CDebugCaptureTask() = default;

CDebugCaptureTask::~CDebugCaptureTask() {
    Stop();
}

void CDebugCaptureTask::Start() {
    if (m_active.exchange(true)) return;
    m_state.store(static_cast<int>(CaptureState::notStarted));
    m_stop.store(false);
    if (activate(0, 1, 0, 0, -1) != 0) {
        m_stop.store(true);
        m_active.store(false);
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

int CDebugCaptureTask::svc() {
    platform::dbwin::Reader reader;
    if (!reader.Open()) return m_state.load();
    // The switch to running must not overwrite a stop requested meanwhile.
    int expected = static_cast<int>(CaptureState::notStarted);
    if (!m_state.compare_exchange_strong(expected, static_cast<int>(CaptureState::running)) ||
        m_stop.load()) {
        return m_state.load();
    }
    char line[kLineBufferSize];
    for (;;) {
        reader.SignalBufferReady();
        const auto w = reader.WaitData(m_stop, kStopPollMs, kSpinTries);
        if (w == platform::dbwin::Reader::Wait::failed) {
            expected = static_cast<int>(CaptureState::running);
            m_state.compare_exchange_strong(expected, static_cast<int>(CaptureState::waitFailed));
            break;
        }
        if (w == platform::dbwin::Reader::Wait::stopped) break;
        if (m_stop.load(std::memory_order_acquire)) {
            // Taken but not read: give it back so that another reader (or the writer) goes on.
            reader.HandBack();
            break;
        }
        reader.CopyText(line, sizeof line);
        SendLine(reader.Pid(), line);
        if (State() != CaptureState::running) break;
    }
    reader.Close();
    return m_state.load();
}

bool CDebugCaptureTask::SendLine(std::uint32_t pid, const char* text) {
    std::lock_guard guard(m_handlerLock);
    if (!m_handler) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_handler(pid, text);
    m_delivered.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CDebugCaptureTask::SetLineHandler(LineHandler handler) {
    std::lock_guard guard(m_handlerLock);
    m_handler = std::move(handler);
}

bool CDebugCaptureTask::TryClearLineHandler() {
    std::unique_lock guard(m_handlerLock, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    m_handler = nullptr;
    return true;
}
