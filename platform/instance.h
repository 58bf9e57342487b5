#pragma once
// Named single-instance lock: a file in $XDG_RUNTIME_DIR (or /tmp) held with flock.
// The lock lives as long as the object and dies with the process, even on kill -9.

#include <string>

namespace platform {

class InstanceLock {
public:
    explicit InstanceLock(std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock; false while another holder lives.
    bool TryAcquire();
    bool Held() const { return m_fd >= 0; }
    void Release();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace platform
