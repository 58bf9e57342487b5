// Station figures against vemora-sim:
//   order   weigh order exchange with two 200 KB pictures (SubmitWeighOrder, median of runs)
//   cycle   last stabilising reading to order stored by the simulator, 1920x1080 pictures
//   idle    CPU of the station core while indicator frames arrive every 100 ms
// usage: bench_station [order|cycle|idle|all] [runs]
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/core/main_core.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"

namespace {

// Sorts a copy and takes the upper middle for even sizes: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and
// gives 3; an empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Writes a file of exactly bytes bytes: a 4-byte head, filler until two bytes remain, then a
// 2-byte tail; 200 KB gives 4 + 204794 + 2 = 204800 bytes.
std::string Picture(const testkit::TempDir& dir, const char* name, int bytes) {
    std::string b = "\xff\xd8\xff\xe0";
    // A fixed seed makes every file the same on each run.
    unsigned x = 12345;
    while (static_cast<int>(b.size()) < bytes - 2) {
        x = x * 1103515245u + 12345u;
        b += static_cast<char>(x >> 24);
    }
    b += "\xff\xd9";
    testkit::WriteFile(dir.File(name), b);
    return dir.File(name);
}

void BenchOrder(int runs) {
    stationtest::CloudPeer cloud;
    testkit::TempDir dir;
    const QString p1 = QString::fromStdString(Picture(dir, "a_1.jpg", 200 * 1024));
    const QString p2 = QString::fromStdString(Picture(dir, "a_2.jpg", 200 * 1024));
    const TWeighOrder order{"demo", "1001", "east", p1, p2, 1560};
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const bool ok = SubmitWeighOrder(CurrentCloudCall(), order);
        ms.push_back(t.nsecsElapsed() / 1e6);
        // A refused order is still timed and counted; it is only reported on stderr.
        if (!ok) std::fprintf(stderr, "order %d refused\n", i);
    }
    std::printf(
        "order: weigh order with two 200 KB pictures: median %.2f ms, min %.2f, max %.2f "
        "(%d runs)\n",
        Median(ms), *std::min_element(ms.begin(), ms.end()),
        *std::max_element(ms.begin(), ms.end()), runs);
}

void BenchCycle(int runs) {
    stationtest::CloudPeer cloud;
    stationtest::SimCamera front({"--size", "1920x1080", "--name", "front"});
    stationtest::SimCamera rear({"--size", "1920x1080", "--name", "rear"});
    testkit::TempDir dir;
    TStationSession session;
    stationtest::UseSimSite(session, dir, front, rear,
                            TDiBangInfo{"demo", "east", "YH_A9", "IPC", "1001"}, dir.File("com1"));
    session.Config.weight_same_count = 100;
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    // Trace output is also silenced here, so writing traces does not enter the cycle time.
    seams.writeTrace = [](const QString&) {};
    TMainCore core(session, seams);
    core.Camera1.Login("127.0.0.1", "admin", "12345", static_cast<std::uint16_t>(front.Port()));
    core.Camera2.Login("127.0.0.1", "admin", "12345", static_cast<std::uint16_t>(rear.Port()));
    const QByteArray zero = stationtest::WeightFrame(0), load = stationtest::WeightFrame(15600);
    // Each indicator frame is 12 bytes, fed straight into the core without a serial port.
    auto feed = [&](const QByteArray& f) { core.Comm1ReceiveData(&core.Comm1, f.constData(), 12); };
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // A zero reading starts each run, and events run until the core is no longer busy before
        // any load arrives.
        feed(zero);
        stationtest::RunEventsUntil([&] { return !core.Busy(); }, 60000);
        // With weight_same_count at 100, 99 equal loads come before the timed one.
        for (int k = 0; k < 99; ++k) feed(load);
        const int before = cloud.OrderCount();
        QElapsedTimer t;
        t.start();
        feed(load);  // the reading that makes the load stable; the exchanges run on the worker
        stationtest::RunEventsUntil([&] { return !core.Busy(); }, 60000);
        ms.push_back(t.nsecsElapsed() / 1e6);
        // A run counts as good only if the simulator stored exactly one new order and the core
        // marked the weight as submitted.
        if (cloud.OrderCount() != before + 1 || !core.WeightSubmitted)
            std::fprintf(stderr, "run %d: no order\n", i);
    }
    std::printf(
        "cycle: stable reading to stored order, 1920x1080 pictures: median %.1f ms, "
        "min %.1f, max %.1f (%d runs)\n",
        Median(ms), *std::min_element(ms.begin(), ms.end()),
        *std::max_element(ms.begin(), ms.end()), runs);
}

// User plus system time of the whole process, all threads included; the indicator simulator is a
// separate process and is not counted.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BenchIdle(int seconds) {
    stationtest::CloudPeer cloud;
    testkit::TempDir dir;
    const std::string link = dir.File("com1");
    testkit::ChildProcess indicator({testkit::BinPath("vemora-sim"), "indicator", "--model",
                                     "YH_A9", "--link", link, "--weight", "0"});
    std::string line;
    indicator.ReadLine(line);
    TStationSession session;
    session.DiBangInfo = TDiBangInfo{"demo", "east", "YH_A9", "IPC", "1001"};
    session.Config.yiBiaoCom = QString::fromStdString(link);
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    TMainCore core(session, seams);
    // A port that fails to open is only reported; the bench still runs.
    if (!core.OpenMeterPort()) std::fprintf(stderr, "port did not open\n");
    int deliveries = 0, frames = 0;
    // Wraps the receive handler to count each delivery and those of exactly one 12-byte frame,
    // then passes the bytes on so the core still handles them.
    core.Comm1.OnReceiveData = [&](TComm* s, const char* b, std::uint16_t n) {
        ++deliveries;
        frames += n == 12;
        core.Comm1ReceiveData(s, b, n);
    };
    auto run = [&](int ms) {  // the main thread's event loop, as the station runs it
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    run(1000);  // the first zero order goes out here
    const double cpu0 = CpuSeconds();
    // Counters are taken after the warm-up, so only the measured interval is reported.
    const int d0 = deliveries;
    frames = 0;
    QElapsedTimer wall;
    wall.start();
    run(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    std::printf(
        "idle: %d deliveries (%d of 12 bytes) in %.1f s, station CPU %.3f s = %.2f %% of "
        "one core\n",
        deliveries - d0, frames, wall.elapsed() / 1000.0, cpu,
        100.0 * cpu / (wall.elapsed() / 1000.0));
    core.Comm1.StopComm();
    indicator.Signal(SIGTERM);
    indicator.Wait();
}

}  // namespace

int main(int argc, char** argv) {
    stationtest::App();
    const std::string what = argc > 1 ? argv[1] : "all";
    // The second argument is the run count for order and cycle but the number of seconds for idle;
    // 0 or missing picks each default.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "order" || what == "all") BenchOrder(runs ? runs : 30);
    if (what == "cycle" || what == "all") BenchCycle(runs ? runs : 9);
    if (what == "idle" || what == "all") BenchIdle(runs ? runs : 10);
    return 0;
}
