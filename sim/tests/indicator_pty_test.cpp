// The indicator subcommand end to end: frames read back through the real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "sim/indicator_frames.h"
#include "testkit/testkit.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Reads exactly count bytes from fd, waiting at most 10 s in all.
std::vector<std::uint8_t> ReadBytes(int fd, std::size_t count) {
    // Bytes build up across reads, and a short read just loops again. The result is shorter than
    // count only when the deadline passes, when poll reports nothing or an error, or when read
    // returns end of file or fails.
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytes.size() < count) {
        // The time left is worked out again on each pass, so the 10 s covers the whole call rather
        // than each poll.
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        std::uint8_t buffer[256];
        // Each read asks only for what is still missing, so bytes past count stay in the
        // pseudo-terminal for the next read. For example, with count 36 and 30 bytes already held,
        // the read asks for 6.
        const ssize_t n = read(fd, buffer, std::min(sizeof(buffer), count - bytes.size()));
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// Joins times copies of frame end to end; times of zero or less gives an empty vector.
std::vector<std::uint8_t> Repeated(const IndicatorFrame& frame, int times) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Starts the indicator and waits for its "link" line.
bool StartIndicator(testkit::ChildProcess& child, std::vector<std::string> args) {
    // The program path and the subcommand go in front of the caller's options.
    args.insert(args.begin(), {testkit::BinPath("vemora-sim"), "indicator"});
    if (!child.Start(args)) return false;
    const auto line = child.ReadLine(std::chrono::seconds(20));
    // True only when a first line arrives within 20 s and begins with "link ". No line, or any
    // other first line, fails the start.
    return line && line->rfind("link ", 0) == 0;
}

struct LineCase {
    const char* name;
    std::vector<std::string> args;  // besides --link
    IndicatorFrame expected;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class IndicatorLineTest : public ::testing::TestWithParam<LineCase> {};

// Each case runs the indicator with a 20 ms period and opens the link twice. Each opening must
// read exactly three whole copies of the case's frame, so output has to start on a frame boundary
// every time the station reopens the line.
TEST_P(IndicatorLineTest, SendsFramesThatSurviveReopening) {
    testkit::TempDir dir;
    const fs::path link = dir.File("com1");
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--link", link.string(), "--period", "20"});
    testkit::ChildProcess indicator;
    ASSERT_TRUE(StartIndicator(indicator, args));

    // The station may come and go: every opening sees whole frames from a frame boundary.
    for (int opening = 0; opening < 2; ++opening) {
        const int fd = open(link.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << opening;
        // Three 12-byte frames make 36 bytes; a read that begins mid-frame or comes up short fails
        // the comparison.
        EXPECT_EQ(ReadBytes(fd, 36), Repeated(GetParam().expected, 3)) << opening;
        close(fd);
    }
    indicator.Stop();
    // symlink_status is used so that a dangling link would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));  // the link goes with the indicator
}

IndicatorFrame Frame1560() {
    return {0x02, 0x2B, 0x30, 0x30, 0x31, 0x35, 0x36, 0x30, 0x30, 0x31, 0x39, 0x03};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndicatorLineTest,
    ::testing::Values(
        LineCase{"YhWeight", {"--model", "YH_A9", "--weight", "1560"}, Frame1560()},
        LineCase{"KlWeight", {"--model", "kl_d2008", "--weight", "1560"}, Frame1560()},
        LineCase{"DefaultIsZero",
                 {"--model", "YH_A9"},
                 {0x02, 0x2B, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x42, 0x03}}),
    [](const auto& p) { return std::string(p.param.name); });

// The script's lines are sent in turn at a 20 ms period; only what the line ends up sending is
// checked, not the order of the earlier frames.
TEST(IndicatorLineTest, ScriptFileDrivesTheLine) {
    testkit::TempDir dir;
    const fs::path script = dir.File("weights.txt");
    std::ofstream(script) << "steady 1560 60\nzero 1000000\n";
    const fs::path link = dir.File("com1");
    testkit::ChildProcess indicator;
    ASSERT_TRUE(StartIndicator(indicator, {"--model", "YH_A9", "--link", link.string(), "--script",
                                           script.string(), "--period", "20"}));
    const int fd = open(link.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Whatever was sent before we opened, the line settles on the script's last weight.
    const IndicatorFrame zero = EncodeFrame(IndicatorModel::kYhA9, 0);
    std::vector<std::uint8_t> tail;
    // Reads blocks of two frames (24 bytes), up to 20 times, until one block equals two zero
    // frames. Earlier blocks may hold anything the script sent first, and only a matching block
    // ends the loop.
    for (int i = 0; i < 20 && tail != Repeated(zero, 2); ++i) tail = ReadBytes(fd, 24);
    EXPECT_EQ(tail, Repeated(zero, 2));
    close(fd);
}

TEST(IndicatorLineTest, ReplacesStaleLinkButNotAFile) {
    testkit::TempDir dir;
    const fs::path stale = dir.File("stale");
    // The link path starts as a symlink to /dev/null, so the indicator must replace an existing
    // symlink rather than refuse it.
    fs::create_symlink("/dev/null", stale);
    testkit::ChildProcess first;
    ASSERT_TRUE(StartIndicator(first, {"--model", "YH_A9", "--link", stale.string()}));
    // Once started, the link no longer points at /dev/null, which shows it was replaced.
    EXPECT_NE(fs::read_symlink(stale), fs::path("/dev/null"));

    const fs::path file = dir.File("file");
    // A regular file at the link path must survive. The second indicator is expected to exit with
    // status 1 and leave the file a regular file.
    std::ofstream(file) << "keep";
    testkit::ChildProcess second;
    // Started directly rather than through StartIndicator, since this run is expected to fail
    // before printing a link line.
    ASSERT_TRUE(second.Start({testkit::BinPath("vemora-sim"), "indicator", "--model", "YH_A9",
                              "--link", file.string()}));
    const auto status = second.WaitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
}

}  // namespace
}  // namespace sim
