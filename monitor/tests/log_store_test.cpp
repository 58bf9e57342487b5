// The log store against hand-edited settings, its durability per record, its bounded queue
// and its failure reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/config.h"
#include "monitor/log_files.h"
#include "monitor/log_task.h"
#include "monitor/tests/log_test_support.h"
#include "monitor/tests/test_util.h"
#include "testkit/testkit.h"

namespace {

using montest::Count;
using montest::Utc;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::WaitFor;
using testkit::WriteFile;

struct HandEditedCase {
    const char* ini;
    int clampedMaxDay;  // as the store must use it
};

// Today is 2024-03-07. The folder holds today's day file, already past a MaxSize of 5 MB (the
// smallest the store uses) so that the first record rolls it, a roll file of today from an earlier
// run, and the files of yesterday and of the oldest day younger than MaxDay.
TEST(LogStoreSettings, NoHandEditedValueRemovesTodayOrAYoungerFile) {
    montest::UseUtc();
    const std::vector<HandEditedCase> cases = {
        {"[Configure]\nMaxDay=100000000\nMaxSize=5\n", 30},
        {"[Configure]\nMaxDay=2147483647\nMaxSize=5\n", 30},
        {"[Configure]\nMaxDay=-2147483648\nMaxSize=5\n", 1},
        {"[Configure]\nMaxSize=0\n", 7},
        {"[Configure]\nMaxSize=-5\n", 7},
        {"[Configure]\nMaxRoll=0\nMaxSize=5\n", 7},
        {"[Configure]\nMaxSize=0\nMaxRoll=0\nMaxDay=0\n", 1},
    };
    const std::string big(5 * 1048576 + 100, 'P');
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        WriteFile(dir.File("Sirelo.ini"), c.ini);
        const std::string today = log + "Sirelo_2024-03-07.log";
        const std::string earlierRoll = log + "Sirelo_2024-03-07_0.log";
        WriteFile(today, big);
        WriteFile(earlierRoll, "earlier run\r\n");
        std::vector<std::string> younger;
        for (int back : {1, c.clampedMaxDay - 1}) {
            if (back < 1 || back >= c.clampedMaxDay) continue;
            const std::string suffix = logfiles::DateSuffix(Utc(2024, 3, 7) - back * 86400);
            for (const char* tail : {".log", "_0.log", "_9.log"}) {
                younger.push_back(log + "Sirelo" + suffix + tail);
                WriteFile(younger.back(), "young");
            }
        }
        CConfig config;
        config.LoadFrom(dir.File("Sirelo.ini"));
        montest::ManualClock clock(Utc(2024, 3, 7, 12));
        CLogTask task(dir.Path() + "/", &clock);
        task.ApplySettings(config);
        EXPECT_EQ(task.MaxDay.load(), c.clampedMaxDay) << c.ini;
        task.Start();
        // 301 records: the roll of the old day file at the first, and no roll at the 301st
        // (a MaxSize of 0 used to roll at every check point).
        for (int i = 0; i < 301; ++i) task.QueueLine(1, "R\n");
        ASSERT_TRUE(task.Stop());

        EXPECT_EQ(ReadFile(earlierRoll), "earlier run\r\n") << c.ini;
        // The old day file moved whole into the next slot.
        EXPECT_TRUE(ReadFile(log + "Sirelo_2024-03-07_1.log") == big) << c.ini;
        EXPECT_EQ(Count(ReadFile(today), "[1]\tR\r\n"), 301u) << c.ini;
        EXPECT_FALSE(FileExists(log + "Sirelo_2024-03-07_2.log")) << c.ini;
        for (const auto& f : younger) EXPECT_TRUE(FileExists(f)) << c.ini << " " << f;
    }
}

// The sweep itself, given values no dialog allows: dates are computed without overflow.
TEST(LogStoreSettings, TheSweepKeepsTodayAndRecentDaysForAnyMaxDay) {
    montest::UseUtc();
    for (int maxDay : {100000000, 2147483647, INT_MIN, -1, 0}) {
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        const std::vector<std::string> files = {log + "Sirelo_2024-03-07.log",
                                                log + "Sirelo_2024-03-07_3.log",
                                                log + "Sirelo_2024-03-06.log"};
        for (const auto& f : files) WriteFile(f, "x");
        logfiles::RemoveDaysUpTo(log, Utc(2024, 3, 7, 12), maxDay);
        EXPECT_TRUE(FileExists(files[0])) << maxDay;
        EXPECT_TRUE(FileExists(files[1])) << maxDay;
        // Only a MaxDay below 1 (used as 1) reaches yesterday.
        EXPECT_EQ(FileExists(files[2]), maxDay > 1) << maxDay;
    }
}

// Days are counted on the calendar: across a change to or from summer time the day kept and
// the day removed are the same as on any other day.
TEST(LogStoreSettings, TheSweepCountsCalendarDaysAcrossSummerTimeChanges) {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // summer time ends on 25 Oct 2026
    ::tzset();
    struct Case {
        const char* name;
        int year, month, day, hour, minute, second;  // local time
        int maxDay;
        const char* kept;     // the oldest day that stays
        const char* removed;  // the newest day that goes
    };
    const Case cases[] = {
        {"late evening after the autumn change",
         2026, 10, 26, 23, 30, 0,
         2,
         "2026-10-25",
         "2026-10-24"},
        {"just after midnight after the autumn change",
         2026, 10, 27, 0, 5, 0,
         2,
         "2026-10-26",
         "2026-10-25"},
        {"after the spring change",
         2026, 3, 29, 23, 59, 50,
         1,
         "2026-03-29",
         "2026-03-28"},
        {"the first day after the spring change",
         2026, 3, 30, 0, 1, 0,
         2,
         "2026-03-29",
         "2026-03-28"},
    };
    for (const Case& c : cases) {
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        const std::string kept = log + "Sirelo_" + c.kept + ".log";
        const std::string removed = log + "Sirelo_" + c.removed + ".log";
        WriteFile(kept, "x");
        WriteFile(removed, "x");
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        local.tm_isdst = -1;
        logfiles::RemoveDaysUpTo(log, std::mktime(&local), c.maxDay);
        EXPECT_TRUE(FileExists(kept)) << c.name;
        EXPECT_FALSE(FileExists(removed)) << c.name;
    }
    montest::UseUtc();
}

// A clock that lets the worker read the time a given number of times and then holds it
// (the worker reads the time before each record), so a test can stop the worker between
// two records of one batch.
class GateClock : public ILogClock {
public:
    explicit GateClock(std::time_t t) : m_now(t) {}
    std::time_t Now() const override {
        std::unique_lock guard(m_lock);
        if (m_budget == 0) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(guard, [&] { return m_budget != 0; });
            m_held = false;
        }
        if (m_budget > 0) --m_budget;
        return m_now;
    }
    // -1: unlimited.
    void Allow(long calls) {
        std::lock_guard guard(m_lock);
        m_budget = calls;
        m_changed.notify_all();
    }
    bool WaitHeld() const {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_held; });
    }

private:
    const std::time_t m_now;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable long m_budget = -1;
    mutable bool m_held = false;
};

// A running store whose clock holds its worker when told; one record ("[1] warm") is taken.
class GatedStore : public ::testing::Test {
protected:
    void SetUp() override {
        task.Start();
        task.QueueLine(1, "warm\n");
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1; }));
    }

    struct UtcZone {
        UtcZone() { montest::UseUtc(); }
    } utc;  // first: local time is UTC before the store is made
    testkit::TempDir dir;
    GateClock clock{Utc(2024, 3, 7)};
    CLogTask task{dir.Path() + "/", &clock};
};
using LogStoreDurability = GatedStore;
using LogStoreQueue = GatedStore;

TEST_F(LogStoreDurability, EachRecordIsInTheFileForAnotherProcessBeforeTheNextIsTaken) {
    // Two more records may be taken; the rest of the batch waits before its next record.
    clock.Allow(2);
    for (int i = 0; i < 5; ++i) task.QueueLine(2, ("r" + std::to_string(i) + "\n").c_str());
    ASSERT_TRUE(clock.WaitHeld());
    const std::string path = dir.File("Log/Sirelo_2024-03-07.log");
    testkit::ChildProcess reader({"/bin/cat", path});
    EXPECT_EQ(reader.ReadAllOutput(), "[1]\twarm\r\n[2]\tr0\r\n[2]\tr1\r\n");
    EXPECT_EQ(reader.Wait(), 0);
    clock.Allow(-1);
    ASSERT_TRUE(task.Stop());
    EXPECT_EQ(Count(ReadFile(path), "[2]\tr"), 5u);
}

TEST_F(LogStoreQueue, AFullQueueHoldsTheRouterBackUntilTheWriterMakesRoom) {
    clock.Allow(0);  // the worker stops before its next record
    task.QueueLine(1, "taken and held\n");
    ASSERT_TRUE(clock.WaitHeld());
    for (std::size_t i = 0; i < CLogTask::kMaxQueuedRecords; ++i) task.QueueLine(1, "q\n");
    std::atomic<bool> returned{false};
    std::thread router([&] {
        task.QueueLine(1, "over\n");
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return task.FullWaits() == 1; }));
    EXPECT_FALSE(returned.load());
    clock.Allow(-1);
    router.join();
    ASSERT_TRUE(task.Stop());
    const std::string text = ReadFile(dir.File("Log/Sirelo_2024-03-07.log"));
    EXPECT_EQ(Count(text, "[1]\tq\r\n"), CLogTask::kMaxQueuedRecords);
    EXPECT_EQ(text.substr(text.size() - 10), "[1]\tover\r\n");
}

TEST(LogStoreFailures, FailedWritesAndRollsAreCountedAndReported) {
    montest::UseUtc();
    montest::ManualClock clock(Utc(2024, 3, 7));
    {
        // "Log" is a plain file: no record can be written.
        testkit::TempDir dir;
        WriteFile(dir.File("Log"), "not a directory");
        CLogTask task(dir.Path() + "/", &clock);
        std::vector<LogFailure> notices;
        task.SetFailureNotice([&](const LogFailure& f) { notices.push_back(f); });
        task.Start();
        for (int i = 0; i < 3; ++i) task.QueueLine(1, "lost\n");
        ASSERT_TRUE(task.Stop());
        EXPECT_EQ(task.FailedWrites(), 3u);
        // Once when it starts, with the reason; the total at the stop.
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0].kind, LogFailure::Kind::write);
        EXPECT_EQ(notices[0].phase, LogFailure::Phase::started);
        EXPECT_NE(notices[0].reason.find("Sirelo_2024-03-07.log"), std::string::npos)
            << notices[0].reason;
        EXPECT_EQ(notices[1].phase, LogFailure::Phase::total);
        EXPECT_EQ(notices[1].lost, 3u);
    }
    {
        // The roll slot is a directory: the roll fails, the day file grows on.
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        WriteFile(log + "Sirelo_2024-03-07.log", std::string(2000, 'P'));
        ::mkdir((log + "Sirelo_2024-03-07_0.log").c_str(), 0755);
        WriteFile(log + "Sirelo_2024-03-07_0.log/inside", "x");
        CLogTask task(dir.Path() + "/", &clock);
        std::vector<LogFailure> notices;
        task.SetFailureNotice([&](const LogFailure& f) { notices.push_back(f); });
        task.MaxSize = 1000;
        task.MaxRoll = 1;
        task.Start();
        for (int i = 0; i < 301; ++i) task.QueueLine(1, "L\n");
        ASSERT_TRUE(task.Stop());
        EXPECT_EQ(task.FailedRolls(), 2u);  // records 1 and 301
        EXPECT_EQ(task.FailedWrites(), 0u);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, LogFailure::Kind::roll);
        EXPECT_EQ(Count(ReadFile(log + "Sirelo_2024-03-07.log"), "[1]\tL\r\n"), 301u);
    }
}

TEST(LogStoreModes, ANewLogFolderAndItsFilesAreTheUsersOnly) {
    montest::UseUtc();
    testkit::TempDir dir;
    montest::ManualClock clock(Utc(2024, 3, 7));
    CLogTask task(dir.Path() + "/", &clock);
    task.MaxSize = 10;
    task.Start();
    for (int i = 0; i < 301; ++i) task.QueueLine(1, "secret order body\n");  // rolls once
    ASSERT_TRUE(task.Stop());
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    const std::string log = dir.File("Log/");
    EXPECT_EQ(mode(log), 0700);
    EXPECT_EQ(mode(log + "Sirelo_2024-03-07.log"), 0600);
    EXPECT_EQ(mode(log + "Sirelo_2024-03-07_0.log"), 0600);
}

}  // namespace
