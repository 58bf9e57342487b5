// The station as a process: a second one ends at once, starts nothing and leaves the first
// running; an error output that nobody reads any more ends nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance.h"
#include "testkit/testkit.h"

namespace {

// Polls pred every few milliseconds until it holds or timeoutMs passed.
template <typename Pred>
bool PollUntil(Pred pred, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int CountLines(const std::string& path) {
    const std::string text = testkit::ReadFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The station beside its own updater, in a folder of the test's own (AppPath is the
// executable's folder), with a runtime folder of its own. The updater notes each start in
// UpdateLog(); it is started once the single-instance lock is held and the service address
// has been settled and said.
struct StationFolder {
    testkit::TempDir dir;
    std::string exe = dir.File("Vemora");
    std::string runtime = dir.File("run");

    StationFolder() {
        std::filesystem::copy_file(testkit::BinPath("Vemora"), exe);
        testkit::WriteFile(dir.File("Update"),
                           "#!/bin/sh\necho started >> \"" + UpdateLog() + "\"\n");
        ::chmod(dir.File("Update").c_str(), 0755);
        ::mkdir(runtime.c_str(), 0700);
    }
    std::string UpdateLog() const { return dir.File("update-log"); }
    int UpdaterStarts() const { return CountLines(UpdateLog()); }
    std::vector<std::string> Env(std::vector<std::string> more = {}) const {
        more.push_back("XDG_RUNTIME_DIR=" + runtime);
        more.push_back("QT_QPA_PLATFORM=offscreen");
        return more;
    }
    // Waits for the updater's start, or the station's end; then until the station catches
    // SIGTERM, which it arranges right after (a SIGTERM before that would end it at once).
    bool WaitForUpdater(testkit::ChildProcess& station) const {
        return PollUntil([&] { return UpdaterStarts() == 1 || station.TryWait(); }) &&
               UpdaterStarts() == 1 &&
               PollUntil([&] { return CatchesSigterm(station.Pid()) || station.TryWait(); }) &&
               CatchesSigterm(station.Pid());
    }
    // The "SigCgt" mask of /proc/<pid>/status has SIGTERM's bit.
    static bool CatchesSigterm(pid_t pid) {
        const std::string status = testkit::ReadFile("/proc/" + std::to_string(pid) + "/status");
        const std::size_t at = status.find("SigCgt:");
        if (at == std::string::npos) return false;
        const unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
        return ((caught >> (SIGTERM - 1)) & 1u) != 0;
    }
};

TEST(StationSingleInstance, ASecondStationEndsAtOnceAndStartsNothing) {
    StationFolder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    testkit::ChildProcess first({folder.exe});
    ASSERT_GT(first.Pid(), 0);
    // The updater runs after the lock is taken.
    ASSERT_TRUE(PollUntil([&] { return folder.UpdaterStarts() == 1; }));
    platform::InstanceLock probe("vemora");
    EXPECT_FALSE(probe.TryAcquire());

    const testkit::RunResult second = testkit::RunProgram({folder.exe});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "Vemora: 只能运行一个实例\n");  // no window, but a word
    EXPECT_EQ(::kill(first.Pid(), 0), 0) << "the first station must keep running";
    EXPECT_EQ(folder.UpdaterStarts(), 1) << "the second station must not start the updater";

    first.Signal(SIGKILL);
    first.Wait();
    EXPECT_TRUE(probe.TryAcquire()) << "the lock dies with its process";
}

// A lock that cannot be taken safely (here its file is a folder: someone else's doing) ends the
// station with the reason, not in silence as if another station ran.
TEST(StationSingleInstance, ALockThatCannotBeTakenIsSaid) {
    StationFolder folder;
    ASSERT_EQ(::mkdir((folder.runtime + "/vemora.lock").c_str(), 0700), 0);
    const testkit::RunResult r =
        testkit::RunProgram({"/usr/bin/env", "XDG_RUNTIME_DIR=" + folder.runtime,
                             "QT_QPA_PLATFORM=offscreen", folder.exe});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("Vemora: instance lock " + folder.runtime + "/vemora.lock", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(folder.UpdaterStarts(), 0);
}

// A station started by a logger that has since died (its error output's reader is gone) must
// go on: what it has to say there is lost, the station is not.
TEST(StationProgram, AGoneErrorReaderEndsNothing) {
    struct TCase {
        const char* name;
        std::vector<std::string> env;
    };
    const TCase cases[] = {
        {"a refused service address is said", {"VEMORA_SERVICE=not an address"}},
        {"Qt's own messages", {"VEMORA_SERVICE=127.0.0.1:9", "QT_LOGGING_RULES=qt.*=true"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        StationFolder folder;
        testkit::ChildProcess station({folder.exe}, folder.Env(c.env),
                                      testkit::ChildProcess::Stderr::readerGone);
        ASSERT_GT(station.Pid(), 0);
        EXPECT_TRUE(folder.WaitForUpdater(station)) << "the station ended before its updater";
        EXPECT_FALSE(station.TryWait()) << "the station must keep running";
        station.Signal(SIGTERM);
        EXPECT_EQ(station.WaitForExit(std::chrono::seconds(20)), std::optional<int>(0));
    }
}

// The same message reaches an error output that is read, whole and on a line of its own.
TEST(StationProgram, ARefusedServiceAddressIsSaidOnTheErrorOutput) {
    StationFolder folder;
    testkit::ChildProcess station({folder.exe}, folder.Env({"VEMORA_SERVICE=not an address"}),
                                  testkit::ChildProcess::Stderr::pipe);
    ASSERT_GT(station.Pid(), 0);
    ASSERT_TRUE(folder.WaitForUpdater(station));
    station.Signal(SIGTERM);
    const std::string err = station.ReadAllError();
    EXPECT_EQ(station.WaitForExit(std::chrono::seconds(20)), std::optional<int>(0));
    const std::size_t at = err.find("Vemora: ");
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
    EXPECT_NE(err.find("not an address", at), std::string::npos) << err;
}

// Started with its standard descriptors closed (a service unit or launcher that closes them),
// the station must not write its messages into whatever it opens next: its instance lock, an
// event descriptor, the display's connection (which wedged it for good).
TEST(StationProgram, ClosedStandardDescriptorsTakeNothingOver) {
    StationFolder folder;
    testkit::ChildProcess station(
        {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", folder.exe},
        folder.Env({"VEMORA_SERVICE=not an address", "QT_LOGGING_RULES=qt.*=true"}));
    ASSERT_GT(station.Pid(), 0);
    EXPECT_TRUE(folder.WaitForUpdater(station)) << "the station ended before its updater";
    // Up and running: its standard descriptors are what it can write to without harm.
    for (int fd = 0; fd <= 2; ++fd) {
        const std::string link =
            "/proc/" + std::to_string(station.Pid()) + "/fd/" + std::to_string(fd);
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), "/dev/null") << link;
    }
    station.Signal(SIGTERM);
    EXPECT_EQ(station.WaitForExit(std::chrono::seconds(20)), std::optional<int>(0));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.runtime)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.file_size(), 0u)
                << entry.path() << ": " << testkit::ReadFile(entry.path().string());
        }
    }
}

}  // namespace
