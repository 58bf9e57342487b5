#pragma once
// Named single-instance lock: a file held with flock in a directory of the user's own,
// $XDG_RUNTIME_DIR when it is set and private, else "/tmp/vemora-<uid>" (created with mode
// 0700; an existing one must belong to the user and be closed to others). Never a shared
// file. The lock lives as long as the object and dies with the process, even on kill -9.
// Not thread-safe; one object per holder.

#include <string>

namespace platform {

// The directory for instance locks as described above, with base standing for "/tmp" (a seam
// for tests). Empty when no usable one exists; *problem then says why, naming the path and
// its owner.
std::string InstanceLockDir(const std::string& base, std::string* problem);

class InstanceLock {
public:
    explicit InstanceLock(std::string name, std::string fallbackBase = "/tmp");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock; false while another holder lives, or when
    // the lock cannot be had safely (Problem() is then not empty).
    bool TryAcquire();
    bool Held() const { return m_fd >= 0; }
    void Release();
    const std::string& Path() const { return m_path; }
    const std::string& Problem() const { return m_problem; }

private:
    std::string m_name;
    std::string m_base;
    std::string m_path;
    std::string m_problem;
    int m_fd = -1;
};

}  // namespace platform
