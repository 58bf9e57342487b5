#pragma once
// Helpers shared by the monitor's tests: a private temporary folder per case, whole-file
// reads and writes, and waiting for a condition with a deadline.

#include <chrono>
#include <functional>
#include <string>

namespace montest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // With a trailing "/".
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Polls cond every few milliseconds until it holds or the deadline passes; returns cond().
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace montest
