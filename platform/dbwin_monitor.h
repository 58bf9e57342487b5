#pragma once
// The right to capture this user's debug channel: one capturing monitor per user, decided at
// the channel by an exclusive flock on /dev/shm/DBWIN_MONITOR.<uid> (the user's own, mode
// 0600, checked like the channel's other objects), whatever $XDG_RUNTIME_DIR says. The holder
// writes its pid into the file, so a monitor refused can name the process that holds it. The
// lock dies with its holder; the file is never removed. Not thread-safe; one object per
// holder.

#include <cstdint>
#include <string>

namespace platform::dbwin {

class MonitorLock {
public:
    enum class State {
        notTried,     // TryAcquire not called, or released
        held,         // this object holds the lock: capture
        heldByOther,  // another process holds it: do not capture (Problem() names it)
        failed,       // the lock file is not the user's own or cannot be used (Problem())
    };

    MonitorLock() = default;
    ~MonitorLock();
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

    // Takes the lock without waiting.
    State TryAcquire();
    void Release();

    State GetState() const { return m_state; }
    // The holder's pid and program name when heldByOther (0 and "" when it has not written
    // them yet).
    std::uint32_t HolderPid() const { return m_holderPid; }
    const std::string& HolderName() const { return m_holderName; }
    // Why the lock is not ours, in one line naming the holder or the path; "" when held.
    const std::string& Problem() const { return m_problem; }

private:
    int m_fd = -1;
    State m_state = State::notTried;
    std::uint32_t m_holderPid = 0;
    std::string m_holderName;
    std::string m_problem;
};

}  // namespace platform::dbwin
