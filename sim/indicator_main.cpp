// vemora-sim indicator: a weight indicator on a pseudo-terminal.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "sim/indicator_frames.h"
#include "sim/indicator_pty.h"
#include "sim/indicator_script.h"
#include "sim/site_signals.h"
#include "sim/subcommands.h"
#include "tools/cli/cli.h"

namespace sim {
namespace {

// Help text handed to the parser for `vemora-sim indicator`; its option list mirrors the Parser
// calls in RunIndicator below.
constexpr const char* kUsage =
    "usage: vemora-sim indicator --model YH_A9|KL_D2008 --link PATH\n"
    "                            [--weight N | --script FILE | --trucks] [--period MS]\n"
    "                            [--stand MS]\n"
    "Sends a 12-byte frame every period (default 100 ms) on a pseudo-terminal whose slave\n"
    "side is published as the symbolic link PATH (for example /tmp/vemora-com1); prints\n"
    "\"link PATH -> /dev/pts/N\" once the line is ready.\n"
    "  --weight N     N kg for ever (the default is 0 kg)\n"
    "  --script FILE  steps, one a line: steady KG MS | zero MS | ramp FROM TO MS |\n"
    "                 noise KG | pause MS | repeat   (# starts a comment)\n"
    "  --trucks       truck visits for ever: empty, drive on, stand, drive off\n"
    "  --stand MS     how long each truck stands still (default 15000)\n"
    "Runs until SIGINT or SIGTERM.\n";

// Frames the indicator lets pile up unread before dropping them; a reader keeps it below one.
constexpr std::size_t kBacklogFrames = 2;

}  // namespace

// Parses the options, turns the chosen source into a step list, opens the line and then sends one
// frame per tick until a stop signal, returning 0 then. A bad option, an unreadable script or a
// line failure ends it with the parser's code or 1.
int RunIndicator(int argc, char** argv) {
    std::optional<IndicatorModel> model;
    std::string link, scriptFile;
    int weight = 0, period = 100, stand = 15000;
    bool trucks = false;
    cli::Parser args("vemora-sim indicator", kUsage);
    // The callback answers an empty string when the name parses and an error text naming the model
    // otherwise.
    args.Value("--model", [&](const std::string& v) {
        model = ParseIndicatorModel(v);
        return model ? std::string() : "unknown model " + v;
    });
    args.String("--link", &link);
    args.Int("--weight", -999999, 999999, &weight);
    args.String("--script", &scriptFile);
    args.Flag("--trucks", &trucks);
    args.Int("--period", 1, 60000, &period);
    args.Int("--stand", 0, 3600000, &stand);
    if (const std::optional<int> rc = args.Parse(argc, argv)) return *rc;
    if (!model) return args.Fail("--model is required");
    if (link.empty()) return args.Fail("--link is required");
    // At most one source may be given: `--weight 5 --trucks` counts 1 + 1 = 2 and fails, while
    // none at all falls through to a constant 0 kg.
    if (int(args.Seen("--weight")) + int(trucks) + int(!scriptFile.empty()) > 1) {
        return args.Fail("give one of --weight, --script and --trucks");
    }

    std::vector<WeightStep> steps;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        if (!in) return args.Fail("cannot read " + scriptFile);
        std::stringstream text;
        text << in.rdbuf();
        ParsedScript parsed = ParseWeightScript(text.str());
        if (!parsed.error.empty()) return args.Fail(scriptFile + ": " + parsed.error);
        steps = std::move(parsed.steps);
    } else if (trucks) {
        // Five visits with a repeat step at the end, so the same five trucks come back for ever.
        steps = TruckScript(5, stand);
    } else {
        // One step of 1 ms. The first tick sends weight; the second finds the step used up and the
        // list ended, and from then on Next returns the last weight.
        steps = {{WeightStep::Kind::kSteady, weight, 0, 1}};  // then held for ever
    }

    StopSignals stop;
    PtyLink line;
    switch (line.Open(link)) {
        case LinkResult::kOk:
            break;
        case LinkResult::kOpenFailed:
            std::fputs("vemora-sim indicator: cannot open a pseudo-terminal\n", stderr);
            return 1;
        case LinkResult::kLinkFailed:
            std::fprintf(stderr, "vemora-sim indicator: cannot create the link %s\n", link.c_str());
            return 1;
    }
    // Flushed at once because the site reads this line from a pipe and waits for the "link "
    // prefix before it goes on.
    std::printf("link %s -> %s\n", link.c_str(), line.SlavePath().c_str());
    std::fflush(stdout);

    WeightProgram program(std::move(steps), period);
    const auto tick = std::chrono::milliseconds(period);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // An empty value is a pause tick: no frame goes out, but the schedule still advances.
        if (const std::optional<int> kg = program.Next()) {
            const IndicatorFrame frame = EncodeFrame(*model, *kg);
            // The backlog limit is 2 frames of 12 bytes, so up to 24 unread bytes may wait on the
            // slave.
            if (!line.Send(frame.data(), frame.size(), kBacklogFrames * frame.size())) {
                std::fputs("vemora-sim indicator: the line failed\n", stderr);
                return 1;
            }
        }
        // The deadline moves a whole period from its last value, not from now, so time spent
        // encoding and writing does not add up. With 100 ms the ticks stay at 0, 100, 200 ms.
        next += tick;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // fell behind (suspended): no burst to catch up
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        // A stop signal during the wait ends the run with status 0; the PtyLink destructor then
        // cleans up the line.
        if (stop.WaitForStop(wait)) return 0;
    }
}

}  // namespace sim
