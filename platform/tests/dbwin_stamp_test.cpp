// The reader's stamp of each line: arrival time, process id and the writer's program name,
// and the cache of names that outlives the writers.
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/dbwin.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using platform::dbwin::kProcessNameSize;
using platform::dbwin::ProcessNameCache;
using testkit::ChannelReader;

std::int64_t ClockNs(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Above any pid the kernel hands out (pid_max is at most 2^22).
constexpr std::uint32_t kNoSuchPid = 0x7FFF0000u;

std::string OwnName() {
    char name[kProcessNameSize];
    EXPECT_TRUE(platform::dbwin::ReadProcessName(static_cast<std::uint32_t>(::getpid()), name));
    return name;
}

TEST(DbwinStamp, EachLineCarriesItsArrivalPidAndProgramName) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    const std::int64_t wallBefore = ClockNs(CLOCK_REALTIME);
    const std::int64_t monoBefore = ClockNs(CLOCK_MONOTONIC);
    platform::dbwin::OutputDebugStringA("from us");
    // The peer stays until its line is taken, as our writers do: one that is gone before the
    // take may have no name left to read.
    auto probe = testkit::RunProgram({testkit::TestBinPath("dbwin_probe"), "write-taken", "peer"});
    EXPECT_EQ(probe.status, 0);
    EXPECT_TRUE(platform::dbwin::WriteLine(kNoSuchPid, "nobody's", 8));
    auto lines = reader.WaitFor(3);
    const std::int64_t wallAfter = ClockNs(CLOCK_REALTIME);
    const std::int64_t monoAfter = ClockNs(CLOCK_MONOTONIC);
    ASSERT_EQ(lines.size(), 3u);

    struct Expected {
        const char* text;
        std::string name;
    };
    const Expected expected[] = {{"from us", OwnName()}, {"peer", "dbwin_probe"}, {"nobody's", ""}};
    std::int64_t lastMono = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        const auto& stamp = lines[i].stamp;
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(stamp.Name(), expected[i].name);
        EXPECT_EQ(stamp.pid, lines[i].pid);
        EXPECT_GE(stamp.wallNs, wallBefore);
        EXPECT_LE(stamp.wallNs, wallAfter);
        EXPECT_GE(stamp.monoNs, monoBefore);
        EXPECT_LE(stamp.monoNs, monoAfter);
        EXPECT_GE(stamp.monoNs, lastMono);  // in the order the lines were taken
        lastMono = stamp.monoNs;
    }
    EXPECT_EQ(lines[0].pid, static_cast<std::uint32_t>(::getpid()));
}

// A process seen once keeps its name after it has gone, also when its entry is due to be
// looked at again; a process still there that changed its name gets the new one at the next
// look, not before.
TEST(DbwinStamp, NameCacheKeepsGoneWritersAndFollowsLiveOnes) {
    ProcessNameCache cache;
    char name[kProcessNameSize];
    std::int64_t now = ClockNs(CLOCK_MONOTONIC);

    testkit::ChildProcess child({"/bin/sleep", "30"});
    ASSERT_TRUE(child.Running());
    const auto childPid = static_cast<std::uint32_t>(child.Pid());
    ASSERT_TRUE(testkit::WaitFor(
        [&] {
            return platform::dbwin::ReadProcessName(childPid, name) && name == std::string("sleep");
        },
        std::chrono::seconds(5)));
    cache.Lookup(childPid, now, name);
    EXPECT_STREQ(name, "sleep");
    child.Signal(SIGKILL);
    child.Wait();
    cache.Lookup(childPid, now + 1, name);
    EXPECT_STREQ(name, "sleep");
    cache.Lookup(childPid, now + 2 * ProcessNameCache::kRecheckNs, name);
    EXPECT_STREQ(name, "sleep");

    const auto self = static_cast<std::uint32_t>(::getpid());
    const std::string original = OwnName();
    cache.Lookup(self, now, name);
    EXPECT_EQ(std::string(name), original);
    ASSERT_EQ(::prctl(PR_SET_NAME, "renamed-writer"), 0);
    cache.Lookup(self, now + 1, name);
    EXPECT_EQ(std::string(name), original);
    cache.Lookup(self, now + ProcessNameCache::kRecheckNs, name);
    EXPECT_STREQ(name, "renamed-writer");
    ::prctl(PR_SET_NAME, original.c_str());
}

// However many writers come and go, the cache stays within its bound, and the least recently
// used entry is the one that makes room.
TEST(DbwinStamp, NameCacheIsBounded) {
    ProcessNameCache cache;
    char name[kProcessNameSize];
    const auto self = static_cast<std::uint32_t>(::getpid());
    const std::string original = OwnName();
    std::int64_t now = 1;
    cache.Lookup(self, now, name);
    for (std::uint32_t i = 0; i < 2 * ProcessNameCache::kCapacity; ++i) {
        cache.Lookup(kNoSuchPid + i, ++now, name);
        EXPECT_STREQ(name, "");
        cache.Lookup(self, ++now, name);  // kept in use: never the one to go
    }
    EXPECT_LE(cache.Size(), ProcessNameCache::kCapacity);
    // Still the cached entry: a rename is not seen before the entry is due.
    ASSERT_EQ(::prctl(PR_SET_NAME, "renamed-writer"), 0);
    cache.Lookup(self, ++now, name);
    ::prctl(PR_SET_NAME, original.c_str());
    EXPECT_EQ(std::string(name), original);
}

}  // namespace
