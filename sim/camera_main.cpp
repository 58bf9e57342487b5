// vemora-sim camera: an HTTP snapshot camera on a loopback port.
#include <QGuiApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "sim/camera_server.h"
#include "sim/site_signals.h"
#include "sim/subcommands.h"
#include "tools/cli/cli.h"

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

// Maps a --fault word to its value; an unknown word returns false and leaves *fault unchanged.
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
    // "640x360" gives w 640, x 'x', h 360; "640*360" fails the separator check, and text after the
    // height is ignored.
    if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    // Each side must lie between 16 and 8192 pixels.
    if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
    *size = QSize(w, h);
    return true;
}

}  // namespace

int RunCamera(int argc, char** argv) {
    CameraOptions options;
    cli::Parser args("vemora-sim camera", kUsage);
    args.Int("--port", 0, 65535, &options.port);
    args.String("--user", &options.user);
    args.String("--password", &options.password);
    // Each Value handler returns an empty string when the value is taken, or the error text
    // otherwise.
    args.Value("--auth", [&](const std::string& v) {
        if (v == "basic")
            options.auth = CameraAuth::kBasic;
        else if (v == "digest")
            options.auth = CameraAuth::kDigest;
        else
            return "bad --auth " + v;
        return std::string();
    });
    args.Value("--name", [&](const std::string& v) {
        options.name = QString::fromUtf8(v.c_str());
        return std::string();
    });
    args.Value("--fault", [&](const std::string& v) {
        return ParseFault(v, &options.fault) ? std::string() : "bad --fault " + v;
    });
    args.Value("--path", [&](const std::string& v) {
        // The path must start with a slash because the server compares it whole against the
        // request path.
        if (v.empty() || v.front() != '/') return "bad --path " + v;
        options.path = v;
        return std::string();
    });
    args.Value("--size", [&](const std::string& v) {
        return ParseSize(v, &options.size) ? std::string() : "bad --size " + v;
    });
    // A value from Parse ends the run with that code before anything starts.
    if (const std::optional<int> rc = args.Parse(argc, argv)) return *rc;
    // Port 0 is a valid choice, so only Seen can tell a missing --port from an explicit 0.
    if (!args.Seen("--port")) return args.Fail("--port is required");

    StopSignals stop;  // before any thread starts
    // The camera never shows a window; text drawing needs the application's font database.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static storage because QGuiApplication keeps referring to argc and argv for its whole
    // lifetime.
    static int qtArgc = 1;
    static char qtName[] = "vemora-sim";
    static char* qtArgv[] = {qtName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    SimCamera camera(options);
    // Start returns 0 when binding fails, otherwise the port in use, which is the chosen one when
    // --port was 0.
    const int port = camera.Start();
    if (port == 0) {
        std::fprintf(stderr, "vemora-sim camera: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    // Flushed at once because stdout into a pipe is block-buffered; a parent waiting for the port
    // line would otherwise wait.
    std::fflush(stdout);
    // Blocks until a stop signal; camera is then destroyed before app, so the server stops while
    // Qt still exists.
    stop.WaitForStop();
    return 0;
}

}  // namespace sim
