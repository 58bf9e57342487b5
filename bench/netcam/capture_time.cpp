// Login and capture times of netcam against a real `vemora-sim camera` on loopback.
// usage: bench_netcam_capture [runs]   (VEMORA_BIN may name the folder of vemora-sim)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "netcam/netcam.h"
#include "sim/site_child.h"

namespace {

using Clock = std::chrono::steady_clock;

// One simulator configuration; an empty auth string leaves out the user, password and auth flags,
// so the camera runs open.
struct Setup {
    const char* size;
    const char* auth;  // "" for an open camera
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value and sorts the copy; the median is element size/2 and p90 element
// size*9/10, so 30 runs report ms[15] and ms[27], and a single run reports its one sample for all
// three.
void Report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-8s median %7.2f ms  p90 %7.2f ms  min %7.2f ms  (%zu runs)\n", what,
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Text or values below 1 become 1, since atoi gives 0 for text.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    NET_DVR_Init();
    // The process id keeps concurrent runs from sharing a picture file.
    const std::string file = "/tmp/bench_netcam_" + std::to_string(getpid()) + ".jpg";
    const Setup setups[] = {{"640x360", ""},
                            {"640x360", "digest"},
                            {"1280x720", "digest"},
                            {"1920x1080", "basic"},
                            {"1920x1080", "digest"}};
    for (const Setup& s : setups) {
        // Port 0 lets the simulator pick a free port, which it announces on its first output line.
        std::vector<std::string> args{"vemora-sim", "camera", "--port", "0", "--size", s.size};
        if (s.auth[0] != '\0') {
            args.insert(args.end(), {"--user", "admin", "--password", "12345", "--auth", s.auth});
        }
        sim::ChildProcess camera;
        if (!camera.Start(sim::SimBinDir() + "vemora-sim", args)) return 1;
        const auto line = camera.ReadLine(std::chrono::seconds(20));
        if (!line || line->rfind("listening on 127.0.0.1:", 0) != 0) return 1;
        const auto port = static_cast<std::uint16_t>(std::atoi(line->c_str() + 23));

        std::printf("%s, %s:\n", s.size, s.auth[0] != '\0' ? s.auth : "no authentication");
        std::vector<double> login, capture;
        std::int32_t user = -1;
        // Every run logs in again without logging out; the captures below use the id from the last
        // login.
        for (int i = 0; i < runs; ++i) {
            NETCAM_DEVICEINFO info{};
            const auto t0 = Clock::now();
            user = NET_DVR_Login_V30("127.0.0.1", port, "admin", "12345", &info);
            login.push_back(Ms(Clock::now() - t0));
            if (user < 0) return 1;
        }
        const NETCAM_JPEGPARA para{0, 19};
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            if (!NET_DVR_CaptureJPEGPicture(user, 1, &para, file.c_str())) return 1;
            capture.push_back(Ms(Clock::now() - t0));
        }
        Report("login", login);
        Report("capture", capture);
    }
    unlink(file.c_str());
    return 0;
}
