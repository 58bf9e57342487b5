#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using testkit::ChannelReader;
using testkit::RunProgram;
using namespace std::chrono_literals;

std::vector<std::string> Texts(const std::vector<testkit::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

std::string Chinese(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += "重";  // 3 bytes each
    return s;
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
        {"carriage returns", {"-"}, "a\rb\r\nc\n\r\n\rd", {"a", "b", "c", "", "", "d"}},
        // The channel cannot carry a NUL byte: it ends a line (as between the names that
        // find -print0 writes), so nothing after it is lost.
        {"NUL bytes", {"-"}, std::string("a\0b\n\0c\0", 7), {"a", "b", "", "c"}},
        {"longer than a channel line",
         {"-"},
         std::string(2 * 4091 + 10, 'x') + "\nnext",
         {std::string(4091, 'x'), std::string(4091, 'x'), std::string(10, 'x'), "next"}},
        // A line that fills its last piece exactly ends with that piece; an empty line after
        // it is still a line.
        {"exactly one and two channel lines",
         {"-"},
         std::string(4091, 'x') + "\n" + std::string(2 * 4091, 'y') + "\r\n\nnext",
         {std::string(4091, 'x'), std::string(4091, 'y'), std::string(4091, 'y'), "", "next"}},
        // 1364 characters are 4092 bytes: the piece ends before the last one, which goes on.
        {"pieces cut on characters", {"-"}, Chinese(1364) + "\n", {Chinese(1363), Chinese(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        std::vector<std::string> argv{testkit::BinPath("dbgout")};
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
    auto r = RunProgram({testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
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
}

// A command that cannot be run is said to the one who started dbgout, not only into the
// channel, with the status shells give it.
TEST(Dbgout, ACommandThatCannotRunIsSaidWhereItWasStarted) {
    testkit::TempDir dir;
    testkit::WriteFile(dir.File("not-runnable"), "#!/bin/sh\necho never\n");  // mode 0644
    struct Case {
        std::string command;
        int status;
        std::string why;
    };
    const Case cases[] = {
        {"/no/such/program", 127, "No such file or directory"},
        {dir.File("not-runnable"), 126, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        const auto r = RunProgram({testkit::BinPath("dbgout"), "--run", "--", c.command});
        EXPECT_EQ(r.status, c.status);
        const std::string said = "dbgout: cannot run " + c.command + ": " + c.why;
        EXPECT_EQ(r.err, said + "\n");
        EXPECT_EQ(Texts(reader.WaitFor(1)), std::vector<std::string>{said});
    }
}

// The reader names the program a line comes from while the line's writer still waits, so a
// command that has ended by the time anyone looks at the line keeps its name.
TEST(Dbgout, ShortLivedCommandsKeepTheirNames) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    constexpr int kRuns = 10;
    for (int i = 0; i < kRuns; ++i) {
        auto r = RunProgram(
            {testkit::BinPath("dbgout"), "--run", "--", "/bin/echo", "run " + std::to_string(i)});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    auto lines = reader.WaitFor(kRuns);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRuns));
    for (const auto& l : lines) {
        EXPECT_EQ(l.stamp.Name(), "echo") << l.text;
        EXPECT_EQ(l.stamp.pid, l.pid);
    }
}

// Progress output that only returns the carriage shows up line by line while the command
// runs, not as one line at its end.
TEST(Dbgout, RunSendsCarriageReturnLinesAsTheyCome) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    testkit::ChildProcess run({testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
                               "printf '10%%\\r20%%\\r'; exec sleep 30"});
    EXPECT_EQ(Texts(reader.WaitFor(2)), (std::vector<std::string>{"10%", "20%"}));
    run.Signal(SIGTERM);
    run.Wait();
}

// The resident size of a running dbgout, in kB (VmHWM: the most it has had).
long PeakKb(pid_t pid) {
    const std::string status = testkit::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// 200 MB without a line feed: dbgout holds one channel line of it at a time.
TEST(Dbgout, ALineWithoutEndHoldsOneChannelLineOfMemory) {
    testkit::ChildProcess dbgout({testkit::BinPath("dbgout"), "-"}, {},
                                 testkit::ChildProcess::Stderr::inherit,
                                 testkit::ChildProcess::Stdin::pipe);
    const std::string chunk(1 << 20, 'a');
    ASSERT_TRUE(dbgout.WriteInput(chunk));
    ASSERT_TRUE(testkit::WaitFor([&] { return PeakKb(dbgout.Pid()) > 0; }));
    const long startKb = PeakKb(dbgout.Pid());
    for (int mb = 1; mb < 200; ++mb) ASSERT_TRUE(dbgout.WriteInput(chunk));
    // All but what the pipe holds has been read by now.
    const long endKb = PeakKb(dbgout.Pid());
    dbgout.CloseInput();
    EXPECT_EQ(dbgout.Wait(), 0);
    EXPECT_LT(endKb - startKb, 10 * 1024) << "from " << startKb << " kB to " << endKb << " kB";
}

// The state letter of a process in /proc (R, S, T for stopped, ...), or 0 when it is gone.
char ProcessState(pid_t pid) {
    const std::string stat = testkit::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Ctrl+Z on a busy `dbgout --run` often finds it in the middle of a line, with the writers'
// turn in hand. It stops once that line is through, so the other programs' lines go on at
// once rather than each waiting out its 10 s.
TEST(Dbgout, AStoppedDbgoutDoesNotHoldUpTheOtherWriters) {
    ChannelReader reader([](std::string_view text) { return text.rfind("probe", 0) == 0; });
    ASSERT_TRUE(reader.Opened());
    testkit::ChildProcess run({testkit::BinPath("dbgout"), "--run", "--", "yes"}, {},
                              testkit::ChildProcess::Stderr::inherit,
                              testkit::ChildProcess::Stdin::inherit,
                              testkit::ChildProcess::Group::own);
    ASSERT_TRUE(testkit::WaitFor([&] { return reader.Skipped() > 1000; }));
    constexpr int kStops = 20;
    for (int i = 0; i < kStops; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
        run.Signal(SIGTSTP);
        ASSERT_TRUE(testkit::WaitFor([&] { return ProcessState(run.Pid()) == 'T'; }, 5s))
            << "dbgout did not stop";
        const std::string probe = "probe " + std::to_string(i);
        const auto start = std::chrono::steady_clock::now();
        const auto written = platform::dbwin::DeliverLine(static_cast<std::uint32_t>(::getpid()),
                                                          probe.data(), probe.size());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(written, platform::dbwin::Written::taken);
        // Far below the 10 s a line waits for a writer that holds the channel.
        EXPECT_LT(waited, 5s);
        run.Signal(SIGCONT);
        ASSERT_TRUE(testkit::WaitFor([&] { return ProcessState(run.Pid()) != 'T'; }, 5s));
    }
    EXPECT_EQ(reader.WaitFor(kStops).size(), static_cast<std::size_t>(kStops));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

// A line that a monitor was there for but did not take within the channel's 10 s is lost:
// dbgout says so, and with no other way to tell, its status says so too (--run keeps the
// command's). With no monitor at all nothing is lost: nobody listens.
TEST(Dbgout, LinesTheMonitorDidNotTakeAreSaidAndCounted) {
    const std::string first = "dbgout: a line was lost: the monitor did not take it within 10 s\n";
    const std::string total =
        "dbgout: 1 line lost in all: the monitor did not take it within 10 s\n";
    struct Case {
        const char* name;
        bool stalledReader;  // a reader that opened the channel and never takes a line
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"no monitor", false, {"one"}, 0, ""},
        {"a monitor that takes nothing", true, {"one"}, 1, first + total},
        {"--run", true, {"--run", "--", "/bin/sh", "-c", "echo one; exit 3"}, 3, first + total},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::dbwin::Reader stalled;
        if (c.stalledReader) {
            ASSERT_TRUE(stalled.Open()) << stalled.Problem();
        }
        std::vector<std::string> argv{testkit::BinPath("dbgout")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProgram(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Dbgout, CommandLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;     // how standard error begins
        bool usageOnStdout;  // help
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "", true},
        {"short help", {"-h"}, 0, "", true},
        {"nothing", {}, 2, "dbgout: nothing to write\nusage: dbgout", false},
        {"run without command", {"--run", "--"}, 2, "dbgout: --run needs a command\n", false},
        {"unknown option", {"--frobnicate"}, 2, "dbgout: unknown option --frobnicate\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{testkit::BinPath("dbgout")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProgram(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out.rfind("usage: dbgout", 0) == 0, c.usageOnStdout) << r.out;
    }
}

TEST(Dbgout, TextsAfterDoubleDashAreWrittenEvenWhenTheyLookLikeOptions) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    const auto r = RunProgram({testkit::BinPath("dbgout"), "--", "-", "--run", "-h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Texts(reader.WaitFor(3)), (std::vector<std::string>{"-", "--run", "-h"}));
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
        testkit::ChildProcess run(
            {testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c", script});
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
    testkit::ChildProcess run({testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
                               "echo ready; while :; do sleep 0.05; done"});
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

}  // namespace
