// Login against a real simulated camera: credentials, authentication schemes, faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <thread>

#include "netcam/netcam.h"
#include "netcam/tests/camera_fixture.h"

namespace netcam::test {
namespace {

// One login scenario: the simulator's flags, the user and password tried, and the last error the
// login must leave.
struct LoginCase {
    const char* name;
    std::vector<std::string> cameraArgs;
    const char* user;
    const char* password;
    std::uint32_t expectedError;  // NETCAM_E_NONE means a handle >= 0
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class NetcamLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(NetcamLoginTest, ReportsOutcome) {
    const LoginCase& c = GetParam();
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(c.cameraArgs));
    NET_DVR_Init();

    NETCAM_DEVICEINFO info;
    // A non-zero fill pattern shows that a successful login actually writes the name and channel
    // fields rather than leaving them as they were.
    std::memset(&info, 0xAB, sizeof(info));
    const std::int32_t handle = NET_DVR_Login_V30(
        "127.0.0.1", static_cast<std::uint16_t>(camera.Port()), c.user, c.password, &info);
    EXPECT_EQ(NET_DVR_GetLastError(), c.expectedError);
    if (c.expectedError == NETCAM_E_NONE) {
        EXPECT_GE(handle, 0);
        EXPECT_EQ(std::string(info.name), "127.0.0.1:" + std::to_string(camera.Port()));
        EXPECT_EQ(info.channelCount, 1);
        EXPECT_EQ(info.startChannel, 1);
    } else {
        EXPECT_EQ(handle, -1);
    }
}

// Cameras that want admin/12345 under digest or basic authentication, the two schemes the login
// must handle.
const std::vector<std::string> kDigest{"--user", "admin",  "--password",
                                       "12345",  "--auth", "digest"};
const std::vector<std::string> kBasic{"--user", "admin", "--password", "12345", "--auth", "basic"};

// Both lists are taken by value, so appending to the copy of base leaves kDigest and kBasic
// unchanged.
std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// A camera started with no --user accepts any credentials. A refused login is reported as a
// password error, and a stalled one as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcamLoginTest,
    ::testing::Values(
        LoginCase{"DigestRight", kDigest, "admin", "12345", NETCAM_E_NONE},
        LoginCase{"BasicRight", kBasic, "admin", "12345", NETCAM_E_NONE},
        LoginCase{"DigestWrongPassword", kDigest, "admin", "54321", NETCAM_E_PASSWORD},
        LoginCase{"BasicWrongPassword", kBasic, "admin", "54321", NETCAM_E_PASSWORD},
        LoginCase{"WrongUser", kDigest, "root", "12345", NETCAM_E_PASSWORD},
        LoginCase{"NoPasswordGiven", kDigest, "", "", NETCAM_E_PASSWORD},
        LoginCase{"OpenCameraTakesAnyUser", {}, "admin", "x", NETCAM_E_NONE},
        LoginCase{"Refused", With(kDigest, {"--fault", "refuse"}), "admin", "12345",
                  NETCAM_E_PASSWORD},
        // A login only proves access; a bad picture is found by the capture.
        LoginCase{"BrokenPictureStillLogsIn", With(kDigest, {"--fault", "broken"}), "admin",
                  "12345", NETCAM_E_NONE},
        LoginCase{"Stall", With(kBasic, {"--fault", "stall"}), "admin", "12345", NETCAM_E_TIMEOUT}),
    [](const auto& p) { return std::string(p.param.name); });

// Exit status 0 when login and capture both report NETCAM_E_NOT_INIT.
int CallWithoutInit() {
    // The address, port and credentials do not matter here: the login must fail with
    // NETCAM_E_NOT_INIT, not with a connection error.
    NETCAM_DEVICEINFO info{};
    const bool login = NET_DVR_Login_V30("127.0.0.1", 1, "a", "b", &info) == -1 &&
                       NET_DVR_GetLastError() == NETCAM_E_NOT_INIT;
    const NETCAM_JPEGPARA para{0, 19};
    // Handle 0 belongs to no login, so expecting NETCAM_E_NOT_INIT shows the init check comes
    // before the handle check.
    const bool capture = NET_DVR_CaptureJPEGPicture(0, 1, &para, "/tmp/x.jpg") == 0 &&
                         NET_DVR_GetLastError() == NETCAM_E_NOT_INIT;
    return login && capture ? 0 : 1;
}

// Runs in a freshly started copy of the test program, where NET_DVR_Init was never called.
TEST(NetcamLoginFailureTest, CallsBeforeInitReportNotInitialised) {
    // The threadsafe style runs the child by starting the test program again. The child's library
    // has therefore never seen NET_DVR_Init, unlike this process, where earlier tests may have
    // called it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CallWithoutInit()), ::testing::ExitedWithCode(0), "");
}

TEST(NetcamLoginFailureTest, NothingListeningIsConnectionFailure) {
    // The camera is started and stopped inside a scope, so the port was just in use and now has
    // nothing listening on it.
    int port;
    {
        CameraProcess camera;
        ASSERT_TRUE(camera.Start({}));
        port = camera.Port();
        camera.Stop();
    }
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    EXPECT_EQ(NET_DVR_Login_V30("127.0.0.1", static_cast<std::uint16_t>(port), "a", "b", &info),
              -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_CONNECT);
}

// A port above 65535 must be masked to its low 16 bits before the call; for example, (65536 +
// 40123) & 0xFFFF gives 40123.
TEST(NetcamLoginFailureTest, PortAboveRangeArrivesAsLow16Bits) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start(kDigest));
    NET_DVR_Init();
    const std::uint32_t configured = 65536u + static_cast<std::uint32_t>(camera.Port());
    NETCAM_DEVICEINFO info{};
    const std::int32_t handle = NET_DVR_Login_V30(
        "127.0.0.1", static_cast<std::uint16_t>(configured & 0xFFFF), "admin", "12345", &info);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_NONE);
}

TEST(NetcamLoginFailureTest, MissingAddressIsParameterError) {
    NET_DVR_Init();
    // A null address and an empty address are both parameter errors.
    EXPECT_EQ(NET_DVR_Login_V30(nullptr, 80, "a", "b", nullptr), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_PARAMETER);
    EXPECT_EQ(NET_DVR_Login_V30("", 80, "a", "b", nullptr), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_PARAMETER);
}

TEST(NetcamLastErrorTest, IsKeptPerThread) {
    NET_DVR_Init();
    // Leaves NETCAM_E_PARAMETER as this thread's last error, for the check at the end.
    EXPECT_EQ(NET_DVR_Login_V30(nullptr, 80, "a", "b", nullptr), -1);
    std::uint32_t otherFresh = 99, otherAfterFailure = 99;
    std::thread other([&] {
        // A thread that has made no call yet reads NETCAM_E_NONE.
        otherFresh = NET_DVR_GetLastError();
        const NETCAM_JPEGPARA para{0, 19};
        NET_DVR_CaptureJPEGPicture(-1, 1, &para, "/tmp/never.jpg");
        otherAfterFailure = NET_DVR_GetLastError();
    });
    other.join();
    EXPECT_EQ(otherFresh, NETCAM_E_NONE);
    EXPECT_EQ(otherAfterFailure, NETCAM_E_BAD_HANDLE);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_PARAMETER);  // untouched by the other thread
}

// Counts this process's open descriptors by listing /proc/self/fd, which exists only on Linux.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A logout closes the login's connection, and the handle is unknown from then on.
TEST(NetcamLogout, ClosesTheConnectionAndForgetsTheHandle) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({}));
    NET_DVR_Init();
    TempDir dir;
    const auto port = static_cast<std::uint16_t>(camera.Port());
    NETCAM_JPEGPARA para{0, 0};
    // Counted after the camera started and Init ran, so only descriptors opened by the logins
    // change the count.
    const std::size_t before = OpenDescriptors();
    std::set<std::int32_t> given;
    for (int i = 0; i < 20; ++i) {
        const std::int32_t h = NET_DVR_Login_V30("127.0.0.1", port, "admin", "12345", nullptr);
        ASSERT_GE(h, 0);
        // A handle is never given out again: a stale one cannot reach a later login.
        EXPECT_TRUE(given.insert(h).second) << "handle " << h << " given out twice";
        // A successful capture returns 1.
        ASSERT_EQ(NET_DVR_CaptureJPEGPicture(h, 1, &para, dir.File("a.jpg").c_str()), 1);
        EXPECT_GT(OpenDescriptors(), before);  // the login's connection is open
        EXPECT_EQ(NET_DVR_Logout(h), 1);
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_NONE);
        // The count is back where it started, so the logout closed the login's connection.
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(NET_DVR_CaptureJPEGPicture(h, 1, &para, dir.File("b.jpg").c_str()), 0);
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
        EXPECT_EQ(NET_DVR_Logout(h), 0);  // once only
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
    }
    // Both -1 and a handle far above any handle given out are rejected.
    EXPECT_EQ(NET_DVR_Logout(-1), 0);
    EXPECT_EQ(NET_DVR_Logout(1 << 20), 0);
}

}  // namespace
}  // namespace netcam::test
