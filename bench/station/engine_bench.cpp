// Station engine figures against vemora-sim, the real debug channel and a pseudo-terminal:
//   stall   the longest main-thread stall during weighings with a cloud that answers every
//           request after 5 s (a 5 ms timer measures the gaps of the main thread)
//   memory  resident memory sampled every 10 s with two camera previews drawing into windows
//           and indicator frames every 100 ms (a changing load: every reading traces), first
//           with a monitor taking the trace lines, then with that monitor stopped (SIGSTOP)
// usage: bench_station_engine stall [seconds] | memory [seconds per phase] | reader
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "netcam/qt/preview.h"
#include "platform/dbwin.h"
#include "station/core/feedback.h"
#include "station/core/main_core.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"

namespace {

// Scans /proc/self/status a line at a time, taking the first word as the key; returns the VmRSS
// figure in kB, or 0 if that key never appears.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Runs a nested event loop rather than sleeping, so timers, sockets and preview callbacks of the
// main thread keep being served for ms milliseconds.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// An indicator on a pty playing script, published at link.
std::unique_ptr<testkit::ChildProcess> Indicator(const testkit::TempDir& dir,
                                                 const std::string& script) {
    testkit::WriteFile(dir.File("script"), script);
    auto child = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string>{testkit::BinPath("vemora-sim"), "indicator", "--model", "YH_A9",
                                 "--link", dir.File("com1"), "--script", dir.File("script")});
    std::string line;
    // Waits for the simulator's first line of output before handing the child back; the line
    // itself is discarded.
    child->ReadLine(line);
    return child;
}

void ConfigureSite(TStationSession& session, const testkit::TempDir& dir,
                   const stationtest::SimCamera& front, const stationtest::SimCamera& rear) {
    stationtest::UseSimSite(session, dir, front, rear,
                            TDiBangInfo{"demo", "east", "YH_A9", "IPC", "1001"}, dir.File("com1"));
    // A load counts as stable only after 100 equal readings; BenchCycle in the station bench
    // relies on the same count.
    session.Config.weight_same_count = 100;
}

void BenchStall(int seconds) {
    stationtest::CloudPeer cloud;
    cloud.Control("/sim/fault", "slow:5000");
    stationtest::SimCamera front({"--size", "1920x1080"}), rear({"--size", "1920x1080"});
    testkit::TempDir dir;
    TStationSession session;
    ConfigureSite(session, dir, front, rear);
    auto indicator = Indicator(dir, "zero 3000\nsteady 15600 25000\nrepeat\n");
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    TMainCore core(session, seams);
    core.StartBringUp();
    // One second of bring-up runs before the meter starts, so start-up work is not counted as a
    // stall.
    RunFor(1000);
    QElapsedTimer gap, wall;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    // The first tick only starts the clock; each later tick records the time since the previous
    // one, so an idle loop shows about 5 ms.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (gap.isValid())
            longest = std::max(longest, gap.restart());
        else
            gap.start();
    });
    tick.start();
    wall.start();
    RunFor(seconds * 1000);
    std::printf(
        "stall: %d orders stored in %.0f s with a cloud answering after 5 s; longest gap of a "
        "5 ms main-thread timer %lld ms\n",
        cloud.OrderCount(), wall.elapsed() / 1000.0, static_cast<long long>(longest));
    core.Comm1.StopComm();
}

void BenchMemory(char* self, int seconds) {
    stationtest::CloudPeer cloud("never");
    stationtest::SimCamera front({"--size", "1920x1080"}), rear({"--size", "1920x1080"});
    testkit::TempDir dir;
    TStationSession session;
    ConfigureSite(session, dir, front, rear);
    auto indicator =
        Indicator(dir, "ramp 1000 3000 4000\nramp 3000 1000 4000\nrepeat\n");  // always unstable
    // Runs this same executable in reader mode as the monitor that takes the trace lines.
    testkit::ChildProcess monitor({self, "reader"});
    std::string line;
    // The reader prints this only after its channel is open, so traces are taken from the start.
    monitor.ReadLine(line);  // "reading"
    QLabel panel1, panel2;
    panel1.resize(400, 225);
    panel2.resize(400, 225);
    panel1.show();
    panel2.show();
    TMainSeams seams;
    seams.speak = [](const QString&) {};
    TMainCore core(session, seams);
    core.Panel_cam1 = netcam::qt::AttachPreview(&panel1);
    core.Panel_cam2 = netcam::qt::AttachPreview(&panel2);
    core.StartBringUp();
    RunFor(3000);
    auto phase = [&](const char* name) {
        long first = 0, last = 0, most = 0;
        const std::uint64_t dropped0 = DroppedTraces();
        std::printf("memory, monitor %s: RSS MB every 10 s:", name);
        // One sample per 10 s, rounded up: 300 s gives 30 samples, 25 s gives 3 samples over 30 s.
        for (int s = 0; s < seconds; s += 10) {
            RunFor(10000);
            last = ResidentKb();
            if (first == 0) first = last;
            most = std::max(most, last);
            std::printf(" %.1f", last / 1024.0);
            std::fflush(stdout);
        }
        // Dropped trace lines are counted per phase as the difference from the figure at its
        // start.
        std::printf("\n  first %.1f MB, last %.1f MB, max %.1f MB; trace lines dropped %llu\n",
                    first / 1024.0, last / 1024.0, most / 1024.0,
                    static_cast<unsigned long long>(DroppedTraces() - dropped0));
    };
    phase("running");
    // A frozen monitor stops taking lines, so the second phase shows whether memory grows or lines
    // are dropped while nobody reads.
    monitor.Signal(SIGSTOP);
    phase("stopped");
    monitor.Signal(SIGCONT);
    RunFor(3000);
    core.Comm1.StopComm();
    // The reader loops until killed, so it is killed and then reaped.
    monitor.Signal(SIGKILL);
    monitor.Wait();
}

// A monitor stand-in: takes every line of the channel until killed.
int RunReader() {
    platform::dbwin::Reader reader;
    if (!reader.Open()) return 1;
    std::printf("reading\n");
    std::fflush(stdout);
    std::atomic<bool> stop{false};
    char buf[platform::dbwin::kBufferSize];
    for (;;) {
        // Each round announces a free buffer, waits for a line and copies it out only to discard
        // it; stop is never set, so the loop ends only when WaitData returns something other than
        // data.
        reader.SignalBufferReady();
        if (reader.WaitData(stop) != platform::dbwin::Reader::Wait::data) return 0;
        reader.CopyText(buf, sizeof buf);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    // A missing or zero seconds argument falls back to 60 s for stall and 300 s per phase for
    // memory.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    // Reader mode returns before QApplication is built, so the monitor child needs no GUI.
    if (what == "reader") return RunReader();
    QApplication app(argc, argv);
    if (what == "stall") {
        BenchStall(seconds ? seconds : 60);
    } else if (what == "memory") {
        BenchMemory(argv[0], seconds ? seconds : 300);
    } else {
        std::fprintf(stderr, "usage: bench_station_engine stall [s] | memory [s] | reader\n");
        return 2;
    }
    return 0;
}
