// The station's main thread while the cloud accepts connections and never answers: the longest
// gap of a 5 ms main-thread timer
//   login   during a login from the login window (exchange time-out 3 s)
//   weigh   during weighings through the controller's main core (a truck on a pty indicator,
//           two simulated cameras; exchange time-out 3 s)
// each beside the same timer's longest gap with nothing in flight, and the time the
// controller's Stop takes with an exchange hanging.
// usage: bench_station_stall [seconds of weighing]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "station/core/cloud.h"
#include "station/core/station_controller.h"
#include "station/tests/station_testutil.h"
#include "station/ui/startup.h"
#include "station/ui/uLogin.h"
#include "testkit/qt/qt_wait.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

// The longest gap between the ticks of a 5 ms main-thread timer while alive.
class GapMeter {
public:
    GapMeter() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_gap.isValid())
                m_longest = std::max(m_longest, m_gap.restart());
            else
                m_gap.start();
        });
        m_timer.start();
    }
    qint64 Longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_gap;
    qint64 m_longest = 0;
};

qint64 IdleGap() {
    GapMeter idle;
    testkit::qt::RunFor(2s);
    return idle.Longest();
}

void BenchLogin() {
    stationtest::CloudPeer cloud;
    cloud.Control("/sim/fault", "silent");
    SetCloudTimeouts({3000, 3000});
    testkit::TempDir dir;
    TStationController controller(StationOptions(QString::fromStdString(dir.Path()) + "/"));
    TfLogin w(controller);
    w.show();
    const qint64 idle = IdleGap();
    w.scGPComboEdit1->setEditText(QStringLiteral("demo"));
    w.scGPPasswordEdit1->setText(QStringLiteral("demo123"));
    GapMeter meter;
    QElapsedTimer exchange;
    exchange.start();
    w.scGPButton1->click();
    testkit::qt::WaitUntil([&] { return !controller.LoginBusy(); }, 20s);
    std::printf(
        "login: hung service, exchange ended after %lld ms; longest gap of a 5 ms main-thread "
        "timer %lld ms (idle: %lld ms)\n",
        static_cast<long long>(exchange.elapsed()), static_cast<long long>(meter.Longest()),
        static_cast<long long>(idle));
    SetCloudTimeouts({});
}

void BenchWeigh(int seconds) {
    stationtest::CloudPeer cloud;
    cloud.Control("/sim/fault", "silent");
    SetCloudTimeouts({3000, 3000});
    stationtest::SimCamera front({"--size", "1920x1080"}), rear({"--size", "1920x1080"});
    testkit::TempDir dir;
    testkit::WriteFile(dir.File("script"), "zero 3000\nsteady 15600 25000\nrepeat\n");
    testkit::ChildProcess indicator({testkit::BinPath("vemora-sim"), "indicator", "--model",
                                     "YH_A9", "--link", dir.File("com1"), "--script",
                                     dir.File("script")});
    std::string line;
    indicator.ReadLine(line);

    TStationController::TOptions options = StationOptions(QString::fromStdString(dir.Path()) + "/");
    options.mainSeams.speak = [](const QString&) {};
    // Past the login without the service: an accepted reply with no weighbridges; the
    // binding is filled in below.
    options.postLogin = [](const TLoginRequest&) {
        return ParseJson(R"({"code":0,"data":{"companyName":"","isMember":0,"username":"",)"
                         R"("endtime":"","handwareInfo":[]}})");
    };
    TStationController controller(std::move(options));
    controller.RequestLogin(QStringLiteral("demo"), QStringLiteral("demo123"));
    testkit::qt::WaitUntil([&] { return !controller.LoginBusy(); });
    TStationSession& session = controller.Session();
    stationtest::UseSimSite(session, dir, front, rear,
                            TDiBangInfo{"demo", "east", "YH_A9", "IPC", "1001"}, dir.File("com1"));
    session.Config.weight_same_count = 100;
    const qint64 idle = IdleGap();
    controller.SkipBinding();
    TMainCore& core = *controller.Core();
    core.StartBringUp();
    GapMeter meter;
    QElapsedTimer wall;
    wall.start();
    int hung = 0;
    while (wall.elapsed() < seconds * 1000) {
        testkit::qt::RunFor(100ms);
        hung += core.Cycle.InFlight() ? 1 : 0;
    }
    // The stop with an exchange hanging at the service.
    testkit::qt::WaitUntil([&] { return core.Cycle.InFlight(); }, 20s);
    const bool inFlight = core.Cycle.InFlight();
    QElapsedTimer stop;
    stop.start();
    controller.Stop();
    std::printf(
        "weigh: hung service for %d s (an exchange in flight at %d of %d samples); longest gap "
        "of a 5 ms main-thread timer %lld ms (idle: %lld ms); Stop %s an exchange in flight "
        "took %lld ms\n",
        seconds, hung, seconds * 10, static_cast<long long>(meter.Longest()),
        static_cast<long long>(idle), inFlight ? "with" : "without",
        static_cast<long long>(stop.elapsed()));
    SetCloudTimeouts({});
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    QApplication app(argc, argv);
    BenchLogin();
    BenchWeigh(seconds);
    return 0;
}
