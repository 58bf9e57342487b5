// vemora-sim site: all parts come up together, work, and go down together.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "sim/indicator_frames.h"
#include "sim/site_run.h"
#include "testkit/testkit.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// One account with two weighbridges: bulk 1001 with meter type YH_A9 and bulk 1002 with KL_D2008.
// The model cases and SiteMeterType cases below choose between them.
constexpr const char* kSiteJson = R"({"accounts": [{"username": "demo", "password": "x",
  "companyName": "c", "isMember": 1, "endtime": "2027-12-31 23:59:59", "handwareInfo": [
   {"username": "demo", "bulkName": "A", "meterType": "YH_A9", "cameraType": "h", "bulkId": "1001"},
   {"username": "demo", "bulkName": "B", "meterType": "KL_D2008", "cameraType": "h", "bulkId": "1002"}]}]})";

// What a started site told about its parts: "name" -> the rest of its ready line.
struct SiteLines {
    // Keyed by the text before the first ": " of a line; a later line with the same name replaces
    // the earlier one.
    std::map<std::string, std::string> parts;
    // Set only when the "site ready" line was seen.
    bool ready = false;
};

// Collects lines until "site ready". If no line comes within 30 s, or output ends, ready stays
// false and the caller's assertion fails. Lines without ": " are skipped.
SiteLines ReadUntilReady(testkit::ChildProcess& site) {
    SiteLines lines;
    while (auto line = site.ReadLine(std::chrono::seconds(30))) {
        if (*line == "site ready") {
            lines.ready = true;
            break;
        }
        const auto colon = line->find(": ");
        if (colon != std::string::npos)
            lines.parts[line->substr(0, colon)] = line->substr(colon + 2);
    }
    return lines;
}

int NumberAfter(const std::string& text, const std::string& before) {
    // The submatches point into text, which the caller keeps alive for the whole call, so reading
    // m[1] after the lambda returns is valid.
    const std::smatch m = [&] {
        std::smatch match;
        std::regex_search(text, match, std::regex(before + "([0-9]+)"));
        return match;
    }();
    return m.empty() ? 0 : std::stoi(m[1]);
}

// True only when an HTTP reply of any status comes back; the connection timeout is 2 s. Used both
// to see that a part is up and to see that it is gone.
bool PortAnswers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2, 0);
    return static_cast<bool>(client.Get("/"));
}

// Runs the site without the cloud, with both cameras on ports the system picks (port 0) and a
// fixed weight of 1560 sent every 20 ms. Checks that every part answers, then that one stop takes
// them all down.
TEST(SiteTest, PartsComeUpWorkAndGoDownTogether) {
    testkit::TempDir dir;
    const fs::path work = dir.File("site");
    testkit::ChildProcess site;
    ASSERT_TRUE(site.Start({testkit::BinPath("vemora-sim"), "site", "--no-cloud", "--dir",
                            work.string(), "--cam1-port", "0", "--cam2-port", "0", "--weight",
                            "1560", "--period", "20", "--cam-user", "u", "--cam-password", "p"}));
    const SiteLines lines = ReadUntilReady(site);
    ASSERT_TRUE(lines.ready);
    // With --no-cloud there must be no "cloud" ready line.
    ASSERT_EQ(lines.parts.count("cloud"), 0u);
    const fs::path link = work / "com1";
    EXPECT_NE(lines.parts.at("indicator").find("YH_A9 link " + link.string()), std::string::npos);

    std::vector<int> ports;
    for (const char* name : {"camera1", "camera2"}) {
        // With port 0, the real port is known only from the part's ready line.
        const int port = NumberAfter(lines.parts.at(name), "127\\.0\\.0\\.1:");
        ASSERT_GT(port, 0) << name;
        httplib::Client client("127.0.0.1", port);
        // The cameras answer only with digest auth, using the credentials passed as --cam-user and
        // --cam-password.
        client.set_digest_auth("u", "p");
        const auto res = client.Get("/snapshot.jpg");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200) << name;
        ports.push_back(port);
    }

    const int fd = open(link.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    // Waits up to 10 s for data, then expects a single read to return one whole 12-byte frame.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    std::uint8_t frame[12];
    ASSERT_EQ(read(fd, frame, sizeof(frame)), 12);
    // The expected bytes come from the same encoder for YH_A9 at 1560, not from a fixed table.
    const IndicatorFrame expected = EncodeFrame(IndicatorModel::kYhA9, 1560);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame));
    close(fd);

    // Stop waits up to 15 s; status 0 means the whole site ended cleanly.
    const int status = site.Stop(std::chrono::seconds(15));
    EXPECT_EQ(status, 0);
    // After the stop, the link must be gone and each camera port must have stopped answering.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    for (int port : ports) EXPECT_FALSE(PortAnswers(port)) << port;
}

// A site file turns the cloud part on. Its port must answer while the site runs and stop answering
// after the site stops.
TEST(SiteTest, CloudComesUpWithTheRestAndGoesDownWithThem) {
    testkit::TempDir dir;
    const fs::path siteFile = dir.File("site.json");
    std::ofstream(siteFile) << kSiteJson;
    testkit::ChildProcess site;
    ASSERT_TRUE(
        site.Start({testkit::BinPath("vemora-sim"), "site", "--site", siteFile.string(), "--dir",
                    dir.File("w"), "--cloud-port", "0", "--cam1-port", "0", "--cam2-port", "0"}));
    const SiteLines lines = ReadUntilReady(site);
    ASSERT_TRUE(lines.ready);
    ASSERT_EQ(lines.parts.count("cloud"), 1u);
    const int cloudPort = NumberAfter(lines.parts.at("cloud"), "127\\.0\\.0\\.1:");
    ASSERT_GT(cloudPort, 0);
    EXPECT_TRUE(PortAnswers(cloudPort));

    const int status = site.Stop(std::chrono::seconds(15));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(PortAnswers(cloudPort));
}

// The demo's site file from the checkout (the package installs the same file): a site started
// again on the same folder keeps the orders of the run before and numbers on after them.
TEST(SiteTest, ASiteStartedAgainKeepsTheOrdersOfTheRunBefore) {
    // The demo site file is found in the source tree named by VEMORA_SOURCE; if the variable is
    // unset, the test fails rather than skips.
    const char* source = std::getenv("VEMORA_SOURCE");
    ASSERT_NE(source, nullptr);
    testkit::TempDir dir;
    const fs::path orders = fs::path(dir.File("w")) / "orders";
    // Each run starts a fresh site on the same folder "w", submits one weigh order with the given
    // weight, and stops the site. An ASSERT inside the lambda returns only from the lambda.
    const auto runOnce = [&](int weight) {
        testkit::ChildProcess site;
        ASSERT_TRUE(site.Start({testkit::BinPath("vemora-sim"), "site", "--site",
                                std::string(source) + "/demo/site.json", "--dir", dir.File("w"),
                                "--cloud-port", "0", "--cam1-port", "0", "--cam2-port", "0"}));
        const SiteLines lines = ReadUntilReady(site);
        ASSERT_TRUE(lines.ready);
        httplib::Client cloud("127.0.0.1",
                              NumberAfter(lines.parts.at("cloud"), "127\\.0\\.0\\.1:"));
        const auto res =
            cloud.Post("/api/submitWeighOrder",
                       R"({"username": "demo", "wagonID": "1001", "imgs": [], "weight": )" +
                           std::to_string(weight) + "}",
                       "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(site.Stop(std::chrono::seconds(15)), 0);
    };
    runOnce(12340);
    runOnce(56780);
    // Orders are numbered across runs: the first run wrote order-0001 and the second wrote
    // order-0002 instead of a new 0001.
    EXPECT_NE(testkit::ReadFile((orders / "order-0001.json").string()).find("12340"),
              std::string::npos);
    EXPECT_NE(testkit::ReadFile((orders / "order-0002.json").string()).find("56780"),
              std::string::npos);
}

TEST(SiteTest, PartThatDiesEndsTheSite) {
    testkit::TempDir dir;
    const fs::path work = dir.File("site");
    testkit::ChildProcess site;
    ASSERT_TRUE(site.Start({testkit::BinPath("vemora-sim"), "site", "--no-cloud", "--dir",
                            work.string(), "--cam1-port", "0", "--cam2-port", "0"}));
    const SiteLines lines = ReadUntilReady(site);
    ASSERT_TRUE(lines.ready);
    // The camera part's process id is read from its ready line, after "pid ".
    const int camera1 = NumberAfter(lines.parts.at("camera1"), "pid ");
    const int camera2Port = NumberAfter(lines.parts.at("camera2"), "127\\.0\\.0\\.1:");
    ASSERT_GT(camera1, 0);
    // SIGKILL cannot be caught, so camera1 ends without any shutdown of its own.
    ASSERT_EQ(kill(camera1, SIGKILL), 0);

    const auto status = site.WaitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    // The site must notice, exit with status 1, and take the indicator link and the other camera
    // down with it.
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "com1")));
    EXPECT_FALSE(PortAnswers(camera2Port));
}

struct ModelCase {
    const char* name;
    std::vector<std::string> args;
    const char* model;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class SiteModelTest : public ::testing::TestWithParam<ModelCase> {};

// Starts the two-weighbridge site with the case's extra options. Checks that the indicator's ready
// line begins with the case's model followed by " link ".
TEST_P(SiteModelTest, IndicatorFollowsWeighbridge) {
    testkit::TempDir dir;
    const fs::path siteFile = dir.File("site.json");
    std::ofstream(siteFile) << kSiteJson;
    std::vector<std::string> args{testkit::BinPath("vemora-sim"),
                                  "site",
                                  "--no-cloud",
                                  "--site",
                                  siteFile.string(),
                                  "--dir",
                                  dir.File("w"),
                                  "--cam1-port",
                                  "0",
                                  "--cam2-port",
                                  "0"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    testkit::ChildProcess site;
    ASSERT_TRUE(site.Start(args));
    const SiteLines lines = ReadUntilReady(site);
    ASSERT_TRUE(lines.ready);
    EXPECT_EQ(lines.parts.at("indicator").rfind(std::string(GetParam().model) + " link ", 0), 0u)
        << lines.parts.at("indicator");
}

// Without --bulk the first weighbridge's meter type is used; --bulk picks a weighbridge by id;
// --model overrides the weighbridge's type.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteModelTest,
    ::testing::Values(ModelCase{"FirstWeighbridge", {}, "YH_A9"},
                      ModelCase{"ChosenWeighbridge", {"--bulk", "1002"}, "KL_D2008"},
                      ModelCase{"ModelOverrides", {"--bulk", "1002", "--model", "YH_A9"}, "YH_A9"}),
    [](const auto& p) { return std::string(p.param.name); });

struct MeterCase {
    const char* name;
    const char* json;
    const char* bulk;
    const char* model;  // "" when an error is expected
};

void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.name;
}

class SiteMeterTypeTest : public ::testing::TestWithParam<MeterCase> {};

// On success the model is returned and error stays empty. A case expecting "" must get "" back
// together with a non-empty error.
TEST_P(SiteMeterTypeTest, Finds) {
    std::string error;
    EXPECT_EQ(SiteMeterType(GetParam().json, GetParam().bulk, &error), GetParam().model);
    EXPECT_EQ(error.empty(), std::string(GetParam().model) != "") << error;
}

// In WrongTypesSkipped, a non-object account, a non-object entry and a non-string meterType are
// passed over, and the first usable entry is found. An unknown bulk, no weighbridges, text that is
// not JSON and a top level that is not an object are all errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteMeterTypeTest,
    ::testing::Values(MeterCase{"First", kSiteJson, "", "YH_A9"},
                      MeterCase{"ByBulk", kSiteJson, "1002", "KL_D2008"},
                      MeterCase{"UnknownBulk", kSiteJson, "9999", ""},
                      MeterCase{"NotJson", "{accounts", "", ""},
                      MeterCase{"NotObject", "[1,2]", "", ""},
                      MeterCase{"NoWeighbridges", R"({"accounts":[{"handwareInfo":[]}]})", "", ""},
                      MeterCase{"WrongTypesSkipped",
                                R"({"accounts":[5,{"handwareInfo":[1,{"meterType":7},
                                   {"meterType":"KL_D2008","bulkId":"3"}]}]})",
                                "", "KL_D2008"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sim
