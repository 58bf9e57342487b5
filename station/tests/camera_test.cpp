// OpenCamera and the capture rules against `vemora-sim camera`, through the real netcam.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>

#include "station/core/main_core.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"
#include "testkit/testkit.h"

namespace {

using stationtest::SimCamera;

struct Traced {
    QStringList lines;
    TStationSession session;
    TConfig& Config = session.Config;
    std::unique_ptr<TMainCore> core;
    Traced() {
        stationtest::App();
        TMainSeams seams;
        seams.writeTrace = [this](const QString& t) { lines << t; };
        seams.speak = [](const QString&) {};
        core = std::make_unique<TMainCore>(session, seams);
        core->Panel_cam1 = &panel;  // a window handle; the library never dereferences it
    }
    int panel = 0;
};

bool IsJpegFile(const std::string& path) {
    const std::string b = testkit::ReadFile(path);
    return b.size() > 4 && b.compare(0, 2, "\xff\xd8") == 0 &&
           b.compare(b.size() - 2, 2, "\xff\xd9") == 0;
}

// A weigh order seam that accepts each order and records "<weight> <front saved> <rear saved>".
auto RecordOrders(QStringList& orders) {
    return [&orders](const QString&, const QString& p1, const QString& p2, std::int32_t w) {
        orders << QStringLiteral("%1 %2 %3")
                      .arg(w)
                      .arg(!p1.isEmpty() && QFile::exists(p1))
                      .arg(!p2.isEmpty() && QFile::exists(p2));
        return true;
    };
}

// Seams of a weighing core whose bridge is always ready: it stays silent, accepts each order
// into orders (as RecordOrders) and keeps its traces in traces.
TMainSeams WeighingSeams(QStringList& orders, QStringList& traces) {
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    seams.writeTrace = [&traces](const QString& t) { traces << t; };
    seams.getBulkStatus = [](const QString&) { return true; };
    seams.submitWeighOrder = RecordOrders(orders);
    return seams;
}

// A station in dir with both cameras on 127.0.0.1 (front and rear ports, the site's account),
// weighing after 100 steady readings.
void SetUpTwoCameras(TStationSession& session, const testkit::TempDir& dir, int frontPort,
                     int rearPort) {
    stationtest::App();
    TConfig& Config = session.Config;
    session.AppPath = QString::fromStdString(dir.Path()) + "/";
    session.DiBangInfo = TDiBangInfo{"demo", "east", "YH_A9", "IPC", "1001"};
    Config.cam1Ip = Config.cam2IP = "127.0.0.1";
    Config.cam1port = frontPort;
    Config.cam2port = rearPort;
    Config.camLoginUserName = "admin";
    Config.camLoginPwd = "12345";
    Config.weight_same_count = 100;
}

// One truck of kg over the indicator: an empty bridge (held long enough to unlock), then 100
// steady readings.
void WeighTruck(TMainCore& core, int kg) {
    for (const int w : {0, kg}) {
        const QByteArray frame = stationtest::WeightFrame(w);
        for (int i = 0; i < (w ? 100 : TWeighCycle::kHoldReadings); ++i) {
            core.Comm1ReceiveData(&core.Comm1, frame.constData(), 12);
            ASSERT_TRUE(stationtest::RunEventsUntil([&] { return !core.Busy(); }, 30000));
        }
    }
}

TEST(CameraChannel, OpenCameraTable) {
    struct Row {
        const char* name;
        std::vector<std::string> cameraArgs;
        const char* password;
        int portOffset;  // added to the camera's port in the settings
        bool result;
        const char* loginTrace;
        bool playOk;
    };
    const Row rows[] = {
        {"digest login and preview",
         {"--auth", "digest"},
         "12345",
         0,
         true,
         "LoginErrCode1: 0",
         true},
        {"basic login", {"--auth", "basic"}, "12345", 0, true, "LoginErrCode1: 0", true},
        {"wrong password", {}, "54321", 0, false, "LoginErrCode1: 3", false},
        {"port above 65535 keeps its low 16 bits",
         {},
         "12345",
         65536,
         true,
         "LoginErrCode1: 0",
         true},
        {"preview refused still connected",
         {"--fault", "nopreview"},
         "12345",
         0,
         true,
         "LoginErrCode1: 0",
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SimCamera cam(r.cameraArgs);
        ASSERT_GT(cam.Port(), 0);
        Traced t;
        t.Config.cam1Ip = "127.0.0.1";
        t.Config.cam1port = cam.Port() + r.portOffset;
        t.Config.camLoginUserName = "admin";
        t.Config.camLoginPwd = r.password;
        EXPECT_EQ(t.core->OpenCamera(1), r.result);
        ASSERT_FALSE(t.lines.isEmpty());
        EXPECT_EQ(t.lines[0], r.loginTrace);
        if (r.result) {
            ASSERT_EQ(t.lines.size(), 2);
            EXPECT_EQ(t.lines[1] == "PlayErrCode1: 0", r.playOk) << t.lines[1].toStdString();
            EXPECT_EQ(t.core->Camera1.PlayHandle >= 0, r.playOk);
        } else {
            EXPECT_EQ(t.lines.size(), 1);
            EXPECT_LT(t.core->Camera1.UserID, 0);
        }
    }
}

TEST(CameraChannel, CaptureRules) {
    SimCamera cam;
    ASSERT_GT(cam.Port(), 0);
    testkit::TempDir dir;
    stationtest::App();
    TCameraDevice good, refused;
    good.Login("127.0.0.1", "admin", "12345", static_cast<std::uint16_t>(cam.Port()));
    ASSERT_EQ(good.LastError, 0u);
    ASSERT_GE(good.UserID, 0);
    const std::string picture = dir.File("front_1.jpg");
    EXPECT_TRUE(good.CaptureJPEG(QString::fromStdString(picture), 0, 19));
    EXPECT_EQ(good.LastError, 0u);
    EXPECT_TRUE(IsJpegFile(picture));

    refused.Login("127.0.0.1", "admin", "wrong", static_cast<std::uint16_t>(cam.Port()));
    EXPECT_LT(refused.UserID, 0);
    EXPECT_NE(refused.LastError, 0u);
    const std::string none = dir.File("none_1.jpg");
    EXPECT_FALSE(refused.CaptureJPEG(QString::fromStdString(none), 0, 19));
    EXPECT_FALSE(testkit::ReadFile(none).size());
    // Not attempted: the code is the library's latest, here the failed login's own.
    EXPECT_EQ(refused.LastError, static_cast<std::uint32_t>(NETCAM_E_PASSWORD));

    // A picture into a folder that does not exist fails with a non-zero code.
    EXPECT_FALSE(good.CaptureJPEG(QString::fromStdString(dir.File("no/such/x.jpg")), 0, 19));
    EXPECT_NE(good.LastError, 0u);
}

TEST(CameraChannel, BrokenPictureIsNoCapture) {
    SimCamera cam({"--fault", "broken"});
    ASSERT_GT(cam.Port(), 0);
    testkit::TempDir dir;
    TCameraDevice device;
    device.Login("127.0.0.1", "admin", "12345", static_cast<std::uint16_t>(cam.Port()));
    ASSERT_GE(device.UserID, 0);  // any answer logs in
    EXPECT_FALSE(device.CaptureJPEG(QString::fromStdString(dir.File("b.jpg")), 0, 19));
    EXPECT_EQ(device.LastError, static_cast<std::uint32_t>(NETCAM_E_NOT_JPEG));
    EXPECT_TRUE(testkit::ReadFile(dir.File("b.jpg")).empty());
}

}  // namespace

namespace {

TEST(CameraChannel, CameraRestartedBetweenWeighingsGivesTheNextOneBothPictures) {
    auto cam = std::make_unique<SimCamera>(std::vector<std::string>{"--auth", "digest"});
    const int port = cam->Port();
    ASSERT_GT(port, 0);
    testkit::TempDir dir;
    TStationSession session;
    SetUpTwoCameras(session, dir, port, port);
    QStringList orders;  // "<weight> <front saved> <rear saved>"
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    seams.writeTrace = [](const QString&) {};
    seams.getBulkStatus = [](const QString&) { return true; };
    seams.submitWeighOrder = RecordOrders(orders);
    TMainCore core(session, seams);
    ASSERT_TRUE(core.OpenCamera(1));
    ASSERT_TRUE(core.OpenCamera(2));
    ASSERT_NO_FATAL_FAILURE(WeighTruck(core, 1560));
    // The camera restarts on the same port: its connections and nonces are gone.
    cam.reset();
    cam = std::make_unique<SimCamera>(
        std::vector<std::string>{"--auth", "digest", "--port", std::to_string(port)});
    ASSERT_EQ(cam->Port(), port);
    ASSERT_NO_FATAL_FAILURE(WeighTruck(core, 1570));
    EXPECT_EQ(orders, (QStringList{"0 0 0", "1560 1 1", "0 0 0", "1570 1 1"}));
}

}  // namespace

namespace {

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A camera that goes away and comes back, again and again, costs the station nothing: each
// login again releases the connection, preview and handle the old one held.
TEST(CameraChannel, OutagesAndReturnsLeaveTheDescriptorsWhereTheyWere) {
    auto cam = std::make_unique<SimCamera>(std::vector<std::string>{"--auth", "digest"});
    const int port = cam->Port();
    ASSERT_GT(port, 0);
    testkit::TempDir dir;
    Traced t;
    t.Config.cam1Ip = "127.0.0.1";
    t.Config.cam1port = port;
    t.Config.camLoginUserName = "admin";
    t.Config.camLoginPwd = "12345";
    const auto outageAndReturn = [&] {
        cam.reset();                          // the camera goes away
        EXPECT_FALSE(t.core->OpenCamera(1));  // a retry while it is away
        cam = std::make_unique<SimCamera>(
            std::vector<std::string>{"--auth", "digest", "--port", std::to_string(port)});
        ASSERT_EQ(cam->Port(), port);
        ASSERT_TRUE(t.core->OpenCamera(1));  // back
        ASSERT_TRUE(t.core->Camera1.CaptureJPEG(QString::fromStdString(dir.File("f.jpg")), 0, 19));
    };
    ASSERT_TRUE(t.core->OpenCamera(1));
    outageAndReturn();  // whatever the first one sets up for good
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        outageAndReturn();
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

// A camera that is down at the bring-up and up 5 s later is back before the next truck, whose
// order carries both pictures.
TEST(CameraChannel, CameraDownAtBringUpIsBackForTheNextTruck) {
    SimCamera front;
    ASSERT_GT(front.Port(), 0);
    const int rearPort = testkit::FreeLoopbackPort();
    testkit::TempDir dir;
    TStationSession session;
    SetUpTwoCameras(session, dir, front.Port(), rearPort);
    session.Config.yiBiaoCom = "/nonexistent/vemora-com";
    QStringList orders, traces;
    TMainCore core(session, WeighingSeams(orders, traces));
    core.StartBringUp();
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return traces.contains(QStringLiteral("LoginErrCode2: 2")) && !core.Busy(); },
        15000));
    EXPECT_FALSE(session.Cam2Connected);
    stationtest::RunEventsUntil([] { return false; }, 5000);
    SimCamera rear({"--port", std::to_string(rearPort)});  // up 5 s later
    ASSERT_EQ(rear.Port(), rearPort);
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return traces.count(QString::fromUtf8("摄像机2恢复")) == 1; }, 30000));
    EXPECT_TRUE(session.Cam2Connected);
    ASSERT_NO_FATAL_FAILURE(WeighTruck(core, 1560));
    EXPECT_EQ(orders, (QStringList{"0 0 0", "1560 1 1"}));
    EXPECT_EQ(traces.count(QString::fromUtf8("摄像机2恢复")), 1);
}

}  // namespace

namespace {

// Every file under dir whose name holds ".jpg", whole pictures and temporary parts alike.
QStringList PictureFiles(const testkit::TempDir& dir) {
    QStringList found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (e.path().filename().string().find(".jpg") != std::string::npos)
            found << QString::fromStdString(e.path().string());
    return found;
}

// A station stopped while a camera has taken its request and never answers stops at once: the
// request is abandoned rather than waited out, no picture is left of it, and the stop is not
// traced as a camera failure.
TEST(CameraChannel, StopAbandonsTheRequestOfAStalledCamera) {
    struct Row {
        const char* name;
        bool captureInFlight;  // false: the bring-up's login is in flight
    };
    const Row rows[] = {{"login at the bring-up", false}, {"capture of a weighing", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto cam = std::make_unique<SimCamera>(r.captureInFlight
                                                   ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"--fault", "stall"});
        const int port = cam->Port();
        ASSERT_GT(port, 0);
        testkit::TempDir dir;
        TStationSession session;
        SetUpTwoCameras(session, dir, port, port);
        session.Config.yiBiaoCom = "/nonexistent/vemora-com";
        QStringList orders, traces;
        auto core = std::make_unique<TMainCore>(session, WeighingSeams(orders, traces));
        if (r.captureInFlight) {
            ASSERT_TRUE(core->OpenCamera(1));
            ASSERT_TRUE(core->OpenCamera(2));
            // The camera hangs: same port, now accepting and never answering.
            cam.reset();
            cam = std::make_unique<SimCamera>(
                std::vector<std::string>{"--fault", "stall", "--port", std::to_string(port)});
            ASSERT_EQ(cam->Port(), port);
            const auto feed = [&](int kg) {
                const QByteArray frame = stationtest::WeightFrame(kg);
                core->Comm1ReceiveData(&core->Comm1, frame.constData(), 12);
            };
            feed(0);
            ASSERT_TRUE(stationtest::RunEventsUntil([&] { return !core->Busy(); }, 30000));
            for (int i = 0; i < 100 && core->Cycle.Step() != TCycleStep::FrontCapture; ++i) {
                feed(1560);
                stationtest::RunEventsUntil(
                    [&] { return !core->Busy() || core->Cycle.Step() == TCycleStep::FrontCapture; },
                    30000);
            }
            ASSERT_EQ(core->Cycle.Step(), TCycleStep::FrontCapture);
        } else {
            core->StartBringUp();
            ASSERT_TRUE(stationtest::RunEventsUntil([&] { return core->Busy(); }, 30000));
        }
        stationtest::RunEventsUntil([] { return false; }, 300);  // the request reaches the camera
        const qsizetype tracedBefore = traces.size();
        const auto stopStart = std::chrono::steady_clock::now();
        core.reset();
        const auto stopTook = std::chrono::steady_clock::now() - stopStart;
        EXPECT_LT(stopTook, std::chrono::seconds(2));
        // The weighing cut short is kept for review; nothing else is traced.
        const QStringList expected =
            r.captureInFlight
                ? QStringList{QString::fromUtf8("程序退出时称重单未提交 (重量 1560 千克)，已保留在 "
                                                "pic/unsent，没有照片")}
                : QStringList{};
        EXPECT_EQ(traces.mid(tracedBefore), expected)
            << traces.mid(tracedBefore).join(" | ").toStdString();
        EXPECT_TRUE(PictureFiles(dir).isEmpty()) << PictureFiles(dir).join(" ").toStdString();
    }
}

}  // namespace
