// Device bring-up and the status monitor, with a fake camera library, a fake clock and a
// pseudo-terminal for the indicator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>

#include "station/tests/cycle_fixture.h"
#include "testkit/testkit.h"

namespace {

using stationtest::CycleFixture;
using testkit::Pty;

void ConfigureCameras(TConfig& Config, std::int32_t port1 = 8001, std::int32_t port2 = 8002) {
    Config.cam1Ip = "front";
    Config.cam2IP = "rear";
    Config.cam1port = port1;
    Config.cam2port = port2;
    Config.camLoginUserName = "admin";
    Config.camLoginPwd = "12345";
}

QStringList Glyphs(const TDeviceGlyphs& g) {
    auto n = [](TGlyphImage i) { return QString::number(static_cast<int>(i)); };
    return {n(g.cam1), n(g.cam2), n(g.yibiao), n(g.bobao)};
}

TEST(BringUp, ConnectDevicesTable) {
    struct Row {
        const char* name;
        std::uint32_t frontLogin, rearLogin, rearPlay;
        const char* meterType;
        bool portExists;
        bool result;
        QStringList glyphs;  // cam1, cam2, yibiao, bobao
    };
    const Row rows[] = {
        {"all devices", 0, 0, 0, "YH_A9", true, true, {"0", "0", "0", "0"}},
        {"camera 1 refused", 3, 0, 0, "YH_A9", true, false, {"1", "0", "0", "0"}},
        {"camera 2 preview refused still connected",
         0,
         0,
         9,
         "KL_D2008",
         true,
         true,
         {"0", "0", "0", "0"}},
        {"indicator port missing", 0, 0, 0, "yh_a9", false, false, {"0", "0", "1", "0"}},
        {"model the station cannot read", 0, 0, 0, "XK3190", true, false, {"0", "0", "1", "0"}},
        {"nothing works", 2, 2, 0, "KL_D2008", false, false, {"1", "1", "1", "0"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f(100, r.meterType);
        Pty pty;
        ConfigureCameras(f.session.Config);
        f.session.Config.yiBiaoCom =
            r.portExists ? QString::fromStdString(pty.Path()) : "/nonexistent/vemora-com";
        f.sdk.cameras["front"].loginError = r.frontLogin;
        f.sdk.cameras["rear"].loginError = r.rearLogin;
        f.sdk.cameras["rear"].playError = r.rearPlay;
        TDeviceGlyphs shown;
        f.core->OnGlyphsChanged = [&](const TDeviceGlyphs& g) { shown = g; };
        f.core->StartBringUp();
        EXPECT_TRUE(f.core->tmr_ConnectDevice.isActive());
        f.core->tmr_ConnectDeviceTimer();
        EXPECT_FALSE(f.core->tmr_ConnectDevice.isActive());  // runs once
        EXPECT_TRUE(f.core->Busy());                         // the cameras log in on the worker
        ASSERT_TRUE(f.Settle());
        const QString ok = QString::fromUtf8("地磅服务启动成功");
        EXPECT_EQ(f.Count("log:" + ok), r.result ? 1 : 0);
        EXPECT_EQ(f.Count("speak:" + ok), r.result ? 1 : 0);
        EXPECT_EQ(f.Count(QString::fromUtf8("log:硬件连接失败,请配置")), r.result ? 0 : 1);
        EXPECT_EQ(Glyphs(shown), r.glyphs);
        const bool readable = MeterModelOf(r.meterType) != TMeterModel::None;
        EXPECT_EQ(f.core->Comm1.IsOpen(), r.portExists && readable);
        // A model the station cannot read is named in the trace and on screen.
        const QString unsupported = QString::fromUtf8("不支持的仪表型号: ") + r.meterType;
        EXPECT_EQ(f.Count("log:" + unsupported), readable ? 0 : 1);
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:仪表串口打开失败: ") + unsupported),
                  readable ? 0 : 1);
        EXPECT_EQ(f.core->tmr_ReopenMeter.isActive(), readable && !r.portExists);
    }
}

TEST(BringUp, OpenCameraTracesAndPorts) {
    CycleFixture f;
    ConfigureCameras(f.session.Config, 70000,
                     8002);  // above 65535: only the low 16 bits reach the library
    f.sdk.cameras["front"].playError = 9;
    f.sdk.cameras["rear"].loginError = 0x80000003u;
    f.sdk.calls.clear();
    f.events.clear();
    EXPECT_TRUE(f.core->OpenCamera(1));
    EXPECT_FALSE(f.core->OpenCamera(2));
    EXPECT_EQ(f.events, (QStringList{"trace:LoginErrCode1: 0", "trace:PlayErrCode1: 9",
                                     "trace:LoginErrCode2: -2147483645"}));
    ASSERT_GE(f.sdk.calls.size(), 6u);
    EXPECT_EQ(f.sdk.calls[1], "logout 0");  // the fixture's login goes first
    EXPECT_EQ(f.sdk.calls[2], "login front:4464 admin 12345");
    EXPECT_EQ(f.sdk.calls[3].rfind("play ", 0), 0u);
    EXPECT_NE(f.sdk.calls[3].find("ch1 blocking1"), std::string::npos);
    EXPECT_EQ(f.core->Camera1.PlayHandle, -1);
    EXPECT_LT(f.core->Camera2.UserID, 0);
}

TEST(BringUp, OpenMeterPortTable) {
    struct Row {
        const char* meterType;
        bool portExists;
        bool result;
        int baud;
        int interval;
    };
    const Row rows[] = {
        {"YH_A9", true, true, 4800, 50},    {"yh_a9", true, true, 4800, 50},
        {"KL_D2008", true, true, 9600, 10}, {"YH_A9", false, false, 4800, 50},
        {"", false, false, 9600, 0},        {"OTHER", true, false, 9600, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.meterType);
        CycleFixture f(100, r.meterType);
        Pty pty;
        f.session.Config.yiBiaoCom =
            r.portExists ? QString::fromStdString(pty.Path()) : "/nonexistent/vemora-com";
        EXPECT_EQ(f.core->OpenMeterPort(), r.result);
        EXPECT_EQ(f.core->Comm1.BaudRate, r.baud);
        EXPECT_EQ(f.core->Comm1.ReadIntervalTimeout, r.interval);
        if (r.result && r.portExists && r.interval) {
            EXPECT_FALSE(f.core->OpenMeterPort());  // already open: StartComm raises
        }
    }
}

TEST(StatusMonitor, LivenessTable) {
    struct Row {
        const char* name;
        bool before;
        std::uint64_t lastData;  // 0: no delivery yet
        std::uint64_t age;
        bool after;
    };
    const Row rows[] = {
        {"no delivery keeps true", true, 0, 0, true},
        {"no delivery keeps false", false, 0, 0, false},
        {"fresh", false, 1, 0, true},
        {"3000 ms old", false, 1, 3000, true},
        {"3001 ms old", true, 1, 3001, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.session.MeterConnected = r.before;
        if (r.lastData) f.core->LastDataTick = f.clock;
        f.Advance(r.age);
        TDeviceGlyphs shown;
        f.core->OnGlyphsChanged = [&](const TDeviceGlyphs& g) { shown = g; };
        f.core->tmr_DeviceStatusTimer();
        EXPECT_EQ(f.session.MeterConnected, r.after);
        EXPECT_EQ(shown.yibiao, r.after ? TGlyphImage::Connected : TGlyphImage::NotConnected);
        EXPECT_EQ(shown.bobao, TGlyphImage::Connected);
    }
}

TEST(StatusMonitor, RejectedDeliveriesCountAsLifeAndGlyphRecovers) {
    CycleFixture f;
    f.session.MeterConnected = true;
    f.FeedBytes("short");  // rejected, but a sign of life
    f.Advance(3001);
    f.core->tmr_DeviceStatusTimer();
    EXPECT_FALSE(f.session.MeterConnected);
    f.FeedBytes("short");
    f.Advance(10);
    f.core->tmr_DeviceStatusTimer();
    EXPECT_TRUE(f.session.MeterConnected);
}

TEST(StatusMonitor, AnIndicatorThatFallsSilentAndTalksAgainIsTracedOnceEach) {
    CycleFixture f;
    f.session.MeterConnected = true;
    f.core->Comm1.CommName = "COM1";
    f.Feed(0);
    for (int tick = 0; tick < 3; ++tick) {  // silent for three status ticks
        f.Advance(3001);
        f.core->tmr_DeviceStatusTimer();
    }
    f.Feed(0);
    f.core->tmr_DeviceStatusTimer();
    f.core->tmr_DeviceStatusTimer();
    EXPECT_EQ(f.After("trace:仪表"),
              (QStringList{"无数据 (超过 3 秒): COM1", "数据恢复: COM1"}));
}

TEST(StatusMonitor, WithoutBringUpShowsDevicesDisconnectedAndSpeechOn) {
    CycleFixture f;
    EXPECT_TRUE(f.core->tmr_DeviceStatus.isActive());
    EXPECT_EQ(f.core->tmr_DeviceStatus.interval(), 3000);
    EXPECT_FALSE(f.core->tmr_ConnectDevice.isActive());
    EXPECT_EQ(Glyphs(f.core->Glyphs), (QStringList{"1", "1", "1", "1"}));
    f.core->tmr_DeviceStatusTimer();
    EXPECT_EQ(Glyphs(f.core->Glyphs), (QStringList{"1", "1", "1", "0"}));
}

}  // namespace

namespace {

// A pty whose slave side is published under a fixed link, like a USB adapter's device name.
class LinkedPty {
public:
    explicit LinkedPty(const std::string& link) : m_link(link) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(m_master);
        ::unlockpt(m_master);
        ::unlink(link.c_str());
        EXPECT_EQ(::symlink(::ptsname(m_master), link.c_str()), 0);
    }
    ~LinkedPty() { Remove(); }
    void Remove() {  // the device goes away
        if (m_master < 0) return;
        ::unlink(m_link.c_str());
        ::close(m_master);
        m_master = -1;
    }
    void Write(int kg) {
        const QByteArray f = stationtest::WeightFrame(kg);
        [[maybe_unused]] auto n = ::write(m_master, f.constData(), 12);
    }

private:
    std::string m_link;
    int m_master = -1;
};

// No stale weight beside a red indicator light: the display shows dashes until frames come
// again, whether the device went away or only went quiet.
TEST(BringUp, WeightDisplayClearsWhenTheIndicatorIsUnplugged) {
    for (const bool deviceGone : {true, false}) {
        SCOPED_TRACE(deviceGone ? "adapter unplugged" : "cable pulled: no more frames");
        CycleFixture f(100, "KL_D2008");
        const std::string link = f.dir.File("ttyUSB0");
        auto pty = std::make_unique<LinkedPty>(link);
        f.session.Config.yiBiaoCom = QString::fromStdString(link);
        ASSERT_TRUE(f.core->OpenMeterPort());
        pty->Write(77777);
        ASSERT_TRUE(stationtest::RunEventsUntil([&] { return f.shown.contains("77777"); }, 5000));
        if (deviceGone) pty->Remove();
        ASSERT_TRUE(stationtest::RunEventsUntil(
            [&] { return f.shown.back() == TMainCore::kNoReading; }, 4000));
        if (deviceGone) {
            pty = std::make_unique<LinkedPty>(link);  // plugged back in
            ASSERT_TRUE(stationtest::RunEventsUntil([&] { return f.core->Comm1.IsOpen(); }, 5000));
        }
        bool back = false;
        for (int i = 0; i < 50 && !back; ++i) {
            pty->Write(1570);
            back = stationtest::RunEventsUntil([&] { return f.shown.back() == "1570"; }, 100);
        }
        EXPECT_TRUE(back);
    }
}

// Why the indicator's port cannot be opened is traced, once for each new reason: the port is
// tried every 3 s while it stays away, and a missing device or a missing dialout group must
// not look alike.
TEST(BringUp, WhyTheIndicatorPortFailsIsTracedOncePerReason) {
    CycleFixture f(100, "KL_D2008");
    const std::string missing = f.dir.File("ttyUSB9");
    const std::string notSerial = f.dir.File("plain-file");
    testkit::WriteFile(notSerial, "x");
    Pty pty;
    const auto traces = [&] {
        QStringList t;
        for (const QString& e : f.events)
            if (e.startsWith(QString::fromUtf8("trace:仪表串口打开失败: "))) t << e.mid(6);
        return t;
    };
    struct Step {
        std::string port;
        bool opens;
        QStringList traced;  // all so far
    };
    const QString noDevice = QString::fromUtf8("仪表串口打开失败: cannot open ") + missing.c_str() +
                             ": No such file or directory";
    const QString noSerial = QString::fromUtf8("仪表串口打开失败: not a serial line: ") +
                             notSerial.c_str() + ": Inappropriate ioctl for device";
    const Step steps[] = {
        {missing, false, {noDevice}},
        {missing, false, {noDevice}},  // the same reason again: not traced again
        {notSerial, false, {noDevice, noSerial}},
        {pty.Path(), true, {noDevice, noSerial}},
        {missing, false, {noDevice, noSerial, noDevice}},  // away again after it worked
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.port);
        f.core->Comm1.StopComm();
        f.session.Config.yiBiaoCom = QString::fromStdString(s.port);
        EXPECT_EQ(f.core->OpenMeterPort(), s.opens);
        EXPECT_EQ(traces(), s.traced);
    }
}

TEST(BringUp, IndicatorPortThatGoesAwayIsOpenedAgain) {
    CycleFixture f(100, "KL_D2008");
    const std::string link = f.dir.File("ttyUSB0");
    auto first = std::make_unique<LinkedPty>(link);
    f.session.Config.yiBiaoCom = QString::fromStdString(link);
    ASSERT_TRUE(f.core->OpenMeterPort());
    first->Write(1560);
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return f.shown.contains("1560"); }, 5000));
    ASSERT_EQ(f.core->WeightList.size(), 1u);

    first->Remove();  // unplugged
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return f.Count(QString::fromUtf8("trace:仪表串口断开: ") + link.c_str()) == 1; },
        5000));
    EXPECT_EQ(f.core->Glyphs.yibiao, TGlyphImage::NotConnected);
    EXPECT_TRUE(f.core->WeightList.empty());  // no weighing goes on with readings from before
    LinkedPty second(link);                   // plugged back: the same name, a new device
    QElapsedTimer back;
    back.start();
    bool resumed = false;
    while (!resumed && back.elapsed() < 8000) {
        second.Write(1570);
        resumed = stationtest::RunEventsUntil([&] { return f.shown.contains("1570"); }, 100);
    }
    ASSERT_TRUE(resumed);
    EXPECT_LT(back.elapsed(), 5000);  // reopened on the next 3 s attempt
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:仪表串口断开: ") + link.c_str()), 1);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:仪表串口恢复: ") + link.c_str()), 1);
    f.core->tmr_DeviceStatusTimer();
    EXPECT_EQ(f.core->Glyphs.yibiao, TGlyphImage::Connected);
}

}  // namespace

namespace {

TEST(BringUp, CameraThatFailsACaptureIsLoggedInAgainAndTheNextWeighingHasBothPictures) {
    CycleFixture f;
    ConfigureCameras(f.session.Config);
    f.session.Cam1Connected = f.session.Cam2Connected = true;
    f.sdk.cameras["front"].captureError = 2;  // the camera went away
    f.Feed(1560, 100);
    ASSERT_EQ(f.Submits().size(), 1);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1断开")), 1);
    EXPECT_FALSE(f.session.Cam1Connected);
    EXPECT_EQ(f.core->Glyphs.cam1, TGlyphImage::NotConnected);
    EXPECT_EQ(f.core->Glyphs.cam2, TGlyphImage::Connected);
    f.sdk.cameras["front"].captureError = 0;  // back (the worker is idle until the retry)
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return f.Count(QString::fromUtf8("trace:摄像机1恢复")) == 1; }, 10000));
    EXPECT_TRUE(f.session.Cam1Connected);
    EXPECT_EQ(f.core->Glyphs.cam1, TGlyphImage::Connected);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:LoginErrCode1: 0")), 0);  // retries are quiet
    f.Feed(0, TWeighCycle::kHoldReadings);
    f.Feed(1570, 100);
    const QStringList orders = f.Submits();
    ASSERT_EQ(orders.size(), 3);  // the first truck, the zero, the next truck
    const QStringList parts = orders.back().split(':');
    EXPECT_EQ(parts[2], "1570");
    EXPECT_FALSE(parts[3].isEmpty());  // front picture
    EXPECT_FALSE(parts[4].isEmpty());  // rear picture
}

}  // namespace

namespace {

// A preview that stops getting pictures brings the camera back without waiting for a truck,
// and the camera logged in again runs one preview: the old one is stopped, the new one watched.
TEST(BringUp, CameraWhosePreviewBreaksIsLoggedInAgainWithOnePreview) {
    CycleFixture f;
    ConfigureCameras(f.session.Config);
    f.core->ConnectDevices();
    ASSERT_TRUE(f.session.Cam1Connected);
    ASSERT_TRUE(f.session.Cam2Connected);
    const std::int32_t first = f.core->Camera1.PlayHandle;
    ASSERT_GE(first, 0);
    f.events.clear();

    f.sdk.brokenPreview = first;
    f.core->tmr_DeviceStatusTimer();
    f.core->tmr_DeviceStatusTimer();  // still away: nothing more to say
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1断开")), 1);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机2断开")), 0);
    EXPECT_FALSE(f.session.Cam1Connected);
    EXPECT_EQ(f.core->Glyphs.cam1, TGlyphImage::NotConnected);
    EXPECT_EQ(f.core->Glyphs.cam2, TGlyphImage::Connected);

    f.sdk.brokenPreview = -1;  // the camera answers again
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return f.Count(QString::fromUtf8("trace:摄像机1恢复")) == 1; }, 10000));
    EXPECT_EQ(f.core->Glyphs.cam1, TGlyphImage::Connected);
    const std::vector<std::string> calls = f.sdk.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stop " + std::to_string(first)), calls.end());
    const std::int32_t second = f.core->Camera1.PlayHandle;
    EXPECT_NE(second, first);

    f.sdk.brokenPreview = second;  // the new preview is the one watched
    f.core->tmr_DeviceStatusTimer();
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1断开")), 2);
}

}  // namespace

namespace {

// A camera that is down at the bring-up is not left down until a truck finds out: it is logged
// in again by the back-off, quietly, and its return is traced once.
TEST(BringUp, CameraDownAtBringUpIsBroughtBackByTheBackOff) {
    CycleFixture f;
    ConfigureCameras(f.session.Config);
    f.session.Config.yiBiaoCom = "/nonexistent/vemora-com";
    f.sdk.cameras["rear"].loginError = 2;  // not reachable yet
    f.core->StartBringUp();
    f.core->tmr_ConnectDeviceTimer();
    ASSERT_TRUE(f.Settle());
    EXPECT_FALSE(f.session.Cam2Connected);
    EXPECT_EQ(f.core->Glyphs.cam2, TGlyphImage::NotConnected);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机2断开")), 0);  // its login said why
    f.sdk.cameras["rear"].loginError = 0;                           // up now
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return f.Count(QString::fromUtf8("trace:摄像机2恢复")) == 1; }, 10000));
    EXPECT_TRUE(f.session.Cam2Connected);
    EXPECT_EQ(f.core->Glyphs.cam2, TGlyphImage::Connected);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:LoginErrCode2: 2")), 1);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1恢复")), 0);  // camera 1 was never down
}

// Logging a camera in again releases what the old login held: its preview and its login.
TEST(BringUp, LoginAgainReleasesTheOldLoginAndPreview) {
    CycleFixture f;
    ConfigureCameras(f.session.Config);
    ASSERT_TRUE(f.core->OpenCamera(1));
    const std::int32_t user = f.core->Camera1.UserID;
    const std::int32_t play = f.core->Camera1.PlayHandle;
    f.sdk.calls.clear();
    f.sdk.cameras["front"].loginError = 2;
    EXPECT_FALSE(f.core->OpenCamera(1));  // down: the old login is released all the same
    f.sdk.cameras["front"].loginError = 0;
    EXPECT_TRUE(f.core->OpenCamera(1));
    EXPECT_TRUE(f.core->OpenCamera(1));
    const std::vector<std::string> expected = {"init", "stop " + std::to_string(play),
                                               "logout " + std::to_string(user),
                                               "login front:8001 admin 12345"};
    ASSERT_GE(f.sdk.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(f.sdk.calls.begin(), f.sdk.calls.begin() + 4), expected);
    int logouts = 0;
    for (const std::string& c : f.sdk.calls) logouts += c.rfind("logout ", 0) == 0;
    EXPECT_EQ(logouts, 2);  // the failed login held nothing to release
}

}  // namespace
