// Capture against a real simulated camera: the file rules and every failure path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <utility>

#include "netcam/netcam.h"
#include "netcam/tests/camera_fixture.h"

namespace netcam::test {
namespace {

namespace fs = std::filesystem;

// The camera is started with these credentials, and LoginTo logs in with the same pair. Tests that
// need a fault append to a copy of this list.
const std::vector<std::string> kCredentials{"--user", "admin", "--password", "12345"};

// Calls NET_DVR_Init before each login, so any abort flag left set by NETCAM_AbortRequests is
// cleared first. Returns the handle, or -1 when the login fails.
std::int32_t LoginTo(const CameraProcess& camera) {
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    return NET_DVR_Login_V30("127.0.0.1", static_cast<std::uint16_t>(camera.Port()), "admin",
                             "12345", &info);
}

// One capture scenario: the camera fault, the target file, whether that file already exists, and
// the last error the capture must leave.
struct CaptureCase {
    const char* name;
    const char* fault;            // camera fault, "" for none
    const char* fileName;         // relative to the test folder
    bool oldFileThere;            // a file of that name exists before the capture
    std::uint32_t expectedError;  // NETCAM_E_NONE means the picture is saved
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << c.name;
}

class NetcamCaptureTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(NetcamCaptureTest, SavesOnlyWholeJpegs) {
    const CaptureCase& c = GetParam();
    std::vector<std::string> args = kCredentials;
    // An empty fault adds no --fault flag, so the camera serves normal pictures.
    if (c.fault[0] != '\0') args.insert(args.end(), {"--fault", c.fault});
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(args));
    const std::int32_t handle = LoginTo(camera);
    ASSERT_GE(handle, 0);

    TempDir dir;
    const fs::path file = dir.File(c.fileName);
    // The older file holds the three bytes "old"; the failure branch checks its size to prove it
    // was left as it was.
    if (c.oldFileThere) std::ofstream(file) << "old";
    const NETCAM_JPEGPARA para{0, 19};
    const int saved = NET_DVR_CaptureJPEGPicture(handle, 1, &para, file.c_str());
    EXPECT_EQ(NET_DVR_GetLastError(), c.expectedError);
    if (c.expectedError == NETCAM_E_NONE) {
        EXPECT_NE(saved, 0);
        EXPECT_TRUE(FileIsJpeg(file));
        // The folder must hold only the target file, so a success leaves no temporary file beside
        // it.
        EXPECT_EQ(dir.Files(), std::vector<std::string>{file.filename().string()});
    } else {
        EXPECT_EQ(saved, 0);
        // A failed capture leaves no temporary file, and an older file as it was.
        const std::vector<std::string> expected =
            c.oldFileThere ? std::vector<std::string>{file.filename().string()}
                           : std::vector<std::string>{};
        EXPECT_EQ(dir.Files(), expected);
        if (c.oldFileThere) {
            // Three is the length of "old", so the older file was neither replaced nor truncated
            // by the failed capture.
            EXPECT_EQ(fs::file_size(file), 3u);
        }
    }
}

// Each case's name becomes its test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcamCaptureTest,
    ::testing::Values(
        CaptureCase{"Saved", "", "20261212152000_1.jpg", false, NETCAM_E_NONE},
        CaptureCase{"ReplacesOldFile", "", "front.jpg", true, NETCAM_E_NONE},
        CaptureCase{"BrokenPicture", "broken", "front.jpg", false, NETCAM_E_NOT_JPEG},
        CaptureCase{"BrokenKeepsOldFile", "broken", "front.jpg", true, NETCAM_E_NOT_JPEG},
        CaptureCase{"FolderMissing", "", "no-such-folder/front.jpg", false, NETCAM_E_FILE},
        // The login took the one picture this camera serves.
        CaptureCase{"CameraAnswersError", "nopreview", "front.jpg", false, NETCAM_E_CAMERA}),
    [](const auto& p) { return std::string(p.param.name); });

// The login happens against a working camera. A stalling camera then takes over the same port, so
// the capture meets a camera that accepts and never answers, and can only end by timeout.
TEST(NetcamCaptureFailureTest, StalledCameraTimesOut) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(kCredentials));
    const std::int32_t handle = LoginTo(camera);
    ASSERT_GE(handle, 0);
    // The camera hangs after the login: same port, now accepting and never answering.
    const std::string port = std::to_string(camera.Port());
    // Stopping the first camera frees its port for the stalled one to take.
    camera.Stop();
    CameraProcess stalled;
    std::vector<std::string> args = kCredentials;
    args.insert(args.end(), {"--port", port, "--fault", "stall"});
    ASSERT_TRUE(stalled.Start(args));

    TempDir dir;
    const NETCAM_JPEGPARA para{0, 19};
    EXPECT_EQ(NET_DVR_CaptureJPEGPicture(handle, 1, &para, dir.File("a.jpg").c_str()), 0);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_TIMEOUT);
    // A timed-out capture creates no file at all.
    EXPECT_TRUE(dir.Files().empty());
}

// An abort ends a login the camera never answers, and fails the captures asked for after it
// without reaching the camera until the library is initialised again.
TEST(NetcamCaptureFailureTest, AbortEndsTheWaitAndHoldsUntilTheNextInit) {
    CameraProcess camera, stalled;
    ASSERT_TRUE(camera.Start(kCredentials));
    std::vector<std::string> args = kCredentials;
    args.insert(args.end(), {"--fault", "stall"});
    ASSERT_TRUE(stalled.Start(args));
    const std::int32_t handle = LoginTo(camera);
    ASSERT_GE(handle, 0);

    // The login to the stalled camera runs on another thread, so this thread stays free to call
    // the abort.
    auto login = std::async(std::launch::async, [&stalled] {
        const std::int32_t h = LoginTo(stalled);
        return std::pair{h, NET_DVR_GetLastError()};
    });
    // After 300 ms the login is still waiting, which shows that the abort below ends it, not a
    // quick failure.
    EXPECT_EQ(login.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(NETCAM_AbortRequests(), 1);
    ASSERT_EQ(login.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    // An aborted login returns -1 and reports a timeout.
    EXPECT_EQ(login.get(), (std::pair{-1, NETCAM_E_TIMEOUT}));

    TempDir dir;
    const NETCAM_JPEGPARA para{0, 19};
    // The abort flag is still set, so a capture on a good handle fails with a timeout and makes no
    // file.
    EXPECT_EQ(NET_DVR_CaptureJPEGPicture(handle, 1, &para, dir.File("a.jpg").c_str()), 0);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_TIMEOUT);
    EXPECT_TRUE(dir.Files().empty());
    // NET_DVR_Init clears the abort flag. The handle from before the init then captures again, so
    // the init keeps existing logins.
    NET_DVR_Init();
    EXPECT_NE(NET_DVR_CaptureJPEGPicture(handle, 1, &para, dir.File("b.jpg").c_str()), 0);
    EXPECT_TRUE(FileIsJpeg(dir.File("b.jpg")));
    EXPECT_EQ(NET_DVR_Logout(handle), 1);
}

// A login refused for a wrong password returns -1. Passing that -1 to a capture is then rejected
// as a bad handle, and no file is made.
TEST(NetcamCaptureFailureTest, FailedLoginMakesNoCapture) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(kCredentials));
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    const std::int32_t handle = NET_DVR_Login_V30(
        "127.0.0.1", static_cast<std::uint16_t>(camera.Port()), "admin", "wrong", &info);
    ASSERT_EQ(handle, -1);
    ASSERT_EQ(NET_DVR_GetLastError(), NETCAM_E_PASSWORD);

    TempDir dir;
    const NETCAM_JPEGPARA para{0, 19};
    EXPECT_EQ(NET_DVR_CaptureJPEGPicture(handle, 1, &para, dir.File("a.jpg").c_str()), 0);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
    EXPECT_TRUE(dir.Files().empty());
}

// One malformed capture call. withPara and withName, when false, replace the parameter block or
// the file name with null.
struct BadCallCase {
    const char* name;
    std::int32_t handleOffset;  // added to a valid handle; kInvalid for -1
    std::int32_t channel;
    bool withPara;
    bool withName;
    std::uint32_t expectedError;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const BadCallCase& c, std::ostream* os) {
    *os << c.name;
}
// Marks the case that passes -1 itself instead of an offset from the valid handle.
constexpr std::int32_t kInvalid = -1000000;

class NetcamBadCaptureCallTest : public ::testing::TestWithParam<BadCallCase> {};

TEST_P(NetcamBadCaptureCallTest, IsRejectedWithoutFile) {
    const BadCallCase& c = GetParam();
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(kCredentials));
    const std::int32_t valid = LoginTo(camera);
    ASSERT_GE(valid, 0);
    TempDir dir;
    const fs::path file = dir.File("a.jpg");
    const NETCAM_JPEGPARA para{0, 19};
    // Offset 0 keeps the valid handle, so those cases fail only on channel, parameter block or
    // file name. Offset 1000 gives a handle past the valid one.
    const std::int32_t handle = c.handleOffset == kInvalid ? -1 : valid + c.handleOffset;
    EXPECT_EQ(NET_DVR_CaptureJPEGPicture(handle, c.channel, c.withPara ? &para : nullptr,
                                         c.withName ? file.c_str() : nullptr),
              0);
    EXPECT_EQ(NET_DVR_GetLastError(), c.expectedError);
    // No rejected call leaves a file.
    EXPECT_TRUE(dir.Files().empty());
}

// Only channel 1 is accepted here; channel 2 is reported as a parameter error, not as a camera
// fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcamBadCaptureCallTest,
    ::testing::Values(BadCallCase{"NegativeHandle", kInvalid, 1, true, true, NETCAM_E_BAD_HANDLE},
                      BadCallCase{"UnknownHandle", 1000, 1, true, true, NETCAM_E_BAD_HANDLE},
                      BadCallCase{"Channel2", 0, 2, true, true, NETCAM_E_PARAMETER},
                      BadCallCase{"NoParameterBlock", 0, 1, false, true, NETCAM_E_PARAMETER},
                      BadCallCase{"NoFileName", 0, 1, true, false, NETCAM_E_PARAMETER}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace netcam::test
