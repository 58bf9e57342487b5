// The daily log store: record format, rolls at check points, retention across day changes,
// failures of the log directory, and the lines queued at stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "monitor/config.h"
#include "monitor/log_task.h"
#include "monitor/tests/log_test_support.h"
#include "testkit/testkit.h"

namespace {

using montest::Utc;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::WaitFor;
using testkit::WriteFile;

// Each test gets a fresh temporary folder and a manual clock at noon of 2024-03-07 UTC, since Utc
// defaults the hour to 12. The path helpers build every file name under "Log/" inside that folder.
class LogTaskTest : public ::testing::Test {
protected:
    // The store names its files after the local date, so local time is made UTC first. Otherwise
    // the dates in the expected file names would depend on the machine's zone.
    void SetUp() override { montest::UseUtc(); }

    std::string LogDir() const { return m_dir.File("Log/"); }
    // DayFile("2024-03-07") gives ".../Log/Sirelo_2024-03-07.log"; RollFile puts "_n" before
    // ".log", so RollFile("2024-03-07", 3) gives ".../Log/Sirelo_2024-03-07_3.log".
    std::string DayFile(const char* date) const { return LogDir() + "Sirelo_" + date + ".log"; }
    std::string RollFile(const char* date, int n) const {
        return LogDir() + "Sirelo_" + date + "_" + std::to_string(n) + ".log";
    }

    testkit::TempDir m_dir;
    montest::ManualClock m_clock{Utc(2024, 3, 7)};
};

// One QueueLine call: the pid and the text as passed.
struct Line {
    int pid;
    std::string text;
};

// The lines of one case and the whole day file they must leave after the stop.
struct RecordCase {
    const char* name;
    std::vector<Line> lines;
    std::string stored;
};

// Each queued text is stored as "[pid]\t" plus the text, with every LF written as CR LF and an
// existing CR kept, so "a\r\nb\n" becomes "a\r\r\nb\r\n". A text without LF ends nothing, so the
// next record continues on the same line. The last case leaves 4 + 4092 = 4096 bytes with no line
// end.
TEST_F(LogTaskTest, StoresRecordsWithLineFeedsAsCrLf) {
    const std::vector<RecordCase> cases = {
        {"one line", {{1234, "abc\n"}}, "[1234]\tabc\r\n"},
        {"two texts on one line", {{1234, "abc"}, {1234, "def\n"}}, "[1234]\tabc[1234]\tdef\r\n"},
        {"CR LF in the text", {{7, "a\r\nb\n"}}, "[7]\ta\r\r\nb\r\n"},
        {"empty text", {{5, ""}, {6, "x\n"}}, "[5]\t[6]\tx\r\n"},
        {"line feeds only", {{1, "\n\n"}}, "[1]\t\r\n\r\n"},
        {"negative and large pids",
         {{-1, "n\n"}, {2147483647, "m\n"}, {-2147483647 - 1, "s\n"}},
         "[-1]\tn\r\n[2147483647]\tm\r\n[-2147483648]\ts\r\n"},
        {"bytes unchanged", {{3, "caf\xc3\xa9 \xff\t\n"}}, "[3]\tcaf\xc3\xa9 \xff\t\r\n"},
        {"longest text", {{9, std::string(4092, 'z')}}, "[9]\t" + std::string(4092, 'z')},
    };
    // A new folder per case keeps one case's records from being appended to another's day file.
    for (const auto& c : cases) {
        testkit::TempDir dir;
        CLogTask task(dir.Path() + "/", &m_clock);
        task.Start();
        for (const auto& l : c.lines) EXPECT_TRUE(task.QueueLine(l.pid, l.text.c_str()));
        // The file is read only after Stop returns true, once the worker has written all that was
        // queued.
        ASSERT_TRUE(task.Stop());
        EXPECT_EQ(ReadFile(dir.File("Log/Sirelo_2024-03-07.log")), c.stored) << c.name;
    }
}

// The existing content stays, and the new record follows it with no separator added.
TEST_F(LogTaskTest, AppendsToAnExistingDayFile) {
    ::mkdir(LogDir().c_str(), 0755);
    WriteFile(DayFile("2024-03-07"), "earlier\r\n");
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.Start();
    task.QueueLine(1, "later\n");
    ASSERT_TRUE(task.Stop());
    EXPECT_EQ(ReadFile(DayFile("2024-03-07")), "earlier\r\n[1]\tlater\r\n");
}

TEST_F(LogTaskTest, NamesFilesAfterTheLocalDate) {
    const std::vector<std::pair<std::time_t, std::string>> cases = {
        {Utc(2024, 3, 7), "Sirelo_2024-03-07"},
        {Utc(2024, 2, 29, 23, 59, 59), "Sirelo_2024-02-29"},
        {Utc(2025, 1, 1, 0, 0, 0), "Sirelo_2025-01-01"},
        {Utc(1999, 12, 31), "Sirelo_1999-12-31"},
    };
    // MakeBaseNameFor is static and needs no task. With local time UTC, 2024-02-29 23:59:59 stays
    // on the 29th and midnight of a new year gives the new year.
    for (const auto& [when, name] : cases) EXPECT_EQ(CLogTask::MakeBaseNameFor(when), name);
}

// One roll scenario: the size of the existing day file, the limits set on the task, how many
// records are queued, and what each roll slot must hold afterwards.
struct RollCase {
    const char* name;
    // The day file is filled with 'P' bytes; -1 creates no day file.
    long long preexisting;  // bytes of the day file before start; -1: none
    std::int64_t maxSize;   // bytes
    int maxRoll;
    int lines;                           // each "[1]\tL\n" stored as 7 bytes
    // Slot i must begin with rollHeads[i]; an empty entry means that slot file must not exist.
    std::vector<std::string> rollHeads;  // per slot 0..: how the slot file starts ("" absent)
};

// A record is 7 bytes on disk; the check points are the 1st, 301st, 601st... record.
TEST_F(LogTaskTest, RollsAtCheckPointsOnly) {
    const std::string P = "P";  // the pre-existing content is made of 'P'
    // Traces at 7 bytes a record: with 100 bytes and MaxSize 100 the first check finds no excess,
    // while 101 moves the 'P' file to slot 0. Three hundred records reach 2100 bytes but no check
    // point follows; the 301st finds 2100 > 1000 and rolls. With MaxRoll 2 the rolls at records 1,
    // 301 and 601 fill slots 0, 1 and then 0 again. With MaxRoll 0 used as 1, record 301
    // overwrites the 'P' copy in slot 0.
    const std::vector<RollCase> cases = {
        {"exactly MaxSize is not rolled", 100, 100, 9, 1, {""}},
        {"one byte over is rolled before the first line", 101, 100, 9, 1, {P, ""}},
        {"missing file is not rolled", -1, 0, 9, 1, {""}},
        {"grows past the limit between check points", -1, 1000, 9, 300, {""}},
        {"second check point rolls", -1, 1000, 9, 301, {"[1]\tL", ""}},
        {"slots alternate with MaxRoll 2", 2000, 1000, 2, 601, {"[1]\tL", "[1]\tL"}},
        {"MaxRoll 0 used as 1", 2000, 1000, 0, 301, {"[1]\tL", ""}},
        {"negative MaxRoll used as 1", 2000, 1000, -3, 1, {P, ""}},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        if (c.preexisting >= 0)
            WriteFile(log + "Sirelo_2024-03-07.log", std::string(c.preexisting, 'P'));
        CLogTask task(dir.Path() + "/", &m_clock);
        task.MaxSize = c.maxSize;
        task.MaxRoll = c.maxRoll;
        task.Start();
        for (int i = 0; i < c.lines; ++i) task.QueueLine(1, "L\n");
        ASSERT_TRUE(task.Stop());
        // Only the slots listed in rollHeads are checked; higher slots are not looked at.
        for (std::size_t slot = 0; slot < c.rollHeads.size(); ++slot) {
            const std::string roll = log + "Sirelo_2024-03-07_" + std::to_string(slot) + ".log";
            if (c.rollHeads[slot].empty()) {
                EXPECT_FALSE(FileExists(roll)) << c.name << " slot " << slot;
            } else {
                EXPECT_EQ(ReadFile(roll).substr(0, c.rollHeads[slot].size()), c.rollHeads[slot])
                    << c.name << " slot " << slot;
            }
        }
        // No record is lost: the day file and the roll files together hold them all.
        std::size_t records = 0;
        // The count covers the day file and slots 0 and 1; 'P' content is not counted, so
        // overwriting a 'P' copy loses no record.
        for (const std::string& f : {log + "Sirelo_2024-03-07.log", log + "Sirelo_2024-03-07_0.log",
                                     log + "Sirelo_2024-03-07_1.log"}) {
            const std::string text = ReadFile(f);
            for (std::size_t p = text.find("[1]\tL"); p != std::string::npos;
                 p = text.find("[1]\tL", p + 1))
                ++records;
        }
        const bool overwrote = std::string(c.name).find("alternate") != std::string::npos;
        if (!overwrote) {
            EXPECT_EQ(records, static_cast<std::size_t>(c.lines)) << c.name;
        }
    }
}

// The pid marks the batch: 1 for records 1-300, 2 for records 301-600 and 3 for record 601. Slot 0
// must then start with "[2]" and hold exactly 300 × 7 = 2100 bytes, which shows the 'P' copy was
// replaced whole.
TEST_F(LogTaskTest, SecondRollOfAlternatingSlotsOverwritesTheOlderCopy) {
    ::mkdir(LogDir().c_str(), 0755);
    WriteFile(DayFile("2024-03-07"), std::string(2000, 'P'));
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.MaxSize = 1000;
    task.MaxRoll = 2;
    task.Start();
    for (int i = 0; i < 601; ++i) task.QueueLine(i < 300 ? 1 : i < 600 ? 2 : 3, "L\n");
    ASSERT_TRUE(task.Stop());
    // Rolls: the old file to slot 0, records 1-300 to slot 1, records 301-600 to slot 0.
    EXPECT_EQ(ReadFile(RollFile("2024-03-07", 0)).substr(0, 4), "[2]\t");
    EXPECT_EQ(ReadFile(RollFile("2024-03-07", 0)).size(), 300u * 7);
    EXPECT_EQ(ReadFile(RollFile("2024-03-07", 1)).substr(0, 4), "[1]\t");
    // The 601st record is written right after the third roll, so it is alone in the day file.
    EXPECT_EQ(ReadFile(DayFile("2024-03-07")), "[3]\tL\r\n");
    EXPECT_FALSE(FileExists(RollFile("2024-03-07", 2)));
}

// Slot 0 is a directory holding a file, so the 2000-byte day file cannot be moved onto it. The
// record must then be appended to the unmoved day file.
TEST_F(LogTaskTest, FailedRollKeepsTheDayFile) {
    // The only roll slot is taken by a directory, so the day file cannot be moved there.
    ::mkdir(LogDir().c_str(), 0755);
    WriteFile(DayFile("2024-03-07"), std::string(2000, 'P'));
    ::mkdir(RollFile("2024-03-07", 0).c_str(), 0755);
    WriteFile(RollFile("2024-03-07", 0) + "/inside", "x");
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.MaxSize = 1000;
    task.MaxRoll = 1;
    task.Start();
    task.QueueLine(1, "after\n");
    ASSERT_TRUE(task.Stop());
    EXPECT_EQ(ReadFile(DayFile("2024-03-07")), std::string(2000, 'P') + "[1]\tafter\r\n");
}

// The three rolls on 2024-03-07 use slots 0, 1 and 2. The next day's roll must take slot 3, not
// slot 0, because the slot number carries over from the first day.
TEST_F(LogTaskTest, RollCounterIsSharedAcrossDays) {
    ::mkdir(LogDir().c_str(), 0755);
    WriteFile(DayFile("2024-03-07"), std::string(2000, 'P'));
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.MaxSize = 1000;
    task.MaxRoll = 9;
    task.Start();
    // Three rolls on the first day (records 1, 301 and 601).
    for (int i = 0; i < 900; ++i) task.QueueLine(1, "L\n");
    // All 900 records are waited for before the clock moves, so none of them is written to the
    // next day's file.
    ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 900; }));
    for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(FileExists(RollFile("2024-03-07", slot)));
    // The next day's file is already over the limit at the next check point (record 901).
    WriteFile(DayFile("2024-03-08"), std::string(2000, 'Q'));
    // Record 901 is the next check point, at 1, 301, 601 and 901. It finds the new day file at
    // 2000 bytes, over 1000, and rolls it before the record is written.
    m_clock.Set(Utc(2024, 3, 8, 0, 0, 1));
    task.QueueLine(2, "M\n");
    ASSERT_TRUE(task.Stop());
    EXPECT_FALSE(FileExists(RollFile("2024-03-08", 0)));
    EXPECT_EQ(ReadFile(RollFile("2024-03-08", 3)), std::string(2000, 'Q'));
    EXPECT_EQ(ReadFile(DayFile("2024-03-08")), "[2]\tM\r\n");
}

// MaxSize in the settings is in megabytes and the task holds bytes: 2048 × 1048576 = 2147483648 is
// one past INT_MAX, so the product must be formed in 64 bits. MaxDay and MaxRoll are copied
// unchanged.
TEST_F(LogTaskTest, ApplySettingsScalesMegabytesWithoutOverflow) {
    struct Case {
        int megabytes;
        std::int64_t bytes;
    };
    const std::vector<Case> cases = {
        {8, 8388608}, {2047, 2146435072}, {2048, 2147483648LL}, {100000, 104857600000LL}};
    for (const auto& c : cases) {
        CConfig cfg;
        cfg.MaxSize = c.megabytes;
        cfg.MaxDay = 3;
        cfg.MaxRoll = 4;
        CLogTask task(m_dir.Path() + "/", &m_clock);
        task.ApplySettings(cfg);
        EXPECT_EQ(task.MaxSize.load(), c.bytes) << c.megabytes;
        EXPECT_EQ(task.MaxDay.load(), 3);
        EXPECT_EQ(task.MaxRoll.load(), 4);
    }
}

// One retention scenario: the clock at the start and after the move, the MaxDay set before start,
// and which days must be gone or kept.
struct RetentionCase {
    const char* name;
    std::time_t start;
    std::time_t moveTo;
    int maxDay;            // before start
    // Written as Sirelo.ini before the start, so only a reread can make it take effect.
    const char* settings;  // Sirelo.ini read at the day change; null: no file
    // Days gone once the first record is taken; goneAtMove lists days that must still exist then
    // and be gone after the move.
    std::vector<const char*> goneAtStart;
    std::vector<const char*> goneAtMove;
    std::vector<const char*> kept;
};

// Files named for these dates (each with roll files _0, _9 and _12) are laid out first.
const std::vector<const char*> kDates = {"2024-02-20", "2024-02-27", "2024-02-28", "2024-02-29",
                                         "2024-03-01", "2024-03-02", "2024-03-06", "2024-03-07"};

// First case: from 2024-03-06 with MaxDay 7, 2024-02-28 is 7 days back in a leap February, so it
// goes and 02-29 stays until the move to 03-07. With MaxDay 5 at the change, 03-02 and older go.
// MaxDay 0 is used as 1, so only today is left. From 04-01 with MaxDay 30, 03-02 and older go and
// 03-06 stays.
TEST_F(LogTaskTest, RemovesEveryDayMaxDayOrMoreBack) {
    const std::vector<RetentionCase> cases = {
        {"across midnight into a leap week",
         Utc(2024, 3, 6, 23, 59, 59),
         Utc(2024, 3, 7, 0, 0, 1),
         7,
         nullptr,
         {"2024-02-20", "2024-02-27", "2024-02-28"},
         {"2024-02-29"},
         {"2024-03-01", "2024-03-02", "2024-03-06", "2024-03-07"}},
        {"day change rereads MaxDay",
         Utc(2024, 3, 6),
         Utc(2024, 3, 7, 0, 0, 1),
         7,
         "[Configure]\nMaxDay=5\n",
         {"2024-02-20", "2024-02-27", "2024-02-28"},
         {"2024-02-29", "2024-03-01", "2024-03-02"},
         {"2024-03-06", "2024-03-07"}},
        {"hand-edited MaxDay 0 keeps today",
         Utc(2024, 3, 7),
         Utc(2024, 3, 7, 18),
         0,
         nullptr,
         {"2024-02-20", "2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02",
          "2024-03-06"},
         {},
         {"2024-03-07"}},
        {"PC switched off for weeks",
         Utc(2024, 4, 1),
         Utc(2024, 4, 1, 13),
         30,
         nullptr,
         {"2024-02-20", "2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02"},
         {},
         {"2024-03-06", "2024-03-07"}},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const std::string log = dir.File("Log/");
        ::mkdir(log.c_str(), 0755);
        // Each date has its day file and roll files _0, _9 and _12, so a two-digit slot must be
        // matched as well.
        auto files = [&](const char* date) {
            std::vector<std::string> v = {log + "Sirelo_" + date + ".log"};
            for (int n : {0, 9, 12})
                v.push_back(log + "Sirelo_" + date + "_" + std::to_string(n) + ".log");
            return v;
        };
        for (const char* d : kDates)
            for (const auto& f : files(d)) WriteFile(f, "old\r\n");
        // These names differ from a day or roll file only in extension, suffix, separator or
        // trailing text, and must survive every sweep.
        const std::vector<std::string> strangers = {
            log + "Sirelo_2024-02-20.txt", log + "Sirelo_2024-02-20_x.log", log + "notes.log",
            log + "Sirelo-2024-02-20.log", log + "Sirelo_2024-02-20.log.bak"};
        for (const auto& f : strangers) WriteFile(f, "keep");
        if (c.settings) WriteFile(dir.File("Sirelo.ini"), c.settings);

        montest::ManualClock clock(c.start);
        CLogTask task(dir.Path() + "/", &clock);
        task.MaxDay = c.maxDay;
        task.Start();
        // The first record starts the sweep of the run; the checks wait until it is taken.
        task.QueueLine(1, "first\n");
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1; }));
        for (const char* d : c.goneAtStart)
            for (const auto& f : files(d)) EXPECT_FALSE(FileExists(f)) << c.name << " " << f;
        for (const char* d : c.goneAtMove)
            for (const auto& f : files(d)) EXPECT_TRUE(FileExists(f)) << c.name << " early " << f;

        clock.Set(c.moveTo);
        task.QueueLine(1, "second\n");  // taken after the day check
        ASSERT_TRUE(task.Stop());
        for (const char* d : c.goneAtMove)
            for (const auto& f : files(d)) EXPECT_FALSE(FileExists(f)) << c.name << " " << f;
        for (const char* d : c.kept)
            for (const auto& f : files(d)) EXPECT_TRUE(FileExists(f)) << c.name << " " << f;
        for (const auto& f : strangers) EXPECT_TRUE(FileExists(f)) << c.name << " " << f;
    }
}

// A clock set far ahead (by hand, or a wrong time at boot corrected by a time service) must
// not make every day file look old: the day change it causes removes nothing and is said.
// Days that then pass as days do remove old files again.
TEST_F(LogTaskTest, AClockSetAheadRemovesNoDayFiles) {
    ::mkdir(LogDir().c_str(), 0755);
    for (const char* d : {"2024-03-01", "2024-03-02", "2024-03-06", "2024-03-07"})
        WriteFile(DayFile(d), "old\r\n");
    // The wall clock and the time since boot start together. A later wall move that the time since
    // boot does not match counts as a clock step, not as days passing.
    montest::ManualClock clock(Utc(2024, 3, 7, 12));
    clock.SetSinceBoot(1000);
    // The notice callback fills told and the test reads it, so both take lock.
    std::mutex lock;
    std::vector<LogFailure> told;
    CLogTask task(m_dir.Path() + "/", &clock);
    task.SetFailureNotice([&](const LogFailure& f) {
        std::lock_guard guard(lock);
        told.push_back(f);
    });
    task.MaxDay = 7;
    task.Start();
    int queued = 0;
    // Each record is waited for until taken, so the file checks after it see whatever its day
    // check did.
    const auto record = [&](const char* text) {
        task.QueueLine(1, text);
        ++queued;
        ASSERT_TRUE(
            WaitFor([&] { return task.TakenCount() == static_cast<std::uint64_t>(queued); }));
    };
    record("today\n");
    struct Step {
        const char* name;
        std::time_t wall;
        std::int64_t boot;
        std::vector<const char*> kept, gone;
        const char* told;  // the clock step said, or nullptr
    };
    // Both 400-day steps leave the time since boot at 1000, so they remove nothing and report the
    // step, including the day file written at 2025-04-11. The last step advances both by 36 h 5 s,
    // from 03-07 12:00 to 03-09 00:00:05, a real passage. It removes 03-02 and older, which are 7
    // or more days back with MaxDay 7, while 03-06 and the future 2025 file stay.
    const Step steps[] = {
        {"set 400 days ahead",
         Utc(2025, 4, 11, 12),
         1000,
         {"2024-03-01", "2024-03-02", "2024-03-06", "2024-03-07"},
         {},
         "+400 days 0 h 0 min"},
        {"set back",
         Utc(2024, 3, 7, 12),
         1000,
         {"2024-03-01", "2024-03-02", "2024-03-06", "2024-03-07", "2025-04-11"},
         {},
         "-400 days 0 h 0 min"},
        {"a day and a half pass",
         Utc(2024, 3, 9, 0, 0, 5),
         1000 + 36 * 3600 + 5,
         {"2024-03-06", "2024-03-07", "2025-04-11"},
         {"2024-03-01", "2024-03-02"},
         nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const std::size_t before = told.size();
        clock.Set(s.wall);
        clock.SetSinceBoot(s.boot);
        record("line\n");
        for (const char* d : s.kept) EXPECT_TRUE(FileExists(DayFile(d))) << d;
        for (const char* d : s.gone) EXPECT_FALSE(FileExists(DayFile(d))) << d;
        std::lock_guard guard(lock);
        if (s.told) {
            ASSERT_EQ(told.size(), before + 1);
            EXPECT_EQ(told.back().kind, LogFailure::Kind::clockStep);
            EXPECT_EQ(told.back().reason, s.told);
        } else {
            EXPECT_EQ(told.size(), before);
        }
    }
    ASSERT_TRUE(task.Stop());
}

// A run that stays on 2024-03-07 must keep the files of 03-01, 6 days back, and of 03-06.
TEST_F(LogTaskTest, StartedAndStoppedWithinOneDayDeletesNothingRecent) {
    ::mkdir(LogDir().c_str(), 0755);
    for (const char* d : {"2024-03-01", "2024-03-06", "2024-03-07"}) WriteFile(DayFile(d), "x");
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.Start();
    task.QueueLine(1, "a\n");
    ASSERT_TRUE(task.Stop());
    for (const char* d : {"2024-03-01", "2024-03-06", "2024-03-07"})
        EXPECT_TRUE(FileExists(DayFile(d))) << d;
}

// The first record finds "Log" a plain file and is dropped. The file is replaced only once that
// record is taken, so the second record shows that the store makes use of the directory again.
TEST_F(LogTaskTest, UnwritableLogDirectoryDropsRecordsAndRecovers) {
    // "Log" is taken by a plain file, so the directory cannot be made.
    WriteFile(m_dir.File("Log"), "not a directory");
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.MaxSize = 0;  // every check point looks at the file
    task.Start();
    task.QueueLine(1, "lost\n");
    ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1; }));
    std::remove((m_dir.File("Log")).c_str());
    ::mkdir(LogDir().c_str(), 0755);
    task.QueueLine(1, "kept\n");
    ASSERT_TRUE(task.Stop());
    EXPECT_EQ(ReadFile(DayFile("2024-03-07")), "[1]\tkept\r\n");
}

// The store does not create the missing parent folders; queueing and stopping still succeed and
// nothing appears under "no".
TEST_F(LogTaskTest, MissingBaseDirectoryIsNotFatal) {
    CLogTask task(m_dir.File("no/such/dir/"), &m_clock);
    task.Start();
    EXPECT_TRUE(task.QueueLine(1, "x\n"));
    EXPECT_TRUE(task.Stop());
    EXPECT_FALSE(FileExists(m_dir.File("no")));
}

// Stop must write every record still queued, in order, even 20000 of them, and leave the queue
// empty.
TEST_F(LogTaskTest, LinesQueuedAtStopAreWritten) {
    const std::vector<int> counts = {1, 1000, 20000};
    for (int n : counts) {
        testkit::TempDir dir;
        CLogTask task(dir.Path() + "/", &m_clock);
        task.Start();
        std::string expected;
        for (int i = 0; i < n; ++i) {
            const std::string text = "line " + std::to_string(i) + "\n";
            task.QueueLine(42, text.c_str());
            expected += "[42]\tline " + std::to_string(i) + "\r\n";
        }
        ASSERT_TRUE(task.Stop());
        EXPECT_EQ(ReadFile(dir.File("Log/Sirelo_2024-03-07.log")), expected) << n;
        EXPECT_EQ(task.QueuedCount(), 0u);
    }
}

// The worker has taken one record and gathers more for an hour: a queue reaching half its
// bound, or a stop, must end the gather, or the producer would wait on a full queue and the
// stop would hang.
TEST_F(LogTaskTest, AGatherEndsWhenTheQueueReachesHalfItsBoundOrTheTaskStops) {
    // With a one-hour gather, a prompt return is possible only if the gather ends early. The case
    // that queues half the bound waits until every record is taken, and the stop case must return
    // at once.
    const int half = static_cast<int>(CLogTask::kMaxQueuedRecords / 2);
    struct GatherCase {
        const char* name;
        int more;   // records queued while the worker gathers
        bool stop;  // then stop, rather than wait for the worker to write
    };
    const std::vector<GatherCase> cases = {
        // The last record is the one that reaches half: none is left to start a new gather.
        {"queue reaches half its bound", half, false},
        {"stop", 0, true},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        CLogTask task(dir.Path() + "/", &m_clock);
        task.GatherMs = 3600 * 1000;
        task.Start();
        task.QueueLine(1, "first\n");
        // An empty queue means the first record was taken and the worker is now gathering.
        ASSERT_TRUE(WaitFor([&] { return task.QueuedCount() == 0; })) << c.name;
        for (int i = 0; i < c.more; ++i) task.QueueLine(2, "x");
        if (c.stop)
            ASSERT_TRUE(task.Stop()) << c.name;
        else
            EXPECT_TRUE(WaitFor([&] { return task.TakenCount() == 1u + c.more; })) << c.name;
        // The file must start with the first record, whichever way the gather ended.
        EXPECT_EQ(ReadFile(dir.File("Log/Sirelo_2024-03-07.log")).rfind("[1]\tfirst\r\n", 0), 0u)
            << c.name;
        // In the stop case this is a second Stop, which must also return true.
        ASSERT_TRUE(task.Stop());
    }
}

// Stop on a task that was never started returns true and writes nothing, not even an empty day
// file.
TEST_F(LogTaskTest, NeverStartedTaskStopsAndDiscardsItsQueue) {
    CLogTask task(m_dir.Path() + "/", &m_clock);
    task.QueueLine(1, "never written\n");
    EXPECT_TRUE(task.Stop());
    EXPECT_FALSE(FileExists(DayFile("2024-03-07")));
}

}  // namespace
