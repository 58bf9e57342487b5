// Sirelo --headless end to end: real channel, dbgout writers, settings and log files beside
// a copy of the executable in the case's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "monitor/tests/test_util.h"
#include "platform/dbwin.h"
#include "testkit/testkit.h"

namespace {

using montest::Count;
using testkit::ChildProcess;
using testkit::WaitFor;

// Everything in the log folder beside a monitor copied into dir.
std::string LogFolderText(const testkit::TempDir& dir) {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("Log")))
        all += testkit::ReadFile(e.path());
    return all;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The monitor runs from the case's folder, so "Sirelo.ini" and "Log/" are found there.
        std::filesystem::copy_file(testkit::BinPath("Sirelo"), m_dir.File("Sirelo"));
        ::chmod(m_dir.File("Sirelo").c_str(), 0755);
        ::mkdir(m_dir.File("run").c_str(), 0700);
        m_env = {"XDG_RUNTIME_DIR=" + m_dir.File("run")};
    }

    std::unique_ptr<ChildProcess> StartMonitor() {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{m_dir.File("Sirelo"), "--headless"}, m_env,
            ChildProcess::Stderr::pipe);
    }

    // Waits until some reader takes lines from the channel: our monitor, the only reader.
    bool WaitCapturing(ChildProcess& monitor) {
        const std::string probe = "probe";
        return WaitFor([&] {
            monitor.PollOutput();
            return platform::dbwin::WriteLine(1, probe.data(), probe.size());
        });
    }

    // Runs dbgout with the texts as separate lines; returns its process id.
    pid_t Dbgout(const std::vector<std::string>& texts) {
        std::vector<std::string> argv{testkit::BinPath("dbgout")};
        argv.insert(argv.end(), texts.begin(), texts.end());
        ChildProcess writer(argv);
        writer.ReadAllOutput();
        EXPECT_EQ(writer.Wait(), 0);
        return writer.Pid();
    }

    std::string DayFileText() { return LogFolderText(m_dir); }

    // Stops the monitor with sig and keeps everything it printed in m_printed.
    int StopMonitor(ChildProcess& monitor, int sig) {
        monitor.Signal(sig);
        m_printed = monitor.PollOutput();
        m_printed += monitor.ReadAllOutput();
        return monitor.Wait();
    }

    testkit::TempDir m_dir;
    std::vector<std::string> m_env;
    std::string m_printed;  // the stopped monitor's standard output
};

// The records with the given "[pid]" TAB head, in order; a record runs up to the next head.
std::string RecordsOf(const std::string& text, const std::string& tag) {
    static const std::regex head("\\[-?[0-9]+\\]\t");
    std::vector<std::size_t> starts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head);
         it != std::sregex_iterator(); ++it)
        starts.push_back(static_cast<std::size_t>(it->position()));
    std::string mine;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (text.compare(starts[i], tag.size(), tag) == 0)
            mine += text.substr(starts[i], end - starts[i]);
    }
    return mine;
}

struct EndToEndCase {
    const char* name;
    std::optional<std::string> settings;  // none: no settings file
    std::vector<std::string> written;
    std::vector<std::string> kept;
};

// Help and refused command lines end before anything is opened.
TEST(SireloCommandLine, HelpAndErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;  // standard error up to the usage
        bool usageOnStdout;
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "", true},
        {"short help", {"--headless", "-h"}, 0, "", true},
        {"unknown option", {"--bogus"}, 2, "Sirelo: unknown option --bogus\n", false},
        {"a file with --headless",
         {"--headless", "Sirelo_2026-12-12.log"},
         2,
         "Sirelo: files open only in the windows, not with --headless\n",
         false},
        {"a value for a flag", {"--headless=1"}, 2, "Sirelo: --headless takes no value\n", false},
        {"a bad collector",
         {"--headless", "--syslog", "nohost"},
         2,
         "Sirelo: bad collector address nohost\n",
         false},
        {"a collector without --headless",
         {"--syslog", "127.0.0.1:514"},
         2,
         "Sirelo: --syslog goes with --headless\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{testkit::BinPath("Sirelo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testkit::RunResult r = testkit::RunProgram(argv);
        EXPECT_EQ(r.status, c.status);
        const std::string usage = "usage: Sirelo [FILE...]\n";
        EXPECT_EQ(r.err.rfind(std::string(c.err) + (c.usageOnStdout ? "" : usage), 0), 0u) << r.err;
        EXPECT_EQ(r.out.rfind(usage, 0) == 0, c.usageOnStdout) << r.out;
        if (c.usageOnStdout) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(HeadlessTest, PrintsAndStoresEveryKeptLine) {
    const std::vector<EndToEndCase> cases = {
        {"defaults keep everything",
         std::nullopt,
         {"first", "second\n", "", "重量 1234 kg"},
         {"first", "second\n", "", "重量 1234 kg"}},
        {"include and exclude",
         "[Configure]\nInclude=;ERROR;WARN;\nExclude=ping*ok\n",
         {"ERROR one", "WARN two\n", "info three", "ERROR ping is ok", "error lower"},
         {"ERROR one", "WARN two\n"}},
        {"invalid include keeps all",
         "[Configure]\nInclude=MARK;a(b\n",
         {"a(b", "x"},
         {"a(b", "x"}},
        {"a long include list is read to its end",
         "[Configure]\nInclude=" + std::string(300, 'q') + ";LAST\n",
         {"LAST one", "other"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir.File("Log"));
        std::filesystem::remove(m_dir.File("Sirelo.ini"));
        if (c.settings) testkit::WriteFile(m_dir.File("Sirelo.ini"), *c.settings);
        auto monitor = StartMonitor();
        ASSERT_TRUE(WaitCapturing(*monitor));
        const pid_t pid = Dbgout(c.written);
        const std::string tag = "[" + std::to_string(pid) + "]\t";
        std::string expectOut, expectFile;
        for (const auto& k : c.kept) {
            // One stdout line per record: the text's own line feed is written as "\n".
            std::string printed = tag;
            for (char ch : k) printed += ch == '\n' ? std::string("\\n") : std::string(1, ch);
            expectOut += printed + "\n";
            std::string stored = tag;
            for (char ch : k) stored += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            expectFile += stored;
        }
        ASSERT_EQ(StopMonitor(*monitor, SIGTERM), 0) << monitor->ReadAllError();
        // Only the records of this case's writer (the probes come from process 1).
        EXPECT_EQ(RecordsOf(m_printed, tag), expectOut);
        const std::string mine = RecordsOf(DayFileText(), tag);
        EXPECT_EQ(mine, expectFile);
    }
}

// What the monitor cannot do as its settings say, it says at start on standard error, with
// the reason and what it does instead; a correct file gets no word.
TEST_F(HeadlessTest, SaysAtStartWhatItCannotDoAsTheSettingsSay) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> said;  // each found on standard error
        mode_t mode = 0600;             // the settings file's
    };
    const Case cases[] = {
        {"invalid include",
         "[Configure]\nInclude=MARK;a(b\n",
         {"include filter rejected", "missing closing parenthesis", "every line is kept"}},
        {"invalid exclude",
         "[Configure]\nExclude=x[\n",
         {"exclude filter rejected", "nothing is excluded"}},
        {"include longer than the monitor reads",
         "[Configure]\nInclude=" + std::string(300, 'q') + ";LAST\n",
         {"Configure/Include: 305 bytes, only the first 254 are used"}},
        {"correct settings", "[Configure]\nInclude=MARK\nExclude=x\n", {}},
        // Its exclude list would be lost without a word, and a save would wipe the file.
        {"settings that cannot be read",
         "[Configure]\nExclude=noise\n",
         {"Sirelo.ini cannot be read: Permission denied (the defaults are used, and settings "
          "are not saved to it)"},
         0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 0200 && ::geteuid() == 0) continue;  // root reads anything
        testkit::WriteFile(m_dir.File("Sirelo.ini"), c.settings);
        ::chmod(m_dir.File("Sirelo.ini").c_str(), c.mode);
        auto monitor = StartMonitor();
        ASSERT_TRUE(WaitCapturing(*monitor));
        ASSERT_EQ(StopMonitor(*monitor, SIGTERM), 0);
        const std::string err = monitor->ReadAllError();
        for (const std::string& part : c.said) EXPECT_NE(err.find(part), std::string::npos) << err;
        if (c.said.empty()) {
            EXPECT_EQ(err, "");
        }
    }
}

// A second monitor does not capture beside the first, also when it was given a runtime
// folder of its own: the channel itself has one capturing monitor per user.
TEST_F(HeadlessTest, SecondMonitorIsRefused) {
    struct Case {
        const char* name;
        const char* runtimeDir;  // the second monitor's
    };
    for (const Case& c : {Case{"same runtime folder", "run"}, Case{"own runtime folder", "run2"}}) {
        SCOPED_TRACE(c.name);
        auto first = StartMonitor();
        ASSERT_TRUE(WaitCapturing(*first));
        ::mkdir(m_dir.File(c.runtimeDir).c_str(), 0700);
        ChildProcess second({m_dir.File("Sirelo"), "--headless"},
                            {"XDG_RUNTIME_DIR=" + m_dir.File(c.runtimeDir)},
                            ChildProcess::Stderr::pipe);
        EXPECT_EQ(second.Wait(), 1);
        const std::string expected =
            std::string(c.runtimeDir) == "run"
                ? "只能运行一个实例\n"
                : "Sirelo: another monitor captures this user's debug channel: process " +
                      std::to_string(first->Pid()) + " (Sirelo)\n";
        EXPECT_EQ(second.ReadAllError(), expected);
        EXPECT_EQ(second.ReadAllOutput(), "");
        // The first one is untouched and still captures every line.
        std::vector<std::string> texts;
        for (int i = 0; i < 20; ++i) texts.push_back("still here " + std::to_string(i));
        const pid_t pid = Dbgout(texts);
        ASSERT_TRUE(WaitFor([&] {
            return first->PollOutput().find("[" + std::to_string(pid) + "]\tstill here 19\n") !=
                   std::string::npos;
        }));
        EXPECT_EQ(StopMonitor(*first, SIGINT), 0);
        for (const std::string& text : texts)
            EXPECT_NE(m_printed.find("[" + std::to_string(pid) + "]\t" + text + "\n"),
                      std::string::npos)
                << text;
    }
    // After it ended, a new monitor may start.
    auto third = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*third));
    EXPECT_EQ(StopMonitor(*third, SIGTERM), 0);
}

// Started with standard output closed, the monitor prints into nothing rather than into the
// first file it opens (its instance lock).
TEST_F(HeadlessTest, ClosedStdoutLeavesTheLockFileEmpty) {
    ChildProcess monitor({"/bin/sh", "-c", "exec \"$0\" --headless >&-", m_dir.File("Sirelo")},
                         m_env, ChildProcess::Stderr::pipe);
    ASSERT_TRUE(WaitCapturing(monitor));
    std::vector<std::string> texts(50, "a line for nobody");
    Dbgout(texts);
    ASSERT_EQ(StopMonitor(monitor, SIGTERM), 0) << monitor.ReadAllError();
    EXPECT_TRUE(DayFileText().find("a line for nobody") != std::string::npos);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.File("run"))) {
        ++files;
        EXPECT_EQ(std::filesystem::file_size(e.path()), 0u) << e.path();
    }
    EXPECT_GE(files, 1);  // the lock file is there to look at
}

TEST_F(HeadlessTest, StopWritesEveryPrintedLineToTheDayFile) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*monitor));
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int i = 0; i < 4; ++i)
        writers.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
            "i=0; while [ $i -lt 500 ]; do echo w" + std::to_string(i) + " $i; i=$((i+1)); done"}));
    // Keep reading the monitor's output while the writers run, so it never blocks on it.
    for (auto& w : writers)
        ASSERT_TRUE(WaitFor([&] {
            monitor->PollOutput();
            return w->TryWait();
        }));
    for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
    ASSERT_EQ(StopMonitor(*monitor, SIGINT), 0);
    const std::string out = m_printed;
    const std::string stored = DayFileText();
    for (int i = 0; i < 4; ++i) {
        for (int n : {0, 250, 499}) {
            const std::string text = "w" + std::to_string(i) + " " + std::to_string(n);
            EXPECT_NE(out.find("\t" + text + "\n"), std::string::npos) << text;
            EXPECT_NE(stored.find("\t" + text), std::string::npos) << text;
        }
    }
    // Every printed line is stored: count the records of the writers in both.
    auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(out, "\tw"), 2000u);
    EXPECT_EQ(count(stored, "\tw"), 2000u);
}

TEST_F(HeadlessTest, AStoreThatCannotWriteIsNamedOnceOnStandardError) {
    testkit::WriteFile(m_dir.File("Log"), "a file where the log folder belongs");
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*monitor));
    Dbgout({"one", "two", "three"});
    ASSERT_TRUE(
        WaitFor([&] { return monitor->PollOutput().find("\tthree") != std::string::npos; }));
    ASSERT_EQ(StopMonitor(*monitor, SIGTERM), 0);
    const std::string err = monitor->ReadAllError();
    EXPECT_EQ(err.find("日志写入失败"), err.rfind("日志写入失败")) << err;  // once
    EXPECT_NE(err.find("Sirelo_"), std::string::npos) << err;
}

std::int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

// Nobody reads the monitor's standard output: the log store keeps every line, the writers
// are not held, and SIGTERM ends the monitor within 2 s with the left-out records counted.
TEST_F(HeadlessTest, UnreadStdoutHoldsUpNothing) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*monitor));
    // 3000 lines of about 200 bytes: far more than a pipe and the output queue take.
    const auto start = std::chrono::steady_clock::now();
    ChildProcess writer(
        std::vector<std::string>{testkit::BinPath("dbgout"), "--run", "--", "/bin/sh", "-c",
                                 "i=0; pad=$(printf %0190d 0); while [ $i -lt 3000 ]; "
                                 "do echo \"u$i $pad\"; i=$((i+1)); done"});
    EXPECT_EQ(writer.Wait(), 0);
    // Held writers would take 10 s for each line once the pipe is full.
    EXPECT_LT(MsSince(start), 30000);
    ASSERT_TRUE(WaitFor([&] { return Count(DayFileText(), "\tu") == 3000; }))
        << Count(DayFileText(), "\tu");
    const auto stopStart = std::chrono::steady_clock::now();
    monitor->Signal(SIGTERM);
    const int status = monitor->Wait();
    EXPECT_LT(MsSince(stopStart), 2000);
    EXPECT_EQ(status, 0);
    EXPECT_NE(monitor->ReadAllError().find("records were left out of standard output"),
              std::string::npos);
}

// A copy of Sirelo in dir with the settings file given, and a plain file where its log folder
// would be when the store is to fail.
void MakeMonitorFolder(const testkit::TempDir& dir, const std::optional<std::string>& settings,
                       bool logFolderIsAFile) {
    std::filesystem::copy_file(testkit::BinPath("Sirelo"), dir.File("Sirelo"));
    ::chmod(dir.File("Sirelo").c_str(), 0755);
    if (settings) testkit::WriteFile(dir.File("Sirelo.ini"), *settings);
    if (logFolderIsAFile) testkit::WriteFile(dir.File("Log"), "not a folder");
}

// Nobody reads the monitor's error output (a full pipe): what it has to say there, at start
// or from the log store while lines flow, holds up neither the capture nor the stop.
TEST_F(HeadlessTest, UnreadErrorOutputHoldsUpNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        bool logFolderIsAFile;  // the store says it cannot write, on its own thread
        bool kept;              // every line reaches the day file
    };
    const Case cases[] = {
        {"a filter the engine rejects, said at start", "[Configure]\nInclude=MARK;a(b\n", false,
         true},
        {"a store that cannot write, said while lines flow", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        MakeMonitorFolder(dir, c.settings, c.logFolderIsAFile);
        const std::string fifo = dir.File("err");
        testkit::FullFifo err(fifo);
        ASSERT_TRUE(err.Ok());
        ChildProcess monitor({"/bin/sh", "-c", "exec \"$0\" --headless >/dev/null 2>\"$1\"",
                              dir.File("Sirelo"), fifo},
                             m_env);
        EXPECT_TRUE(WaitCapturing(monitor));
        // More lines than the log store's queue holds: a store held up by its error output
        // would hold the capture, and each writer line would wait 10 s.
        const auto start = std::chrono::steady_clock::now();
        ChildProcess writer(std::vector<std::string>{testkit::BinPath("dbgout"), "--run", "--",
                                                     "seq", "-f", "e%g", "9000"});
        const std::optional<int> wrote = writer.WaitForExit(std::chrono::seconds(30));
        EXPECT_EQ(wrote, std::optional<int>(0)) << MsSince(start) << " ms";
        if (c.kept) {
            EXPECT_TRUE(WaitFor([&] { return Count(LogFolderText(dir), "\te") == 9000; }));
        }
        const auto stopStart = std::chrono::steady_clock::now();
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
        EXPECT_LT(MsSince(stopStart), 2000);
    }
}

// The reader of the monitor's error output has gone (a pipe into a logger that ended): what the
// monitor says there fails, and ends nothing, at start or while lines flow.
TEST_F(HeadlessTest, AGoneErrorReaderEndsNothing) {
    struct Case {
        const char* name;
        bool secondMonitor;  // refused at start, before anything else is set up
        std::optional<std::string> settings;
        bool logFolderIsAFile;  // the store says it cannot write, on its own thread
    };
    const Case cases[] = {
        {"a second monitor, refused", true, std::nullopt, false},
        {"a filter the engine rejects, said at start", false, "[Configure]\nInclude=MARK;a(b\n",
         false},
        {"a store that cannot write, said while lines flow", false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        MakeMonitorFolder(dir, c.settings, c.logFolderIsAFile);
        std::unique_ptr<ChildProcess> first;
        if (c.secondMonitor) {
            first = StartMonitor();
            ASSERT_TRUE(WaitCapturing(*first));
        }
        ChildProcess monitor({dir.File("Sirelo"), "--headless"}, m_env,
                             ChildProcess::Stderr::readerGone);
        if (c.secondMonitor) {
            // Refused with its status, not ended by SIGPIPE.
            EXPECT_EQ(monitor.WaitForExit(std::chrono::seconds(10)), std::optional<int>(1));
            EXPECT_EQ(StopMonitor(*first, SIGTERM), 0);
            continue;
        }
        EXPECT_TRUE(WaitCapturing(monitor));
        ChildProcess writer(std::vector<std::string>{testkit::BinPath("dbgout"), "--run", "--",
                                                     "seq", "-f", "e%g", "100"});
        EXPECT_EQ(writer.WaitForExit(std::chrono::seconds(30)), std::optional<int>(0));
        if (!c.logFolderIsAFile) {
            EXPECT_TRUE(WaitFor([&] { return Count(LogFolderText(dir), "\te") == 100; }));
        }
        monitor.Signal(SIGTERM);
        EXPECT_EQ(monitor.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
    }
}

// SIGHUP ends the monitor in order: queued records are written to the day file and the last
// reader removes the channel objects.
TEST_F(HeadlessTest, HangUpWritesQueuedRecordsAndRemovesTheChannel) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*monitor));
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) texts.push_back("hup " + std::to_string(i));
    const pid_t pid = Dbgout(texts);
    EXPECT_EQ(StopMonitor(*monitor, SIGHUP), 0);
    const std::string tag = "[" + std::to_string(pid) + "]\t";
    EXPECT_EQ(Count(DayFileText(), tag + "hup "), 200u);
    EXPECT_NE(::access(platform::dbwin::ReaderPresencePath().c_str(), F_OK), 0);
    EXPECT_NE(::access(("/dev/shm" + platform::dbwin::ShmName()).c_str(), F_OK), 0);
}

// Line feeds, terminal escapes and invalid bytes cannot forge or split a stdout line; the day
// file keeps the bytes.
TEST_F(HeadlessTest, ControlBytesGiveOneEscapedLine) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitCapturing(*monitor));
    const pid_t pid = Dbgout({"a\n[1]\tforged\x1b[2J\xff end"});
    ASSERT_EQ(StopMonitor(*monitor, SIGTERM), 0);
    const std::string tag = "[" + std::to_string(pid) + "]\t";
    EXPECT_EQ(RecordsOf(m_printed, tag), tag + "a\\n[1]\\tforged\\x1B[2J\\xFF end\n");
    EXPECT_EQ(m_printed.find("\x1b"), std::string::npos);
    EXPECT_NE(DayFileText().find(tag + "a\r\n[1]\tforged\x1b[2J\xff end"), std::string::npos);
}

// A channel object left open to others beforehand: the monitor refuses to read, names the
// path on standard error and ends with a non-zero status; the object stays as it was.
TEST_F(HeadlessTest, LooseChannelObjectIsRefused) {
    const std::string path = platform::dbwin::ReaderPresencePath();
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0666);
    ::close(fd);
    auto monitor = StartMonitor();
    const int status = monitor->Wait();
    const std::string err = monitor->ReadAllError();
    ::unlink(path.c_str());
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find("0666"), std::string::npos) << err;
}

}  // namespace
