// vemora-sim indicator: a weight indicator on a pseudo-terminal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/indicator_frames.h"
#include "sim/indicator_pty.h"
#include "sim/indicator_script.h"
#include "sim/site_signals.h"
#include "sim/subcommands.h"

namespace sim {
namespace {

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

int Fail(const std::string& message) {
    std::fprintf(stderr, "vemora-sim indicator: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool ParseInt(const std::string& text, long min, long max, int* out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max) return false;
    *out = static_cast<int>(value);
    return true;
}

// Frames the indicator lets pile up unread before dropping them; a reader keeps it below one.
constexpr std::size_t kBacklogFrames = 2;

}  // namespace

int RunIndicator(int argc, char** argv) {
    std::optional<IndicatorModel> model;
    std::string link, scriptFile;
    int weight = 0, period = 100, stand = 15000;
    bool trucks = false, haveWeight = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--trucks") {
            trucks = true;
            continue;
        }
        if (i + 1 >= argc) return Fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--model") {
            model = ParseIndicatorModel(value);
            if (!model) return Fail("unknown model " + value);
        } else if (arg == "--link") {
            link = value;
        } else if (arg == "--weight") {
            if (!ParseInt(value, -999999, 999999, &weight)) return Fail("bad weight " + value);
            haveWeight = true;
        } else if (arg == "--script") {
            scriptFile = value;
        } else if (arg == "--period") {
            if (!ParseInt(value, 1, 60000, &period)) return Fail("bad period " + value);
        } else if (arg == "--stand") {
            if (!ParseInt(value, 0, 3600000, &stand)) return Fail("bad stand time " + value);
        } else {
            return Fail("unknown option " + arg);
        }
    }
    if (!model) return Fail("--model is required");
    if (link.empty()) return Fail("--link is required");
    if (int(haveWeight) + int(trucks) + int(!scriptFile.empty()) > 1) {
        return Fail("give one of --weight, --script and --trucks");
    }

    std::vector<WeightStep> steps;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        if (!in) return Fail("cannot read " + scriptFile);
        std::stringstream text;
        text << in.rdbuf();
        ParsedScript parsed = ParseWeightScript(text.str());
        if (!parsed.error.empty()) return Fail(scriptFile + ": " + parsed.error);
        steps = std::move(parsed.steps);
    } else if (trucks) {
        steps = TruckScript(5, stand);
    } else {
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
    std::printf("link %s -> %s\n", link.c_str(), line.SlavePath().c_str());
    std::fflush(stdout);

    WeightProgram program(std::move(steps), period);
    const auto tick = std::chrono::milliseconds(period);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (const std::optional<int> kg = program.Next()) {
            const IndicatorFrame frame = EncodeFrame(*model, *kg);
            if (!line.Send(frame.data(), frame.size(), kBacklogFrames * frame.size())) {
                std::fputs("vemora-sim indicator: the line failed\n", stderr);
                return 1;
            }
        }
        next += tick;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;  // fell behind (suspended): no burst to catch up
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        if (stop.WaitForStop(wait)) return 0;
    }
}

}  // namespace sim
