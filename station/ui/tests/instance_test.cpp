// Two Vemora processes: the second ends at once, starts nothing and leaves the first running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

TEST(StationSingleInstance, ASecondStationEndsAtOnceAndStartsNothing) {
    testkit::TempDir dir;
    // The station beside its own updater, in a folder of the test's own (AppPath is the
    // executable's folder).
    const std::string exe = dir.File("Vemora");
    std::filesystem::copy_file(testkit::BinPath("Vemora"), exe);
    const std::string log = dir.File("update-log");
    testkit::WriteFile(dir.File("Update"), "#!/bin/sh\necho started >> \"" + log + "\"\n");
    ::chmod(dir.File("Update").c_str(), 0755);
    const std::string runtime = dir.File("run");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    testkit::ChildProcess first({exe});
    ASSERT_GT(first.Pid(), 0);
    // The updater runs after the lock is taken.
    ASSERT_TRUE(PollUntil([&] { return CountLines(log) == 1; }));
    platform::InstanceLock probe("vemora");
    EXPECT_FALSE(probe.TryAcquire());

    const testkit::RunResult second = testkit::RunProgram({exe});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(::kill(first.Pid(), 0), 0) << "the first station must keep running";
    EXPECT_EQ(CountLines(log), 1) << "the second station must not start the updater";

    first.Signal(SIGKILL);
    first.Wait();
    EXPECT_TRUE(probe.TryAcquire()) << "the lock dies with its process";
}

}  // namespace
