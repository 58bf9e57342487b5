// Live preview against a real simulated camera, seen through the data callback and a
// registered picture sink.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>

#include "netcam/fetch.h"
#include "netcam/netcam.h"
#include "netcam/netcam_window.h"
#include "netcam/tests/camera_fixture.h"
#include "testkit/testkit.h"

namespace netcam::test {
namespace {

// Counts whole JPEG pictures delivered on preview threads; lets the test wait for them.
class PictureCounter : public PictureSink {
public:
    // Pictures arriving through the window and through CountCallback both end in Count, so one
    // counter type can stand for either sink.
    void ShowPicture(const std::uint8_t* data, std::size_t size) override { Count(data, size); }
    void Count(const std::uint8_t* data, std::size_t size) {
        std::lock_guard lock(m_mutex);
        // A delivery that fails IsJpeg counts as broken instead of as a picture.
        ++(IsJpeg(data, size) ? m_pictures : m_broken);
        // Notifies while the lock is held, so WaitFor's predicate sees the new count.
        m_changed.notify_all();
    }
    bool WaitFor(int pictures) {
        std::unique_lock lock(m_mutex);
        // Returns false when fewer than the requested number of pictures arrive within 20 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return m_pictures >= pictures; });
    }
    int Broken() {
        std::lock_guard lock(m_mutex);
        return m_broken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_pictures = 0;
    int m_broken = 0;
};

// Passed to NET_DVR_RealPlay_V30 with a counter as its user data. Only NETCAM_DATA_JPEG blocks are
// counted; other types are ignored.
void CountCallback(std::int32_t, std::uint32_t type, std::uint8_t* buffer, std::uint32_t size,
                   void* user) {
    if (type == NETCAM_DATA_JPEG) static_cast<PictureCounter*>(user)->Count(buffer, size);
}

std::int32_t LoginTo(const CameraProcess& camera) {
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    // Empty credentials: these cameras are started without --user, and such a camera accepts any
    // login.
    return NET_DVR_Login_V30("127.0.0.1", static_cast<std::uint16_t>(camera.Port()), "", "", &info);
}

TEST(NetcamPreviewTest, DeliversPicturesToWindowAndCallback) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({}));
    const std::int32_t user = LoginTo(camera);
    ASSERT_GE(user, 0);

    int panel = 0;  // any address serves as a window handle
    PictureCounter window;
    PictureCounter callback;
    // Registering the panel's address with the counter makes the counter the sink for pictures
    // meant for that window.
    RegisterWindow(&panel, &window);
    // Channel 1, with the panel's address as the window.
    NETCAM_CLIENTINFO client{1, 0, &panel, nullptr};
    const std::int32_t play = NET_DVR_RealPlay_V30(user, &client, CountCallback, &callback, 1);
    EXPECT_GE(play, 0);
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_NONE);
    EXPECT_TRUE(window.WaitFor(3));
    EXPECT_TRUE(callback.WaitFor(3));
    EXPECT_EQ(NET_DVR_StopRealPlay(play), 1);  // no call to callback after this
    UnregisterWindow(&panel, &window);         // nor to window
    // Every picture that reached the window passed IsJpeg.
    EXPECT_EQ(window.Broken(), 0);
}

// A preview keeps trying while its camera is away and says so; once stopped it is gone.
TEST(NetcamPreviewTest, CameraThatGoesAwayIsCountedAndAStoppedPreviewIsGone) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({}));
    const int port = camera.Port();
    const std::int32_t user = LoginTo(camera);
    ASSERT_GE(user, 0);
    int panel = 0;
    PictureCounter window;
    RegisterWindow(&panel, &window);
    NETCAM_CLIENTINFO client{1, 0, &panel, nullptr};
    // No callback is given, so pictures go only to the registered window.
    const std::int32_t play = NET_DVR_RealPlay_V30(user, &client, nullptr, nullptr, 1);
    ASSERT_GE(play, 0);
    EXPECT_EQ(NETCAM_GetPreviewFailures(play), 0);

    camera.Stop();
    // While the camera is gone, the failure count climbs and the preview stays alive. The caller's
    // last error is not touched.
    EXPECT_TRUE(testkit::WaitFor([&] { return NETCAM_GetPreviewFailures(play) >= 3; }));
    EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_NONE);

    CameraProcess back;  // the same camera again, on its port
    // Starting on the saved port puts the camera back where the preview keeps trying, and a
    // successful picture resets the count to 0.
    ASSERT_TRUE(back.Start({"--port", std::to_string(port)}));
    EXPECT_TRUE(testkit::WaitFor([&] { return NETCAM_GetPreviewFailures(play) == 0; }));

    EXPECT_EQ(NET_DVR_StopRealPlay(play), 1);
    UnregisterWindow(&panel, &window);
    // Once stopped, a preview handle is treated like -1 or a handle never given out: -1 from the
    // count, 0 from a second stop.
    for (std::int32_t handle : {play, -1, 1000000}) {
        EXPECT_EQ(NETCAM_GetPreviewFailures(handle), -1);
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
        EXPECT_EQ(NET_DVR_StopRealPlay(handle), 0);
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
    }
}

// The preview starts before any sink is registered for its window; a sink registered afterwards
// still receives pictures.
TEST(NetcamPreviewTest, WindowRegisteredLaterStillGetsPictures) {
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({}));
    const std::int32_t user = LoginTo(camera);
    ASSERT_GE(user, 0);
    int panel = 0;
    NETCAM_CLIENTINFO client{1, 0, &panel, nullptr};
    const std::int32_t play = NET_DVR_RealPlay_V30(user, &client, nullptr, nullptr, 0);
    ASSERT_GE(play, 0);
    PictureCounter window;
    RegisterWindow(&panel, &window);
    EXPECT_TRUE(window.WaitFor(2));
    UnregisterWindow(&panel, &window);
    NET_DVR_StopRealPlay(play);
}

// One preview the library must refuse: the camera fault, the channel, whether a window is given,
// and the expected error.
struct RefusedCase {
    const char* name;
    const char* fault;
    std::int32_t channel;
    bool withWindow;
    std::uint32_t expectedError;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class NetcamRefusedPreviewTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(NetcamRefusedPreviewTest, FailsWithError) {
    const RefusedCase& c = GetParam();
    CameraProcess camera;
    std::vector<std::string> args;
    // An empty fault starts a normal camera.
    if (c.fault[0] != '\0') args = {"--fault", c.fault};
    ASSERT_TRUE(camera.Start(args));
    const std::int32_t user = LoginTo(camera);
    ASSERT_GE(user, 0);
    int panel = 0;
    // Without a window and with a null callback, the preview has nowhere to deliver, which is a
    // parameter error.
    NETCAM_CLIENTINFO client{c.channel, 0, c.withWindow ? &panel : nullptr, nullptr};
    EXPECT_EQ(NET_DVR_RealPlay_V30(user, &client, nullptr, nullptr, 1), -1);
    EXPECT_EQ(NET_DVR_GetLastError(), c.expectedError);
}

// A broken picture fails the preview with NETCAM_E_NOT_JPEG, even though the login test shows such
// a camera still logs in.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetcamRefusedPreviewTest,
    ::testing::Values(RefusedCase{"CameraRefusesPreview", "nopreview", 1, true, NETCAM_E_CAMERA},
                      RefusedCase{"BrokenPicture", "broken", 1, true, NETCAM_E_NOT_JPEG},
                      RefusedCase{"Channel2", "", 2, true, NETCAM_E_PARAMETER},
                      RefusedCase{"NoWindowNoCallback", "", 1, false, NETCAM_E_PARAMETER}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NetcamPreviewTest, BadHandleIsRejected) {
    // Only Init runs and no login is made, so both -1 and a large handle are unknown.
    NET_DVR_Init();
    int panel = 0;
    NETCAM_CLIENTINFO client{1, 0, &panel, nullptr};
    for (std::int32_t handle : {-1, 1000000}) {
        EXPECT_EQ(NET_DVR_RealPlay_V30(handle, &client, nullptr, nullptr, 1), -1);
        EXPECT_EQ(NET_DVR_GetLastError(), NETCAM_E_BAD_HANDLE);
    }
}

}  // namespace
}  // namespace netcam::test
