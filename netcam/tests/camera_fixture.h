#pragma once
// Test helpers: a real `vemora-sim camera` on a free loopback port; temporary folders come
// from the test kit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace netcam::test {

// Runs `vemora-sim camera --port 0 <args>` (the kit's simulator launcher); the destructor
// kills it if it still runs.
class CameraProcess {
public:
    // False (with a test failure) when the camera does not come up.
    bool Start(const std::vector<std::string>& args);
    int Port() const { return m_server.Port(); }
    void Stop() { m_server.Stop(); }

private:
    testkit::SimServer m_server;
};

using testkit::TempDir;

// True when the file holds a non-empty JPEG (FF D8 ... FF D9).
bool FileIsJpeg(const std::filesystem::path& file);

}  // namespace netcam::test
