// Every part of vemora-sim and the dispatcher answer --help on standard output with 0 and
// refuse bad command lines with "vemora-sim <part>: message" and the usage on standard error
// with 2, before they start anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace sim {
namespace {

// One command line and the outcome it must produce.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // after "vemora-sim"
    int status;
    const char* message;  // expected start of standard error; "" for a help case
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Link path given in cases that must be refused before the indicator starts, so nothing is
// expected to be created at it.
const char* const kLink = "/tmp/never-made-link";

// Help cases expect status 0 and an empty message. Error cases expect status 2, and their message
// is only the start of standard error: for a short prefix such as "vemora-sim camera: bad", the
// rest of the text goes unchecked.
const UsageCase kCases[] = {
    // The dispatcher.
    {"NoPart", {}, 2, "vemora-sim: give the part to run"},
    {"UnknownPart", {"weigh"}, 2, "vemora-sim: unknown part weigh"},
    {"Help", {"--help"}, 0, ""},
    // cloud
    {"CloudHelp", {"cloud", "-h"}, 0, ""},
    {"CloudNoSite", {"cloud", "--port", "0"}, 2, "vemora-sim cloud: --site is required"},
    {"CloudBadPort", {"cloud", "--site", "s.json", "--port", "65536"}, 2, "vemora-sim cloud: "},
    {"CloudMissingValue", {"cloud", "--site"}, 2, "vemora-sim cloud: missing value after --site"},
    {"CloudUnknownOption", {"cloud", "--sight", "s"}, 2, "vemora-sim cloud: unknown option"},
    // indicator
    {"IndicatorHelp", {"indicator", "--help"}, 0, ""},
    {"IndicatorNoModel", {"indicator", "--link", kLink}, 2, "vemora-sim indicator: --model"},
    {"IndicatorUnknownModel",
     {"indicator", "--model", "XK3190", "--link", kLink},
     2,
     "vemora-sim indicator: unknown model XK3190"},
    {"IndicatorNoLink", {"indicator", "--model", "YH_A9"}, 2, "vemora-sim indicator: --link"},
    {"IndicatorTwoSources",
     {"indicator", "--model", "YH_A9", "--link", kLink, "--weight", "5", "--trucks"},
     2,
     "vemora-sim indicator: give one of"},
    {"IndicatorBadPeriod",
     {"indicator", "--model", "YH_A9", "--link", kLink, "--period", "0"},
     2,
     "vemora-sim indicator: bad value for --period"},
    {"IndicatorMissingScript",
     {"indicator", "--model", "YH_A9", "--link", kLink, "--script", "/nonexistent/script.txt"},
     2,
     "vemora-sim indicator: cannot read"},
    // camera
    {"CameraHelp", {"camera", "--help"}, 0, ""},
    {"CameraNoPort", {"camera", "--name", "x"}, 2, "vemora-sim camera: --port is required"},
    {"CameraPortTooHigh", {"camera", "--port", "65536"}, 2, "vemora-sim camera: bad value"},
    {"CameraBadAuth", {"camera", "--port", "0", "--auth", "ntlm"}, 2, "vemora-sim camera: bad"},
    {"CameraBadFault", {"camera", "--port", "0", "--fault", "fire"}, 2, "vemora-sim camera: bad"},
    {"CameraBadSize", {"camera", "--port", "0", "--size", "big"}, 2, "vemora-sim camera: bad"},
    {"CameraBadPath", {"camera", "--port", "0", "--path", "x.jpg"}, 2, "vemora-sim camera: bad"},
    // site
    {"SiteHelp", {"site", "-h"}, 0, ""},
    {"SiteNoSiteFile",
     {"site", "--dir", "/tmp/never-made-site"},
     2,
     "vemora-sim site: --site is required"},
    {"SiteMissingSiteFile",
     {"site", "--site", "/nonexistent/site.json"},
     2,
     "vemora-sim site: cannot read"},
    {"SiteUnknownModel",
     {"site", "--no-cloud", "--model", "XK3190"},
     2,
     "vemora-sim site: no simulated indicator"},
    {"SiteBadPort", {"site", "--no-cloud", "--cam1-port", "70000"}, 2, "vemora-sim site: bad"},
    {"SiteBadCloudPort",
     {"site", "--site", "/nonexistent/site.json", "--model", "YH_A9", "--cloud-port", "-1"},
     2,
     "vemora-sim site: bad"},
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

// Runs the program to its end with the case's arguments. Checks the exit status, that only the
// expected stream has output, and how that output begins.
TEST_P(UsageTest, AnswersBeforeStarting) {
    const UsageCase& c = GetParam();
    std::vector<std::string> argv{testkit::BinPath("vemora-sim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const testkit::RunResult r = testkit::RunProgram(argv);
    // On a mismatch, standard error is printed to show why the program exited as it did.
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
        // Help must begin standard output with the usage and leave standard error empty.
        EXPECT_EQ(r.out.rfind("usage: vemora-sim", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    } else {
        // An error must begin standard error with the case's message, carry the usage on a later
        // line, and write nothing to standard output.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nusage: vemora-sim"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Test names come from each case's name field, so every name must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sim
