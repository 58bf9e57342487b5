// vemora-sim site: the whole simulated site from one command.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/indicator_frames.h"
#include "sim/site_run.h"
#include "sim/subcommands.h"

namespace sim {
namespace {

constexpr const char* kUsage =
    "usage: vemora-sim site --site FILE [--dir DIR] [--cloud-port N] [--ready MODE] [--no-cloud]\n"
    "                       [--bulk ID] [--model YH_A9|KL_D2008] [--link PATH]\n"
    "                       [--weight N | --script FILE | --trucks] [--period MS] [--stand MS]\n"
    "                       [--cam1-port N] [--cam2-port N] [--cam-user U] [--cam-password P]\n"
    "                       [--cam-auth basic|digest] [--cam-size WxH]\n"
    "Starts the cloud, the weight indicator and the front and rear cameras as child processes,\n"
    "prints one line per part and \"site ready\", then forwards the parts' output with their\n"
    "names until SIGINT or SIGTERM, which stops them all. Ends with status 1 when a part fails.\n"
    "  --site FILE      the cloud's site file (JSON accounts and weighbridges)\n"
    "  --dir DIR        working folder, created when missing (default ./vemora-site); the\n"
    "                   cloud stores orders in DIR/orders\n"
    "  --cloud-port N   default 9000 (0 picks a free port); --ready always|never|after:N is\n"
    "                   passed to the cloud (after:N: the first N readiness queries of each\n"
    "                   truck are answered \"not ready\"; an order starts the count again)\n"
    "  --no-cloud       run only the indicator and the cameras (--site then optional)\n"
    "  --bulk ID        the weighbridge whose meterType sets the indicator model (default:\n"
    "                   the first in the site file); --model overrides it\n"
    "  --link PATH      the indicator's serial line (default DIR/com1)\n"
    "  --weight, --script, --trucks, --period, --stand   as for `vemora-sim indicator`\n"
    "                   (default --trucks)\n"
    "  --cam1-port N, --cam2-port N   default 8001 and 8002 (0 picks free ports)\n"
    "  --cam-user U, --cam-password P   default admin / admin123 (both empty: no login)\n"
    "  --cam-auth basic|digest, --cam-size WxH   as for `vemora-sim camera`\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "vemora-sim site: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool ParsePort(const std::string& text, int* port) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
    *port = static_cast<int>(value);
    return true;
}

}  // namespace

int RunSite(int argc, char** argv) {
    SiteOptions options;
    bool sourceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-cloud") {
            options.withCloud = false;
            continue;
        }
        if (arg == "--trucks") {
            options.indicatorArgs.push_back(arg);
            sourceGiven = true;
            continue;
        }
        if (i + 1 >= argc) return Fail("missing value after " + arg);
        const std::string value = argv[++i];
        int port = 0;
        if (arg == "--site")
            options.siteFile = value;
        else if (arg == "--dir")
            options.dir = value;
        else if (arg == "--ready")
            options.ready = value;
        else if (arg == "--bulk")
            options.bulkId = value;
        else if (arg == "--model")
            options.model = value;
        else if (arg == "--link")
            options.link = value;
        else if (arg == "--cam-user")
            options.cameraUser = value;
        else if (arg == "--cam-password")
            options.cameraPassword = value;
        else if (arg == "--cam-auth")
            options.cameraAuth = value;
        else if (arg == "--cam-size")
            options.cameraSize = value;
        else if (arg == "--weight" || arg == "--script" || arg == "--period" || arg == "--stand") {
            options.indicatorArgs.insert(options.indicatorArgs.end(), {arg, value});
            sourceGiven = sourceGiven || arg == "--weight" || arg == "--script";
        } else if (arg == "--cloud-port" || arg == "--cam1-port" || arg == "--cam2-port") {
            if (!ParsePort(value, &port)) return Fail("bad port " + value);
            (arg == "--cloud-port"  ? options.cloudPort
             : arg == "--cam1-port" ? options.camera1Port
                                    : options.camera2Port) = port;
        } else {
            return Fail("unknown option " + arg);
        }
    }
    if (!sourceGiven) options.indicatorArgs.push_back("--trucks");
    if (options.withCloud && options.siteFile.empty()) return Fail("--site is required");

    std::string model = options.model;
    if (model.empty() && !options.siteFile.empty()) {
        std::ifstream in(options.siteFile);
        if (!in) return Fail("cannot read " + options.siteFile);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        model = SiteMeterType(text.str(), options.bulkId, &error);
        if (model.empty()) return Fail(options.siteFile + ": " + error);
    }
    if (model.empty()) model = "YH_A9";
    if (!ParseIndicatorModel(model)) return Fail("no simulated indicator for model " + model);

    StopSignals stop;  // before any child or thread starts
    Site site(options);
    if (!site.Start(model)) return 1;
    return site.Run(stop);
}

}  // namespace sim
