// The Qt preview target with a real simulated camera: the panel keeps its caption until the
// first picture, which then arrives on the GUI thread and fills the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <atomic>

#include "netcam/netcam.h"
#include "netcam/qt/preview.h"
#include "netcam/tests/camera_fixture.h"

namespace netcam::test {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "netcam_qt_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes GUI events until done() holds or the deadline passes.
template <typename Done>
bool ProcessEventsUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST(NetcamQtPreviewTest, PanelShowsPicturesAfterFirstArrives) {
    App();
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({"--size", "320x180"}));
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    const std::int32_t user =
        NET_DVR_Login_V30("127.0.0.1", static_cast<std::uint16_t>(camera.Port()), "", "", &info);
    ASSERT_GE(user, 0);
    EXPECT_EQ(info.pictureWidth, 320);
    EXPECT_EQ(info.pictureHeight, 180);

    QWidget panel;
    auto* caption = new QLabel("无信号！", &panel);
    (new QVBoxLayout(&panel))->addWidget(caption);
    panel.resize(400, 300);
    panel.show();

    const HWND handle = netcam::qt::AttachPreview(&panel);
    EXPECT_EQ(netcam::qt::AttachPreview(&panel), handle);
    ASSERT_NE(handle, nullptr);
    auto* view = panel.findChild<QWidget*>("netcam_preview");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isHidden());  // the caption shows until a picture arrives
    EXPECT_TRUE(netcam::qt::PreviewPictureSize(&panel).isEmpty());

    NETCAM_CLIENTINFO client{1, 0, handle, nullptr};
    ASSERT_GE(NET_DVR_RealPlay_V30(user, &client, nullptr, nullptr, 1), 0);
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return !netcam::qt::PreviewPictureSize(&panel).isEmpty(); }));
    EXPECT_EQ(netcam::qt::PreviewPictureSize(&panel), QSize(320, 180));
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->geometry(), panel.rect());

    panel.resize(200, 100);  // the view follows the panel
    EXPECT_TRUE(ProcessEventsUntil([&] { return view->geometry() == panel.rect(); }));
}

TEST(NetcamQtPreviewTest, DestroyedPanelStopsDeliveryWhilePreviewRuns) {
    App();
    CameraProcess camera;
    ASSERT_TRUE(camera.Start({"--size", "64x64"}));
    NET_DVR_Init();
    NETCAM_DEVICEINFO info{};
    const std::int32_t user =
        NET_DVR_Login_V30("127.0.0.1", static_cast<std::uint16_t>(camera.Port()), "", "", &info);
    ASSERT_GE(user, 0);
    HWND handle;
    {
        QWidget panel;
        handle = netcam::qt::AttachPreview(&panel);
        NETCAM_CLIENTINFO client{1, 0, handle, nullptr};
        ASSERT_GE(NET_DVR_RealPlay_V30(user, &client, nullptr, nullptr, 1), 0);
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return !netcam::qt::PreviewPictureSize(&panel).isEmpty(); }));
    }
    // The preview goes on for a closed panel: later pictures must find no sink (a use after
    // free here shows under the address sanitizer).
    std::atomic<int> more{0};
    NETCAM_CLIENTINFO counting{1, 0, nullptr, nullptr};
    ASSERT_GE(NET_DVR_RealPlay_V30(
                  user, &counting,
                  [](std::int32_t, std::uint32_t, std::uint8_t*, std::uint32_t, void* n) {
                      ++*static_cast<std::atomic<int>*>(n);
                  },
                  &more, 1),
              0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return more >= 3; }));
}

}  // namespace
}  // namespace netcam::test
