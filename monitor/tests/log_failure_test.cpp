// The log store when the disk fails it: what it says and when, the records it loses (counted,
// never cut), a day file (or its folder) taken away under it, and the day a stamped record goes
// to.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/line_stamp.h"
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

// Starts from a live stamp for the pid and then overwrites only its wall time; for example,
// seconds = midnight - 1 with millis = 999 gives the last millisecond of the previous day.
LineStamp StampAt(std::time_t seconds, std::uint32_t pid, int millis = 0) {
    LineStamp s = StampNow(pid);
    s.wallNs = static_cast<std::int64_t>(seconds) * 1000000000 + millis * 1000000LL;
    return s;
}

// The notices of a store, taken on its worker and read on the test's thread.
class Notices {
public:
    // The worker calls this sink, so each notice is appended under the lock. The lambda holds this
    // Notices object, so it must outlive the task's use of it.
    std::function<void(const LogFailure&)> Sink() {
        return [this](const LogFailure& f) {
            std::lock_guard guard(m_lock);
            m_seen.push_back(f);
        };
    }
    std::vector<LogFailure> Seen() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::vector<LogFailure> m_seen;
};

// Caps the size of every file this process writes (a full disk for the store's day file):
// a write is cut at the cap and the next one fails with EFBIG.
class FileSizeCap {
public:
    // SIGXFSZ is ignored so that a write past the cap returns EFBIG instead of killing the test
    // process. Only the soft limit changes; the hard limit is kept from m_old.
    explicit FileSizeCap(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() { Lift(); }
    // Restores the limits saved at construction. The destructor calls it, so the cap ends when the
    // scope closes.
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

class LogFailureTest : public ::testing::Test {
protected:
    void SetUp() override { montest::UseUtc(); }
    std::string DayFile(const char* date) {
        return m_dir.File(std::string("Log/Sirelo_") + date + ".log");
    }

    testkit::TempDir m_dir;
    // Every record stamped at m_day falls into the 2024-03-07 day file, because SetUp makes the
    // tests run on UTC.
    const std::time_t m_day = Utc(2024, 3, 7);
};

// Every line of the file is one whole record "[pid]\tr<n> <padding>" (no cut record).
void ExpectOnlyWholeRecords(const std::string& text) {
    // Walks the text from one "\r\n" to the next, so any bytes after the last terminator count as
    // a cut record.
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        ASSERT_NE(end, std::string::npos) << "a cut record ends the file: " << text.substr(from);
        const std::string record = text.substr(from, end - from);
        // 38 is the 4 bytes of "[2]\t" plus the 34 text bytes, so with "\r\n" each r-record takes
        // 40 bytes on disk.
        EXPECT_TRUE(record == "[1]\twarm" || record == "[1]\tafter" ||
                    (record.rfind("[2]\tr", 0) == 0 && record.size() == 38))
            << record;
        from = end + 2;
    }
}

// The cap is the warm file plus 5 × 40 + 17 bytes. Five whole records fit, and 17 bytes of a sixth
// could be written, but the test wants none of that part kept. So 5 are stored and 195 are counted
// as failed.
TEST_F(LogFailureTest, AFullDiskIsToldWhenItStartsAndEndsWithTheCountAndLeavesNoCutRecord) {
    CLogTask task(m_dir.Path() + "/");
    Notices notices;
    task.SetFailureNotice(notices.Sink());
    task.Start();
    task.QueueLine(StampAt(m_day, 1), "warm\n");
    ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1; }));
    const std::string path = DayFile("2024-03-07");
    const std::size_t before = ReadFile(path).size();

    constexpr int kRecords = 200;
    {
        // Room for a few records and a part of one more.
        FileSizeCap cap(before + 5 * 40 + 17);
        for (int i = 0; i < kRecords; ++i) {
            char text[64];
            // "%30s" right-aligns the 22-character padding in 30 columns, giving 35 characters.
            // Cutting to 34 and adding "\n" makes the 40-byte record once the store ends it with
            // "\r\n".
            std::snprintf(text, sizeof text, "r%03d %30s", i, "padding-to-forty-bytes");
            task.QueueLine(StampAt(m_day, 2), std::string(text).substr(0, 34) + "\n");
        }
        // TakenCount counts records the worker has handled, whether written or lost, so this waits
        // for every one of the 200.
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1 + kRecords; }));
    }
    // The cap was lifted when its scope closed, so this write succeeds and should bring the
    // recovered notice.
    task.QueueLine(StampAt(m_day, 1), "after\n");
    ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 2 + kRecords; }));
    ASSERT_TRUE(task.Stop());

    const std::string text = ReadFile(path);
    ExpectOnlyWholeRecords(text);
    const std::uint64_t stored = Count(text, "[2]\tr");
    EXPECT_EQ(stored, 5u);
    const std::uint64_t lost = kRecords - stored;
    EXPECT_EQ(task.FailedWrites(), lost);
    // 11 bytes is exactly "[1]\tafter\r\n", so the recovered write sits whole at the end.
    EXPECT_EQ(text.substr(text.size() - 11), "[1]\tafter\r\n");

    const std::vector<LogFailure> seen = notices.Seen();
    // The three notices come in order: started, recovered with this episode's loss, then the
    // total, which is checked after Stop.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].phase, LogFailure::Phase::started);
    EXPECT_NE(seen[0].reason.find("File too large"), std::string::npos) << seen[0].reason;
    EXPECT_NE(seen[0].reason.find("Sirelo_2024-03-07.log"), std::string::npos) << seen[0].reason;
    EXPECT_EQ(seen[1].phase, LogFailure::Phase::recovered);
    EXPECT_EQ(seen[1].lost, lost);
    EXPECT_EQ(seen[2].phase, LogFailure::Phase::total);
    EXPECT_EQ(seen[2].lost, lost);
}

TEST_F(LogFailureTest, ASecondFailureAfterRecoveryIsToldAgain) {
    CLogTask task(m_dir.Path() + "/");
    Notices notices;
    task.SetFailureNotice(notices.Sink());
    task.Start();
    std::uint64_t taken = 0;
    for (int round = 0; round < 2; ++round) {
        task.QueueLine(StampAt(m_day, 1), "warm\n");
        ++taken;
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == taken; }));
        {
            // The cap equals the current file size, so not one byte of the next record can be
            // written.
            FileSizeCap cap(ReadFile(DayFile("2024-03-07")).size());
            task.QueueLine(StampAt(m_day, 2), "lost");
            ++taken;
            ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == taken; }));
        }
    }
    task.QueueLine(StampAt(m_day, 1), "after\n");
    ++taken;
    ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == taken; }));
    ASSERT_TRUE(task.Stop());
    std::vector<LogFailure::Phase> phases;
    std::vector<std::uint64_t> lost;
    for (const LogFailure& f : notices.Seen()) {
        phases.push_back(f.phase);
        lost.push_back(f.lost);
    }
    using P = LogFailure::Phase;
    EXPECT_EQ(phases,
              (std::vector<P>{P::started, P::recovered, P::started, P::recovered, P::total}));
    // Started notices carry 0. Each recovered notice gives the one record lost in its own episode,
    // and the total adds both episodes to 2.
    EXPECT_EQ(lost, (std::vector<std::uint64_t>{0, 1, 0, 1, 2}));
}

TEST_F(LogFailureTest, ADayFileTakenAwayIsNoticedAndANewOneOpened) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> takeAway;
        const char* leftBehind;  // where the first record ends up ("" : nowhere)
    };
    const std::vector<Case> cases = {
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, ""},
        {"moved aside", [](const std::string& p) { std::rename(p.c_str(), (p + ".old").c_str()); },
         ".old"},
        {"replaced",
         [](const std::string& p) {
             std::rename(p.c_str(), (p + ".old").c_str());
             WriteFile(p, "[9]\tother\r\n");
         },
         ".old"},
        {"its folder deleted (a clean-up)",
         [](const std::string& p) {
             std::filesystem::remove_all(std::filesystem::path(p).parent_path());
         },
         ""},
    };
    // Each case gets a fresh folder and task, so its reopen and failure counts start from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        CLogTask task(dir.Path() + "/");
        task.Start();
        task.QueueLine(StampAt(m_day, 1), "first");
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 1; }));
        const std::string path = dir.File("Log/Sirelo_2024-03-07.log");
        const std::string before = ReadFile(path);
        // The file or folder is taken away while the task still has the day file open, and no
        // failure notice sink is set here.
        c.takeAway(path);
        task.QueueLine(StampAt(m_day, 1), "second");
        ASSERT_TRUE(WaitFor([&] { return task.TakenCount() == 2; }));
        ASSERT_TRUE(task.Stop());
        // One reopen per case: the second record must land in a new file at the same path, not in
        // the old handle.
        EXPECT_EQ(task.ReopenedFiles(), 1u);
        const std::string now = ReadFile(path);
        EXPECT_EQ(Count(now, "[1]\tsecond"), 1u) << now;
        // The first record must not be copied into the new file. It survives only where the case
        // moved it.
        EXPECT_EQ(Count(now, "[1]\tfirst"), 0u) << now;
        if (*c.leftBehind) {
            EXPECT_EQ(ReadFile(path + c.leftBehind), "[1]\tfirst");
        }
        struct stat folder {};
        ASSERT_EQ(::stat(dir.File("Log").c_str(), &folder), 0);
        // The folder is checked even after remove_all, so a recreated Log folder must also get
        // mode 0700.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);  // the records stay the user's own
        EXPECT_EQ(task.FailedWrites(), 0u);
    }
}

TEST_F(LogFailureTest, ARecordGoesToTheDayOfItsStampWhateverTheClockSays) {
    // The clock already reads 00:00:05 on the 8th, yet the first record is stamped 23:59:59.999 on
    // the 7th and must go to the 7th's file.
    montest::ManualClock clock(Utc(2024, 3, 8, 0, 0, 5));  // already the next day
    CLogTask task(m_dir.Path() + "/", &clock);
    task.Start();
    const std::time_t midnight = Utc(2024, 3, 8, 0, 0, 0);
    task.QueueLine(StampAt(midnight - 1, 1, 999), "late on the 7th");
    task.QueueLine(StampAt(midnight, 1, 1), "early on the 8th");
    // The files are read right after Stop with no wait, so Stop must write both queued records
    // first. Neither line ends in "\n", so no "\r\n" follows them.
    ASSERT_TRUE(task.Stop());
    EXPECT_EQ(ReadFile(DayFile("2024-03-07")), "[1]\tlate on the 7th");
    EXPECT_EQ(ReadFile(DayFile("2024-03-08")), "[1]\tearly on the 8th");
}

}  // namespace
