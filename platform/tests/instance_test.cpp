#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "platform/instance.h"
#include "platform/tests/test_helpers.h"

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
    testutil::TempDir dir;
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

}  // namespace
