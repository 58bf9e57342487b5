/*
 * Checks the test helpers against real child processes and files: that a child sees the
 * environment it was given, that its lines come back without their CR LF ends, that stopping it
 * reports 128 plus the signal, that RunProgram feeds standard input and collects both outputs and
 * the exit status, and that a temporary directory is removed even when a folder inside it has no
 * permissions.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

TEST(TestKit, ChildOutputEnvironmentAndEnd) {
    testkit::ChildProcess child(
        {"/bin/sh", "-c", "echo \"one $KIT_A\"; printf 'two\\r\\n'; echo err >&2; exec sleep 30"},
        {"KIT_A=replaced"}, testkit::ChildProcess::Stderr::pipe);
    ASSERT_TRUE(child.Running());
    EXPECT_EQ(child.ReadLine(), "one replaced");
    EXPECT_EQ(child.ReadLine(), "two");
    EXPECT_EQ(child.ReadLine(50ms), std::nullopt);  // nothing more yet
    EXPECT_FALSE(child.TryWait());
    // The shell has exec'd sleep, which SIGTERM ends, so the status is reported the way shells
    // report it: 128 plus the signal number.
    EXPECT_EQ(child.Stop(), 128 + SIGTERM);
    EXPECT_EQ(child.ReadAllError(), "err\n");
    EXPECT_FALSE(child.Running());
}

TEST(TestKit, RunProgramFeedsInputAndCollectsBothOutputs) {
    const testkit::RunResult r =
        testkit::RunProgram({"/bin/sh", "-c", "tr a-z A-Z; echo done >&2; exit 3"}, "abc\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "ABC\n");
    EXPECT_EQ(r.err, "done\n");
    EXPECT_EQ(testkit::RunProgram({"/nonexistent/program"}).status, 127);
}

TEST(TestKit, TempDirGoesEvenWhenACaseLockedItsFolders) {
    std::string path;
    {
        testkit::TempDir dir;
        path = dir.Path();
        ::mkdir(dir.File("locked").c_str(), 0700);
        testkit::WriteFile(dir.File("locked/file"), "x");
        ::chmod(dir.File("locked").c_str(), 0);
        EXPECT_EQ(dir.Files(), std::vector<std::string>{"locked"});
    }
    EXPECT_FALSE(testkit::FileExists(path));
}

}  // namespace
