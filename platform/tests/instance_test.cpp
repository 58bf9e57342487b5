#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/instance.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

// A child process that takes the lock, reports through a pipe and waits to be killed.
pid_t HoldInChild(const std::string& name, bool& acquired) {
    int p[2];
    if (::pipe(p) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        platform::InstanceLock lock(name);
        char c = lock.TryAcquire() ? '1' : '0';
        (void)!::write(p[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    (void)!::read(p[0], &c, 1);
    ::close(p[0]);
    ::close(p[1]);
    acquired = c == '1';
    return pid;
}

TEST(InstanceLock, RefusedWhileHolderLivesFreeAfterKill) {
    testkit::TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    const std::string name = "vemora-test-lock";
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig);
        bool acquired = false;
        pid_t holder = HoldInChild(name, acquired);
        ASSERT_TRUE(acquired);
        platform::InstanceLock second(name);
        EXPECT_FALSE(second.TryAcquire());
        ::kill(holder, sig);
        ::waitpid(holder, nullptr, 0);
        EXPECT_TRUE(second.TryAcquire());
        EXPECT_TRUE(second.Held());
    }
    // Other names are independent; releasing frees the lock in the same process too.
    platform::InstanceLock a(name), b("other"), c(name);
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_TRUE(b.TryAcquire());
    EXPECT_FALSE(c.TryAcquire());
    a.Release();
    EXPECT_TRUE(c.TryAcquire());
}

// Without a private $XDG_RUNTIME_DIR the lock lives in a directory of the user's own under
// the base ("/tmp"), made 0700; a directory that is open to others, or a lock file that is,
// is refused with its path named rather than shared.
TEST(InstanceLock, FallsBackToAPrivateDirectoryAndRefusesLooseOnes) {
    struct Case {
        const char* name;
        const char* xdg;        // "loose": a folder with mode 0755; null: unset
        mode_t presetDirMode;   // 0: the fallback directory does not exist yet
        mode_t presetFileMode;  // 0: no lock file beforehand
        bool acquired;
    };
    const Case cases[] = {
        {"no XDG_RUNTIME_DIR", nullptr, 0, 0, true},
        {"loose XDG_RUNTIME_DIR", "loose", 0, 0, true},
        {"existing private directory", nullptr, 0700, 0, true},
        {"directory open to others", nullptr, 0755, 0, false},
        {"lock file open to others", nullptr, 0700, 0666, false},
    };
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedXdg = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir base;
        const std::string dir = base.Path() + "/vemora-" + std::to_string(::geteuid());
        if (c.xdg) {
            ::mkdir(base.File("xdg").c_str(), 0700);
            ::chmod(base.File("xdg").c_str(), 0755);
            ::setenv("XDG_RUNTIME_DIR", base.File("xdg").c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        if (c.presetDirMode) {
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            ::chmod(dir.c_str(), c.presetDirMode);
        }
        if (c.presetFileMode) {
            testkit::WriteFile(dir + "/probe.lock", "");
            ::chmod((dir + "/probe.lock").c_str(), c.presetFileMode);
        }
        platform::InstanceLock lock("probe", base.Path());
        EXPECT_EQ(lock.TryAcquire(), c.acquired);
        if (c.acquired) {
            EXPECT_EQ(lock.Path(), dir + "/probe.lock");
            struct stat st {};
            ASSERT_EQ(::stat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(lock.Problem(), "");
        } else {
            EXPECT_NE(lock.Problem().find(dir), std::string::npos) << lock.Problem();
            EXPECT_NE(lock.Problem().find("uid " + std::to_string(::geteuid())), std::string::npos);
        }
        lock.Release();
        ::chmod(dir.c_str(), 0700);  // so that the folder can be removed
    }
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
