// One truck with every real part: `vemora-sim indicator` on a pseudo-terminal read by TComm,
// `vemora-sim cloud` and two `vemora-sim camera`s on loopback through libcurl and netcam.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>

#include "station/core/main_core.h"
#include "station/tests/station_testutil.h"
#include "station/core/session.h"

namespace {

using stationtest::CloudPeer;
using stationtest::SimCamera;

using stationtest::RunEventsUntil;

bool IsJpeg(const std::string& b) {
    return b.size() > 100 && b.compare(0, 2, "\xff\xd8") == 0 &&
           b.compare(b.size() - 2, 2, "\xff\xd9") == 0;
}

// The cloud, two cameras and the indicator (one truck's visit by its script, a frame every
// periodMs) as real programs on loopback and a pseudo-terminal, the station's state pointed at
// them; the indicator is stopped with the object.
struct TruckSite {
    TruckSite(const char* model, const char* script, const char* periodMs)
        : front({"--name", "front"}), rear({"--name", "rear", "--auth", "basic"}) {
        stationtest::App();
        testkit::WriteFile(dir.File("truck.txt"), script);
        indicator = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{
            testkit::BinPath("vemora-sim"), "indicator", "--model", model, "--link", link,
            "--script", dir.File("truck.txt"), "--period", periodMs});
        std::string line;
        ready = cloud.Running() && front.Port() > 0 && rear.Port() > 0 &&
                indicator->ReadLine(line) && line.rfind("link ", 0) == 0;
        stationtest::UseSimSite(
            session, dir, front, rear, TDiBangInfo{"demo", QString::fromUtf8("东磅"), model, "IPC", "1001"},
            link);
    }
    ~TruckSite() {
        indicator->Signal(SIGTERM);
        indicator->Wait();
    }
    // The weights of the orders stored so far.
    std::vector<int> Weights() {
        std::vector<int> weights;
        for (int n = 1; n <= cloud.OrderCount(); ++n)
            weights.push_back(nlohmann::json::parse(cloud.OrderBody(n))["weight"]);
        return weights;
    }
    bool TruckHasBothPictures() {
        return IsJpeg(testkit::ReadFile(cloud.OrdersDir() + "/order-0002_1.jpg")) &&
               IsJpeg(testkit::ReadFile(cloud.OrdersDir() + "/order-0002_2.jpg"));
    }

    CloudPeer cloud;
    SimCamera front, rear;
    testkit::TempDir dir;
    TStationSession session;  // the station's state, pointed at the site
    const std::string link = dir.File("com1");
    std::unique_ptr<testkit::ChildProcess> indicator;
    bool ready = false;
};

TEST(Weighing, OneTruckDrivesOnStandsAndLeaves) {
    TruckSite site("KL_D2008",
                   "zero 600\nramp 0 15600 600\nsteady 15600 5000\nramp 15600 0 600\n"
                   "zero 600000\n",
                   "30");
    ASSERT_TRUE(site.ready);
    site.session.Config.weight_same_count = 5;  // raised to 100
    stationtest::LogCapture log;

    TMainSeams seams;
    seams.speak = [](const QString&) {};  // no sound card here
    TMainCore core(site.session, seams);
    int panels[2];
    core.Panel_cam1 = &panels[0];
    core.Panel_cam2 = &panels[1];
    ASSERT_TRUE(core.ConnectDevices());

    // Zero at start, the truck's order, and the zero when it has left.
    ASSERT_TRUE(RunEventsUntil([&] { return site.cloud.OrderCount() >= 3; }, 60000))
        << site.cloud.OrderCount();
    const std::uint64_t settled = core.LastDataTick;
    ASSERT_TRUE(RunEventsUntil([&] { return core.LastDataTick > settled + 600; }, 10000));
    EXPECT_EQ(site.Weights(), (std::vector<int>{0, 15600, 0}));
    EXPECT_TRUE(site.TruckHasBothPictures());
    EXPECT_TRUE(QDir(site.session.AppPath + "pic").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(log.Lines().contains(QString::fromUtf8("提交重量成功:15600Kg")));
    EXPECT_TRUE(log.Lines().contains(QString::fromUtf8("==前拍照成功==")));
    EXPECT_TRUE(log.Lines().contains(QString::fromUtf8("==后拍照成功==")));
    EXPECT_FALSE(core.WeightSubmitted);
    core.Comm1.StopComm();
}

// An indicator set to send without pause: frames back to back every 5 ms reach the station
// as 1024-byte deliveries with frames cut at their edges.
TEST(Weighing, ContinuousStreamWeighsTheTruckOnce) {
    for (const char* model : {"KL_D2008", "YH_A9"}) {
        SCOPED_TRACE(model);
        TruckSite site(model,
                       "zero 300\nramp 0 15600 300\nsteady 15600 3000\nramp 15600 0 300\n"
                       "zero 600000\n",
                       "5");
        ASSERT_TRUE(site.ready);
        site.session.Config.weight_same_count = 100;  // half a second of frames
        QStringList traces;
        TMainSeams seams;
        seams.speak = [](const QString&) {};
        seams.writeTrace = [&traces](const QString& t) { traces << t; };
        TMainCore core(site.session, seams);
        int panels[2];
        core.Panel_cam1 = &panels[0];
        core.Panel_cam2 = &panels[1];
        ASSERT_TRUE(core.ConnectDevices());

        ASSERT_TRUE(RunEventsUntil([&] { return site.cloud.OrderCount() >= 3; }, 60000))
            << site.cloud.OrderCount() << traces.mid(0, 40).join('|').toStdString();
        RunEventsUntil([] { return false; }, 500);  // nothing more follows
        EXPECT_EQ(site.Weights(), (std::vector<int>{0, 15600, 0}));
        EXPECT_TRUE(site.TruckHasBothPictures());
        core.Comm1.StopComm();
    }
}

}  // namespace
