#pragma once
// Test helpers: a real `vemora-sim camera` on a free loopback port, and a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/site_child.h"

namespace netcam::test {

// Runs `vemora-sim camera --port 0 <args>` and learns its port from its first line.
class CameraProcess {
public:
    // False (with a test failure) when the camera does not come up.
    bool Start(const std::vector<std::string>& args);
    int Port() const { return m_port; }
    void Stop() { m_child.Stop(); }

private:
    sim::ChildProcess m_child;
    int m_port = 0;
};

// A fresh folder per test case, removed with its contents afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& Path() const { return m_path; }
    // Names of the files in the folder.
    std::vector<std::string> Files() const;

private:
    std::filesystem::path m_path;
};

// True when the file holds a non-empty JPEG (FF D8 ... FF D9).
bool FileIsJpeg(const std::filesystem::path& file);

}  // namespace netcam::test
