#include <signal.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/tests/test_helpers.h"

namespace {

using testutil::ChannelReader;
using testutil::RunProgram;

std::vector<std::string> Texts(const std::vector<testutil::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(Dbgout, WritesArgumentsAndStandardInput) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"arguments", {"one", "two words", ""}, "", {"one", "two words", ""}},
        {"stdin",
         {"-"},
         "x\ny\n\n称重\nlast without feed",
         {"x", "y", "", "称重", "last without feed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        std::vector<std::string> argv{testutil::BinPath("dbgout")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = RunProgram(argv, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        auto lines = reader.WaitFor(c.expected.size());
        EXPECT_EQ(Texts(lines), c.expected);
        for (const auto& l : lines) EXPECT_EQ(l.pid, lines[0].pid);
    }
}

TEST(Dbgout, RunStampsTheCommandsPidAndPassesItsStatus) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    auto r = RunProgram({testutil::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
                         "echo $$; echo to-stderr >&2; printf partial; exit 3"});
    EXPECT_EQ(r.status, 3);
    auto lines = reader.WaitFor(3);
    ASSERT_EQ(lines.size(), 3u);
    // The shell printed its own pid: every line carries it.
    const std::string pid = std::to_string(lines[0].pid);
    auto texts = Texts(lines);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{pid, "partial", "to-stderr"}));
    for (const auto& l : lines) EXPECT_EQ(l.pid, lines[0].pid);

    auto missing = RunProgram({testutil::BinPath("dbgout"), "--run", "--", "/no/such/program"});
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(RunProgram({testutil::BinPath("dbgout")}).status, 2);
}

TEST(Dbgout, RunPassesStopSignalsOnToTheCommandAndEndsWithItsStatus) {
    struct Case {
        int sig;
        const char* name;
        int status;  // what the command exits with when it gets the signal
    };
    const Case cases[] = {{SIGTERM, "TERM", 7}, {SIGINT, "INT", 8}, {SIGHUP, "HUP", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        const std::string script = std::string("trap 'echo got-") + c.name + "; exit " +
                                   std::to_string(c.status) + "' " + c.name +
                                   "; echo ready; while :; do sleep 0.05; done";
        testutil::ChildProcess run(
            {testutil::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c", script});
        auto ready = reader.WaitFor(1);
        ASSERT_EQ(Texts(ready), std::vector<std::string>{"ready"});
        run.Signal(c.sig);
        EXPECT_EQ(run.Wait(), c.status);
        auto lines = reader.WaitFor(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].text, std::string("got-") + c.name);
    }
    // A command that does not handle the signal ends by it, and so does the status.
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    testutil::ChildProcess run({testutil::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
                                "echo ready; while :; do sleep 0.05; done"});
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

}  // namespace
