// vemora-sim camera: an HTTP snapshot camera on a loopback port.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/camera_server.h"
#include "sim/site_signals.h"
#include "sim/subcommands.h"

namespace sim {
namespace {

constexpr const char* kUsage =
    "usage: vemora-sim camera --port N [--user U --password P] [--auth basic|digest]\n"
    "                         [--name TEXT] [--fault refuse|broken|stall|nopreview]\n"
    "                         [--path /snapshot.jpg] [--size WxH]\n"
    "Serves a freshly drawn JPEG (name, time, picture number) at the path on 127.0.0.1.\n"
    "  --port N       0 picks a free port; the port is printed as \"listening on 127.0.0.1:N\"\n"
    "  --user/--password  require these credentials (Digest by default, or --auth basic)\n"
    "  --fault refuse     answer 401 to every request (login refused)\n"
    "          broken     serve a picture cut in half (no JPEG end marker)\n"
    "          stall      accept requests and never answer\n"
    "          nopreview  serve the first picture (the login), then 503 for every request\n"
    "  --size WxH     picture size, default 640x360\n"
    "Runs until SIGINT or SIGTERM.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "vemora-sim camera: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool ParseFault(const std::string& text, CameraFault* fault) {
    if (text == "refuse")
        *fault = CameraFault::kRefuse;
    else if (text == "broken")
        *fault = CameraFault::kBroken;
    else if (text == "stall")
        *fault = CameraFault::kStall;
    else if (text == "nopreview")
        *fault = CameraFault::kNoPreview;
    else
        return false;
    return true;
}

bool ParseSize(const std::string& text, QSize* size) {
    int w = 0, h = 0;
    char x = 0;
    if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    *size = QSize(w, h);
    return true;
}

}  // namespace

int RunCamera(int argc, char** argv) {
    CameraOptions options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) return Fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return Fail("bad port " + value);
            options.port = static_cast<int>(port);
            havePort = true;
        } else if (arg == "--user") {
            options.user = value;
        } else if (arg == "--password") {
            options.password = value;
        } else if (arg == "--auth") {
            if (value == "basic")
                options.auth = CameraAuth::kBasic;
            else if (value == "digest")
                options.auth = CameraAuth::kDigest;
            else
                return Fail("bad --auth " + value);
        } else if (arg == "--name") {
            options.name = QString::fromUtf8(value.c_str());
        } else if (arg == "--fault") {
            if (!ParseFault(value, &options.fault)) return Fail("bad --fault " + value);
        } else if (arg == "--path") {
            if (value.empty() || value.front() != '/') return Fail("bad --path " + value);
            options.path = value;
        } else if (arg == "--size") {
            if (!ParseSize(value, &options.size)) return Fail("bad --size " + value);
        } else {
            return Fail("unknown option " + arg);
        }
    }
    if (!havePort) return Fail("--port is required");

    StopSignals stop;  // before any thread starts
    // The camera never shows a window; text drawing needs the application's font database.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char qtName[] = "vemora-sim";
    static char* qtArgv[] = {qtName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    SimCamera camera(options);
    const int port = camera.Start();
    if (port == 0) {
        std::fprintf(stderr, "vemora-sim camera: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    stop.WaitForStop();
    return 0;
}

}  // namespace sim
