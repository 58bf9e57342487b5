// Paths, ticks, process start, process list and autostart entries.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/autorun.h"
#include "platform/paths.h"
#include "platform/procs.h"
#include "platform/spawn.h"
#include "platform/tick.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// GetModuleDir is the running test binary's directory with exactly one slash at its end, so
// appending the binary's name "platform_tests" must give back GetModulePath unchanged.
TEST(Paths, ModuleDirHasOneTrailingSlash) {
    const std::string dir = platform::GetModuleDir();
    ASSERT_GE(dir.size(), 2u);
    EXPECT_EQ(dir.back(), '/');
    EXPECT_NE(dir[dir.size() - 2], '/');
    EXPECT_EQ(dir + "platform_tests", platform::GetModulePath());
}

// Only order is checked: two readings taken back to back may be equal, so the test asks for a <= b
// and not a strict increase.
TEST(Tick, IsMonotonicMilliseconds) {
    const auto a = platform::TickCount();
    const auto b = platform::TickCount();
    EXPECT_LE(a, b);
}

// Waits until a file appears (the spawned program runs detached).
bool WaitForFile(const std::string& path) {
    // Polls for up to five seconds, because SpawnDetached returns before the detached script has
    // run.
    return testkit::WaitFor([&] { return testkit::FileExists(path); }, std::chrono::seconds(5));
}

TEST(Spawn, StartsDetachedWithArguments) {
    TempDir dir;
    struct Case {
        const char* name;
        unsigned mode;
    };
    // The 0644 script has no execute bits, yet SpawnDetached is expected to start it just like the
    // 0755 one.
    for (const Case& c : {Case{"runnable.sh", 0755}, Case{"plain.sh", 0644}}) {
        SCOPED_TRACE(c.name);
        const std::string script = dir.File(c.name);
        const std::string out = dir.File(std::string(c.name) + ".out");
        // The script writes to "<out>.tmp" and renames it, so WaitForFile never sees a
        // half-written file; the line holds the first argument and the working directory.
        WriteFile(script, "#!/bin/sh\necho \"$1|$(pwd)\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n");
        ::chmod(script.c_str(), c.mode);
        ASSERT_TRUE(platform::SpawnDetached(script, {"run", out}));
        ASSERT_TRUE(WaitForFile(out));
        // The detached program must start in the script's own directory: for argument "run" the
        // file reads "run|<dir>\n".
        EXPECT_EQ(ReadFile(out), "run|" + dir.Path() + "\n");
    }
    // A missing file and a directory are both refused with false.
    EXPECT_FALSE(platform::SpawnDetached(dir.File("missing"), {"run"}));
    EXPECT_FALSE(platform::SpawnDetached(dir.Path(), {}));
}

// With SIGCHLD ignored the kernel reaps children itself and every wait fails with ECHILD:
// the start must still return (it used to wait forever) and the program must still run.
TEST(Spawn, ReturnsWhenChildrenAreReapedElsewhere) {
    TempDir dir;
    const std::string script = dir.File("run.sh");
    const std::string out = dir.File("run.out");
    WriteFile(script, "#!/bin/sh\necho ok > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    ::chmod(script.c_str(), 0755);
    // SIGCHLD is ignored only around the one call, and the old disposition is restored before any
    // check, so a failing assertion cannot leave it changed for later tests.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &old);
    const bool started = platform::SpawnDetached(script, {out});
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_TRUE(started);
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadFile(out), "ok\n");
}

TEST(Procs, ListsOurselvesNotKernelThreads) {
    const auto list = platform::ListProcesses();
    bool self = false;
    for (const auto& p : list) {
        if (p.pid == static_cast<std::uint32_t>(::getpid())) {
            self = true;
            EXPECT_EQ(p.path, platform::GetModulePath());
            EXPECT_EQ(p.name, "platform_tests");
        }
        // On Linux pid 2 is kthreadd, so finding it means kernel threads were listed; every listed
        // process also needs a non-empty name.
        EXPECT_NE(p.pid, 2u) << "kthreadd listed";
        EXPECT_FALSE(p.name.empty());
    }
    EXPECT_TRUE(self);
    // The list must be sorted by strictly increasing pid, which also rules out duplicates.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].pid, list[i].pid);
}

TEST(Autorun, WritesAndDeletesTheEntry) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // With $XDG_CONFIG_HOME set, the entry lives at "<config>/autostart/<name>.desktop".
    const std::string entry = dir.Path() + "/autostart/Sirelo.desktop";
    EXPECT_EQ(platform::AutostartEntryPath("Sirelo"), entry);
    EXPECT_FALSE(platform::AutostartEnabled("Sirelo"));
    ASSERT_TRUE(platform::SetAutostart("Sirelo", "/opt/my apps/Sirelo", true));
    EXPECT_TRUE(platform::AutostartEnabled("Sirelo"));
    // A program path with a space is written quoted on the Exec line.
    EXPECT_NE(ReadFile(entry).find("Exec=\"/opt/my apps/Sirelo\"\n"), std::string::npos);
    ASSERT_TRUE(platform::SetAutostart("Sirelo", "/opt/Sirelo", false));
    EXPECT_FALSE(platform::AutostartEnabled("Sirelo"));
    // Disabling an entry that is already gone still counts as success.
    EXPECT_TRUE(platform::SetAutostart("Sirelo", "/opt/Sirelo", false));  // already gone
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
