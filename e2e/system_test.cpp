// One truck weighed by the station while the monitor watches: the order with both pictures
// reaches the simulated cloud, and the station's trace lines stand on the monitor's output
// and in its day file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/dbwin.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/uMain.h"
#include "station/ui/widgets.h"
#include "testkit/qt/qt_wait.h"
#include "testkit/testkit.h"

namespace {

const char* kSite = R"({"accounts":[{"username":"demo","password":"demo123",
  "companyName":"青山物流","isMember":1,"endtime":"2027-12-31 23:59:59","handwareInfo":[
  {"username":"demo","bulkName":"一号磅","meterType":"YH_A9","cameraType":"IPC","bulkId":"1001"}
  ]}]})";

// Empty bridge, a truck of 15600 kg standing long enough for 100 readings at the
// indicator's own rate of one frame per 100 ms, empty again.
const char* kTruck =
    "zero 3000\nramp 0 15600 600\nsteady 15600 14000\nramp 15600 0 600\nzero 600000\n";

bool IsJpeg(const std::string& b) {
    return b.size() > 100 && b.compare(0, 2, "\xff\xd8") == 0 &&
           b.compare(b.size() - 2, 2, "\xff\xd9") == 0;
}

// The stored order (its path without ".json") whose weight is not zero; empty when none.
std::string FindTruckOrder(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".json") continue;
        const auto order = nlohmann::json::parse(uitest::ReadText(e.path().string()), nullptr,
                                                 /*allow_exceptions=*/false);
        if (order.is_object() && order.value("weight", 0) != 0)
            return (e.path().parent_path() / e.path().stem()).string();
    }
    return {};
}

// `Sirelo --headless` run from a folder of its own (its settings and Log/ live beside it).
// Its output is read on a thread of its own, so that the monitor never blocks on a full pipe
// (a blocked monitor would hold up every writer of the channel).
class HeadlessMonitor {
public:
    explicit HeadlessMonitor(const std::string& dir) : m_dir(dir) {
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(testkit::BinPath("Sirelo"), dir + "/Sirelo",
                                   std::filesystem::copy_options::overwrite_existing);
        m_child = std::make_unique<testkit::ChildProcess>(
            std::vector<std::string>{dir + "/Sirelo", "--headless"});
        m_reader = std::thread([this] {
            std::string line;
            while (m_child->ReadLine(line, 600000)) {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(line);
                m_cv.notify_all();
            }
        });
    }
    ~HeadlessMonitor() {
        int status = 0;
        if (m_reader.joinable()) Stop(status);
    }
    // Writes probe lines until the monitor shows one: then its capture runs.
    bool WaitCapturing() {
        const std::string probe = "e2e probe " + std::to_string(::getpid());
        for (int i = 0; i < 100; ++i) {
            platform::dbwin::OutputDebugStringA(probe.c_str());
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(lock, std::chrono::milliseconds(100), [&] {
                    for (const auto& l : m_lines)
                        if (l.find(probe) != std::string::npos) return true;
                    return false;
                }))
                return true;
        }
        return false;
    }
    // Stops the monitor (SIGTERM) and returns every line it printed.
    std::vector<std::string> Stop(int& status) {
        m_child->Signal(SIGTERM);
        m_reader.join();  // the output ends when the monitor has gone
        status = m_child->Wait();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string DayFile() const {
        return m_dir + "/Log/Sirelo_" +
               QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + ".log";
    }

private:
    std::string m_dir;
    std::unique_ptr<testkit::ChildProcess> m_child;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::thread m_reader;
};

TEST(System, StationWeighsOneTruckWhileTheMonitorRecordsItsTraces) {
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    uitest::StationFixture station(std::move(seams));
    const std::string siteDir = station.File("site");
    const std::string link = station.File("com1");
    const auto site = uitest::StartOneTruckSite(station, kSite, kTruck, "1001", 100);
    ASSERT_TRUE(site->Ready());
    uitest::WriteWeighbridge(station, "一号磅", *site, link, "重量稳定个数=100\n");

    HeadlessMonitor monitor(station.File("monitor"));
    ASSERT_TRUE(monitor.WaitCapturing());

    // The operator logs in, binds the weighbridge and waits for the truck's order; speech is
    // the only stand-in (no sound card here). Trace lines go to the real channel.
    testkit::qt::DialogAnswerer boxes;
    uitest::TOperator op(QStringLiteral("demo"), QStringLiteral("demo123"), 0);
    enum class TStep { Login, Weigh, Done } step = TStep::Login;
    const std::string orders = siteDir + "/orders";
    QDeadlineTimer deadline(60000);
    QString logPane;
    std::string truckOrder;  // base name of the order carrying the truck's weight
    QTimer operatorTimer;
    operatorTimer.setInterval(20);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        if (deadline.hasExpired()) {
            if (auto* main = dynamic_cast<TfMain*>(uitest::FindWindow(QStringLiteral("fMain"))))
                logPane = main->RzMemo1->toPlainText();
            operatorTimer.stop();
            station.Controller().Stop();
        } else if (step == TStep::Login && op.Step()) {
            step = TStep::Weigh;
        } else if (step == TStep::Weigh && !(truckOrder = FindTruckOrder(orders)).empty()) {
            step = TStep::Done;
            operatorTimer.stop();
            station.Controller().Stop();
        }
    });
    operatorTimer.start();
    RunStation(uitest::App(), station.Controller());
    if (step != TStep::Done) {
        std::string siteOutput;
        for (const auto& l : site->Lines()) siteOutput += l + "\n";
        int status = 0;
        std::string monitorOutput;
        for (const auto& l : monitor.Stop(status)) monitorOutput += l + "\n";
        FAIL() << "no order for the truck\nlog pane:\n"
               << logPane.toStdString() << "\nsite:\n"
               << siteOutput << "\nmonitor:\n"
               << monitorOutput;
    }

    // The order: the truck's weight and two whole pictures.
    const auto order = nlohmann::json::parse(uitest::ReadText(truckOrder + ".json"));
    EXPECT_EQ(order["weight"], 15600);
    EXPECT_EQ(order["wagonID"], "1001");
    EXPECT_TRUE(IsJpeg(uitest::ReadText(truckOrder + "_1.jpg")));
    EXPECT_TRUE(IsJpeg(uitest::ReadText(truckOrder + "_2.jpg")));

    // The monitor printed the station's trace lines as "[pid]" TAB text and stored the same
    // records in its day file (records carry no line end of their own).
    int status = -1;
    const auto printed = monitor.Stop(status);
    EXPECT_EQ(status, 0);
    const std::string mine = "[" + std::to_string(::getpid()) + "]\t[MZ] ";
    std::vector<std::string> traces;
    for (const auto& line : printed)
        if (line.rfind(mine, 0) == 0) traces.push_back(line);
    ASSERT_FALSE(traces.empty());
    const std::string day = testkit::ReadFile(monitor.DayFile());
    for (const auto& t : traces) EXPECT_NE(day.find(t), std::string::npos) << t;
    bool submitted = false;
    for (const auto& t : traces) submitted = submitted || t.find("15600") != std::string::npos;
    EXPECT_TRUE(submitted) << "no trace line names the truck's weight";
}

// The demo site as `vemora-sim site` runs it with its defaults (only the ports are free ones
// and the folder a temporary one, so that runs beside each other do not collide): the station
// weighs a truck within a minute, also when the cloud says "not ready" to the first question
// of each truck.
class DemoSite : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoSite, TheStationWeighsATruckWithinAMinute) {
    const char* source = std::getenv("VEMORA_SOURCE");  // the checkout, set by the test runner
    ASSERT_NE(source, nullptr);
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    uitest::StationFixture station(std::move(seams));
    const std::string siteDir = station.File("site");
    std::vector<std::string> args{"--site",       std::string(source) + "/demo/site.json",
                                  "--dir",        siteDir,
                                  "--cloud-port", "0",
                                  "--cam1-port",  "0",
                                  "--cam2-port",  "0"};
    if (*GetParam()) args.insert(args.end(), {"--ready", GetParam()});
    uitest::SimSite site(args);
    ASSERT_TRUE(site.Ready());
    uitest::UseSiteCloud(site);
    uitest::WriteWeighbridge(station, "一号地磅", site, siteDir + "/com1", "重量稳定个数=100\n");

    testkit::qt::DialogAnswerer boxes;
    uitest::TOperator op(QStringLiteral("demo"), QStringLiteral("demo123"), 0);
    bool loggedIn = false;
    std::string truckOrder;
    QDeadlineTimer deadline(60000);
    QTimer operatorTimer;
    operatorTimer.setInterval(20);
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        if (!loggedIn) {
            loggedIn = op.Step();
        } else if (!(truckOrder = FindTruckOrder(siteDir + "/orders")).empty() ||
                   deadline.hasExpired()) {
            operatorTimer.stop();
            station.Controller().Stop();
        }
    });
    operatorTimer.start();
    RunStation(uitest::App(), station.Controller());
    if (truckOrder.empty()) {
        std::string siteOutput;
        for (const auto& l : site.Lines()) siteOutput += l + "\n";
        FAIL() << "no truck weighed within 60 s\nsite:\n" << siteOutput;
    }
    const auto order = nlohmann::json::parse(uitest::ReadText(truckOrder + ".json"));
    EXPECT_GE(order["weight"].get<int>(), 8000);
    EXPECT_EQ(order["wagonID"], "1001");
    EXPECT_TRUE(IsJpeg(uitest::ReadText(truckOrder + "_1.jpg")));
    EXPECT_TRUE(IsJpeg(uitest::ReadText(truckOrder + "_2.jpg")));
}

// "" runs the site's default readiness.
INSTANTIATE_TEST_SUITE_P(Readiness, DemoSite, ::testing::Values("", "after:1"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(*param.param ? "NotReadyAtTheFirstQuestion"
                                                             : "Default");
                         });

}  // namespace
