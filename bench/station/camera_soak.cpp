// Camera outages soak: descriptors, threads and resident memory of the process at start and
// after N outages of a camera (`vemora-sim camera` stopped, a login attempt while it is away,
// started again on the same port, logged in again with a running preview), as the station's
// camera record does it. For comparison the same with the login never released (the preview
// stopped, the old login kept), which is what a record did before logging out on re-login.
// usage: bench_station_camera_soak [outages=200] [unreleased outages=50]
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "station/HCSDK.h"
#include "station/tests/station_testutil.h"

namespace {

struct Figures {
    std::size_t fds = 0;
    long threads = 0;
    long rssKb = 0;
};

Figures Measure() {
    Figures f;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++f.fds;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") status >> f.threads;
        if (key == "VmRSS:") status >> f.rssKb;
        status.ignore(1 << 12, '\n');
    }
    return f;
}

void Print(const char* when, const Figures& f) {
    std::printf("  %-28s fds %4zu  threads %3ld  RSS %7.1f MB\n", when, f.fds, f.threads,
                f.rssKb / 1024.0);
}

// One camera record through `outages` outages; released: the station's record, else the
// login is kept (only the preview stopped) before each login again.
bool Soak(int outages, bool released) {
    auto cam =
        std::make_unique<stationtest::SimCamera>(std::vector<std::string>{"--auth", "digest"});
    const int port = cam->Port();
    if (port <= 0) return false;
    int panel = 0;
    TCameraDevice device;
    const auto login = [&] {
        if (!released && device.UserID >= 0) device.LoggedIn = false;  // the old login is kept
        device.Login("127.0.0.1", "admin", "12345", static_cast<std::uint16_t>(port));
        if (device.UserID >= 0) device.RealPlay(&panel);
        return device.UserID >= 0 && device.Playing;
    };
    if (!login()) return false;
    const std::string picture = "/tmp/bench_camera_soak_" + std::to_string(::getpid()) + ".jpg";
    device.CaptureJPEG(QString::fromStdString(picture), 0, 19);
    const Figures start = Measure();
    std::printf("%s:\n", released ? "login released on re-login (the station)"
                                  : "login kept on re-login (before)");
    Print("start", start);
    for (int i = 1; i <= outages; ++i) {
        cam.reset();
        if (login()) return false;  // away: the retry fails
        cam = std::make_unique<stationtest::SimCamera>(
            std::vector<std::string>{"--auth", "digest", "--port", std::to_string(port)});
        if (cam->Port() != port || !login()) return false;
        device.CaptureJPEG(QString::fromStdString(picture), 0, 19);
        if (i % 50 == 0 || i == outages)
            Print(("after " + std::to_string(i) + " outages").c_str(), Measure());
    }
    const Figures end = Measure();
    std::printf("  descriptors per outage %.2f, threads per outage %.2f, RSS per outage %.1f KB\n",
                static_cast<double>(end.fds) - static_cast<double>(start.fds) > 0
                    ? (static_cast<double>(end.fds) - static_cast<double>(start.fds)) / outages
                    : 0.0,
                static_cast<double>(end.threads - start.threads) / outages,
                static_cast<double>(end.rssKb - start.rssKb) / outages);
    std::remove(picture.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int outages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int before = argc > 2 ? std::max(0, std::atoi(argv[2])) : 50;
    if (!Soak(outages, true)) return 1;
    if (before > 0 && !Soak(before, false)) return 1;
    return 0;
}
