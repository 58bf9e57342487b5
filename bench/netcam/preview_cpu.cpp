// CPU cost of live previews: two previews of `vemora-sim camera` at the preview rate for a
// fixed time, with each picture decoded as the Qt preview target does (QImage from JPEG).
// usage: bench_netcam_preview [seconds] [WxH]   (VEMORA_BIN may name the folder of vemora-sim)
#include <sys/resource.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "netcam/netcam.h"
#include "sim/site_child.h"

namespace {

std::atomic<int> g_pictures{0};

void Decode(std::int32_t, std::uint32_t, std::uint8_t* data, std::uint32_t size, void*) {
    const QImage image = QImage::fromData(data, static_cast<int>(size), "JPG");
    if (!image.isNull()) ++g_pictures;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string size = argc > 2 ? argv[2] : "1920x1080";
    NET_DVR_Init();
    std::vector<std::unique_ptr<sim::ChildProcess>> cameras;
    std::vector<std::int32_t> users;
    for (int i = 0; i < 2; ++i) {
        auto camera = std::make_unique<sim::ChildProcess>();
        if (!camera->Start(sim::SimBinDir() + "vemora-sim",
                           {"vemora-sim", "camera", "--port", "0", "--size", size, "--user",
                            "admin", "--password", "12345"})) {
            return 1;
        }
        const auto line = camera->ReadLine(std::chrono::seconds(20));
        if (!line || line->rfind("listening on 127.0.0.1:", 0) != 0) return 1;
        NETCAM_DEVICEINFO info{};
        const std::int32_t user = NET_DVR_Login_V30(
            "127.0.0.1", static_cast<std::uint16_t>(std::atoi(line->c_str() + 23)), "admin",
            "12345", &info);
        if (user < 0) return 1;
        users.push_back(user);
        cameras.push_back(std::move(camera));
    }
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int32_t user : users) {
        NETCAM_CLIENTINFO client{1, 0, nullptr, nullptr};
        if (NET_DVR_RealPlay_V30(user, &client, Decode, nullptr, 1) < 0) return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("2 previews of %s for %.1f s: %.1f pictures/s in all, CPU %.1f %% of one core\n",
                size.c_str(), wall, g_pictures.load() / wall, 100.0 * cpu / wall);
    return 0;  // the cameras stop, then the library joins the preview threads at exit
}
