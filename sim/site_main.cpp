// vemora-sim site: the whole simulated site from one command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sim/indicator_frames.h"
#include "sim/site_run.h"
#include "sim/subcommands.h"
#include "tools/cli/cli.h"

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
    "                   (default --trucks); without --stand a truck stands long enough for\n"
    "                   the station to ask N+1 times with --ready after:N (100 steady\n"
    "                   readings before each question, then 5 s for pictures and order)\n"
    "  --cam1-port N, --cam2-port N   default 8001 and 8002 (0 picks free ports)\n"
    "  --cam-user U, --cam-password P   default admin / admin123 (both empty: no login)\n"
    "  --cam-auth basic|digest, --cam-size WxH   as for `vemora-sim camera`\n"
    "Example, the demo site (from a source checkout: --site demo/site.json):\n"
    "  vemora-sim site --site /usr/share/vemora/demo-site.json --ready after:1\n"
    "then start vemora, log in as demo / demo123, bind 一号地磅 and set its indicator port\n"
    "to $PWD/vemora-site/com1, cameras 127.0.0.1 ports 8001 and 8002, admin / admin123.\n";

// The station weighs after 100 steady readings; a weighbridge that is not ready yet makes it
// start counting again. A truck of the default visits stands for as many rounds as the
// readiness policy needs, and a few seconds more for the pictures and the order.
int DefaultStandMs(const std::string& ready, int periodMs) {
    // One question by default; "after:N" needs N + 1. With after:2 and 100 ms readings the stand
    // is 3 × 100 × 100 + 5000 = 35000 ms, and the default policy gives 1 × 10000 + 5000 = 15000.
    long rounds = 1;
    if (ready.rfind("after:", 0) == 0) {
        char* end = nullptr;
        const long n = std::strtol(ready.c_str() + 6, &end, 10);
        // Text after the number, as in "after:2x", or a negative N keeps one round; N is capped at
        // 1000.
        if (end && *end == '\0' && n >= 0) rounds = std::min(n, 1000L) + 1;
    }
    const long ms = rounds * 100L * periodMs + 5000;
    // 3600000 ms is the top of the indicator's --stand range, so the forwarded value always passes
    // its check.
    return static_cast<int>(std::min(ms, 3600000L));
}

}  // namespace

// Parses the site options, assembles the indicator's own arguments and settles the indicator
// model, then starts the parts and forwards their output. Returns 1 when a part fails to start,
// otherwise what Site::Run returns.
int RunSite(int argc, char** argv) {
    SiteOptions options;
    bool noCloud = false, trucks = false;
    cli::Parser args("vemora-sim site", kUsage);
    args.Flag("--no-cloud", &noCloud);
    args.String("--site", &options.siteFile);
    args.String("--dir", &options.dir);
    args.String("--ready", &options.ready);
    args.String("--bulk", &options.bulkId);
    args.String("--model", &options.model);
    args.String("--link", &options.link);
    args.String("--cam-user", &options.cameraUser);
    args.String("--cam-password", &options.cameraPassword);
    args.String("--cam-auth", &options.cameraAuth);
    args.String("--cam-size", &options.cameraSize);
    args.Int("--cloud-port", 0, 65535, &options.cloudPort);
    args.Int("--cam1-port", 0, 65535, &options.camera1Port);
    args.Int("--cam2-port", 0, 65535, &options.camera2Port);
    // The indicator's options are passed on to `vemora-sim indicator`, which checks them.
    args.Flag("--trucks", &trucks);
    // The name pointer is captured by value and points at a string literal; each given option is
    // appended as a name and value pair, in command-line order.
    for (const char* name : {"--weight", "--script", "--stand"}) {
        args.Value(name, [&options, name](const std::string& v) {
            options.indicatorArgs.insert(options.indicatorArgs.end(), {name, v});
            return std::string();
        });
    }
    int period = 100;
    // --period is parsed here because DefaultStandMs needs it, and it is forwarded only when
    // given.
    args.Int("--period", 1, 60000, &period);
    if (const std::optional<int> rc = args.Parse(argc, argv)) return *rc;
    options.withCloud = !noCloud;
    if (args.Seen("--period"))
        options.indicatorArgs.insert(options.indicatorArgs.end(),
                                     {"--period", std::to_string(period)});
    // --trucks is added when asked for or when neither --weight nor --script was given. --trucks
    // with --weight forwards both, and the indicator rejects the pair.
    if (trucks || !(args.Seen("--weight") || args.Seen("--script"))) {
        options.indicatorArgs.push_back("--trucks");  // the default source
        // An explicit --stand was already forwarded by its callback, so the computed one is added
        // only without it.
        if (!args.Seen("--stand")) {
            options.indicatorArgs.insert(
                options.indicatorArgs.end(),
                {"--stand", std::to_string(DefaultStandMs(options.ready, period))});
        }
    }
    // Without --no-cloud the cloud needs the site file.
    if (options.withCloud && options.siteFile.empty()) return args.Fail("--site is required");

    std::string model = options.model;
    // With a site file but no --model the meterType must be found. A missing one fails rather than
    // falling back to YH_A9, which applies only without a site file.
    if (model.empty() && !options.siteFile.empty()) {
        std::ifstream in(options.siteFile);
        if (!in) return args.Fail("cannot read " + options.siteFile);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        model = SiteMeterType(text.str(), options.bulkId, &error);
        if (model.empty()) return args.Fail(options.siteFile + ": " + error);
    }
    if (model.empty()) model = "YH_A9";
    // Checked here so an unknown model fails before any child starts.
    if (!ParseIndicatorModel(model)) return args.Fail("no simulated indicator for model " + model);

    StopSignals stop;  // before any child or thread starts
    Site site(options);
    // If a later part fails to start, Site's destructor stops the ones already running.
    if (!site.Start(model)) return 1;
    return site.Run(stop);
}

}  // namespace sim
