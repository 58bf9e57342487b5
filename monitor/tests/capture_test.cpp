// Capture through the real per-user debug channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/tests/test_peers.h"
#include "monitor/tests/test_util.h"
#include "platform/dbwin.h"
#include "testkit/testkit.h"

namespace {

using platform::dbwin::Reader;

// Collects the lines a capture task delivers, from the writers this test knows.
class Collector {
public:
    void Install(CDebugCaptureTask& task) {
        task.SetLineHandler([this](std::uint32_t pid, const char* text) {
            std::lock_guard guard(m_lock);
            m_lines.emplace_back(pid, text);
            m_changed.notify_all();
        });
    }
    // Waits until n lines from pid arrived; false at the deadline.
    bool WaitFrom(std::uint32_t pid, std::size_t n) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return CountLocked(pid) >= n; });
    }
    std::vector<std::string> TextsFrom(std::uint32_t pid) {
        std::lock_guard guard(m_lock);
        std::vector<std::string> v;
        for (const auto& [p, t] : m_lines)
            if (p == pid) v.push_back(t);
        return v;
    }
    std::size_t CountFrom(std::uint32_t pid) {
        std::lock_guard guard(m_lock);
        return CountLocked(pid);
    }

private:
    std::size_t CountLocked(std::uint32_t pid) const {
        std::size_t n = 0;
        for (const auto& l : m_lines) n += l.first == pid;
        return n;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::uint32_t, std::string>> m_lines;
};

// Another reader of the channel on a thread of its own (as a second monitor would be); counts
// the lines it takes, only those reading `only` when that is given. Stops and joins when it goes.
class CompetingReader {
public:
    explicit CompetingReader(std::string only = {}) : m_only(std::move(only)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~CompetingReader() {
        m_stop = true;
        m_thread.join();
    }
    CompetingReader(const CompetingReader&) = delete;
    CompetingReader& operator=(const CompetingReader&) = delete;
    bool WaitOpen() const {
        return testkit::WaitFor([&] { return m_open.load(); });
    }
    long Got() const { return m_got.load(); }

private:
    void Run() {
        Reader reader;
        if (!reader.Open()) return;
        m_open = true;
        char buf[4096];
        reader.SignalBufferReady();
        while (reader.WaitData(m_stop) == Reader::Wait::data) {
            std::uint32_t pid = 0;
            reader.TakeLine(&pid, buf, sizeof buf);
            if (m_only.empty() || m_only == buf) m_got.fetch_add(1);
        }
        reader.Close();
    }

    const std::string m_only;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{false};
    std::atomic<long> m_got{0};
    std::thread m_thread;
};

bool WaitRunning(const CDebugCaptureTask& task) {
    return testkit::WaitFor([&] { return task.State() == CaptureState::running; });
}

// Writes one buffer straight into the channel as a writer would, but with the 4092 text
// bytes not terminated. Waits at most 10 s for the buffer.
bool WriteRawUnterminated(std::uint32_t pid, char fill) {
    sem_t* bufferReady = ::sem_open(platform::dbwin::BufferReadyName().c_str(), 0);
    sem_t* dataReady = ::sem_open(platform::dbwin::DataReadyName().c_str(), 0);
    const int shm = ::shm_open(platform::dbwin::ShmName().c_str(), O_RDWR, 0);
    bool ok = bufferReady != SEM_FAILED && dataReady != SEM_FAILED && shm >= 0;
    void* map = ok ? ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0) : MAP_FAILED;
    ok = ok && map != MAP_FAILED;
    if (ok) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += 10;
        ok = ::sem_timedwait(bufferReady, &ts) == 0;
    }
    if (ok) {
        auto* b = static_cast<unsigned char*>(map);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(pid >> (8 * i));
        std::memset(b + 4, fill, 4092);
        ::sem_post(dataReady);
    }
    if (map != MAP_FAILED) ::munmap(map, 4096);
    if (shm >= 0) ::close(shm);
    if (bufferReady != SEM_FAILED) ::sem_close(bufferReady);
    if (dataReady != SEM_FAILED) ::sem_close(dataReady);
    return ok;
}

struct TextCase {
    const char* name;
    std::string written;
    std::string delivered;
};

TEST(CaptureTest, DeliversTextsWholeAndCut) {
    const std::string utf8 = "重量 " + std::string(4000, 'k');  // cut on a character boundary
    const std::vector<TextCase> cases = {
        {"empty text", "", ""},
        {"plain", "[MZ] weight 1234\n", "[MZ] weight 1234\n"},
        {"4091 bytes", std::string(4091, 'a'), std::string(4091, 'a')},
        {"longer texts are cut to 4091", std::string(5000, 'b'), std::string(4091, 'b')},
        {"Chinese text", "只能运行一个实例", "只能运行一个实例"},
        {"tab and CR kept", "a\tb\r\n", "a\tb\r\n"},
    };
    CDebugCaptureTask task;
    Collector lines;
    lines.Install(task);
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (const auto& c : cases)
        ASSERT_TRUE(platform::dbwin::WriteLine(pid, c.written.data(), c.written.size())) << c.name;
    ASSERT_TRUE(lines.WaitFrom(pid, cases.size()));
    const auto texts = lines.TextsFrom(pid);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(texts[i], cases[i].delivered) << cases[i].name;
    EXPECT_TRUE(task.Stop());
}

TEST(CaptureTest, UnterminatedBufferYieldsExactly4092Bytes) {
    CDebugCaptureTask task;
    Collector lines;
    lines.Install(task);
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    const std::uint32_t pid = 0xFEDCBA98u;  // every byte of the id matters
    ASSERT_TRUE(WriteRawUnterminated(pid, 'n'));
    ASSERT_TRUE(lines.WaitFrom(pid, 1));
    EXPECT_EQ(lines.TextsFrom(pid)[0], std::string(4092, 'n'));
    EXPECT_TRUE(task.Stop());
}

TEST(CaptureTest, CarriesTheWritersProcessId) {
    CDebugCaptureTask task;
    Collector lines;
    lines.Install(task);
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    std::vector<std::unique_ptr<testkit::ChildProcess>> writers;
    for (int i = 0; i < 3; ++i)
        writers.push_back(std::make_unique<testkit::ChildProcess>(
            montest::WriterArgv({"5", "from child " + std::to_string(i)})));
    for (int i = 0; i < 3; ++i) {
        auto& w = *writers[i];
        EXPECT_EQ(std::atol(w.ReadAllOutput().c_str()), 5);
        EXPECT_EQ(w.Wait(), 0);
        const auto pid = static_cast<std::uint32_t>(w.Pid());
        ASSERT_TRUE(lines.WaitFrom(pid, 5));
        for (const auto& t : lines.TextsFrom(pid)) EXPECT_EQ(t, "from child " + std::to_string(i));
    }
    EXPECT_TRUE(task.Stop());
}

TEST(CaptureTest, LinesWithoutHandlerAreConsumedAndDropped) {
    CDebugCaptureTask task;
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(platform::dbwin::WriteLine(pid, "x", 1));
    ASSERT_TRUE(
        testkit::WaitFor([&] { return CDebugCaptureTaskTestPeer::DroppedCount(task) >= 3; }));
    Collector lines;
    lines.Install(task);
    EXPECT_TRUE(platform::dbwin::WriteLine(pid, "y", 1));
    ASSERT_TRUE(lines.WaitFrom(pid, 1));
    EXPECT_EQ(lines.TextsFrom(pid), std::vector<std::string>{"y"});
    EXPECT_TRUE(task.Stop());
}

TEST(CaptureTest, StopDuringStartUpEndsTheThread) {
    // Stops at every point of the start-up; each one must end the thread (a hang fails by the
    // test's time-out).
    for (int i = 0; i < 40; ++i) {
        CDebugCaptureTask task;
        task.Start();
        if (i % 4 == 1) std::this_thread::yield();
        if (i % 4 == 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * i));
        EXPECT_TRUE(task.Stop()) << i;
        EXPECT_NE(task.State(), CaptureState::running) << i;
    }
    CDebugCaptureTask neverStarted;
    EXPECT_TRUE(neverStarted.Stop());
    CDebugCaptureTask destroyedRunning;
    destroyedRunning.Start();  // the destructor stops and joins it
}

// True when no reader of the channel is present (an exclusive try on the presence lock).
bool NoReaderPresent() {
    const int fd = ::open(platform::dbwin::ReaderPresencePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool none = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return none;
}

TEST(CaptureTest, StopsUnderAFloodOfWriters) {
    CDebugCaptureTask task;
    std::atomic<long> handled{0};
    task.SetLineHandler([&](std::uint32_t, const char*) { handled.fetch_add(1); });
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    std::vector<std::unique_ptr<testkit::ChildProcess>> writers;
    for (int i = 0; i < 4; ++i)
        writers.push_back(std::make_unique<testkit::ChildProcess>(
            montest::WriterArgv({"0", "flood " + std::to_string(i)})));
    ASSERT_TRUE(testkit::WaitFor([&] { return handled.load() > 2000; }));
    EXPECT_TRUE(task.Stop());
    EXPECT_NE(task.State(), CaptureState::running);
    const long atStop = handled.load();
    const bool alone = NoReaderPresent();
    // The writers go on (into the void, or to another reader of the machine) until told.
    long handedTotal = 0;
    for (auto& w : writers) {
        w->Signal(SIGTERM);
        handedTotal += std::atol(w->ReadAllOutput().c_str());
        EXPECT_EQ(w->Wait(), 0);
    }
    EXPECT_EQ(handled.load(), atStop);
    if (alone) {
        // Lines in flight at the stop are not read: the one taken and handed back, and the
        // one a writer may put into the buffer this task had offered before it saw the stop.
        EXPECT_GE(handedTotal, atStop);
        EXPECT_LE(handedTotal, atStop + 2);
    }
}

TEST(CaptureTest, StopReachesThisMonitorWhileAnotherReaderCompetes) {
    CompetingReader other;
    ASSERT_TRUE(other.WaitOpen());

    CDebugCaptureTask task;
    std::atomic<long> handled{0};
    task.SetLineHandler([&](std::uint32_t, const char*) { handled.fetch_add(1); });
    task.Start();
    ASSERT_TRUE(WaitRunning(task));

    // Quiet channel: the other reader waits on the same data-ready signal as this task.
    EXPECT_TRUE(task.Stop());

    CDebugCaptureTask busy;
    busy.SetLineHandler([&](std::uint32_t, const char*) { handled.fetch_add(1); });
    busy.Start();
    ASSERT_TRUE(WaitRunning(busy));
    testkit::ChildProcess writer(montest::WriterArgv({"100000", "shared"}));
    ASSERT_TRUE(testkit::WaitFor([&] { return handled.load() > 100 && other.Got() > 100; }));
    EXPECT_TRUE(busy.Stop());
    // The other reader goes on receiving every line alone.
    const long before = other.Got();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    EXPECT_TRUE(platform::dbwin::WriteLine(pid, "after stop", 10));
    EXPECT_TRUE(testkit::WaitFor([&] { return other.Got() > before; }));
    writer.Signal(SIGKILL);
    writer.Wait();
}

TEST(CaptureTest, StartingDoesNotTakeALinePendingForAnotherReader) {
    // Another reader has offered the buffer and a writer has filled it; that reader has not
    // looked yet. A monitor starting now must not swallow the signal of that line: the line
    // reaches one of the two readers.
    Reader other;
    ASSERT_TRUE(other.Open());
    other.SignalBufferReady();
    const auto pid = static_cast<std::uint32_t>(::getpid());
    ASSERT_TRUE(platform::dbwin::WriteLine(pid, "pending", 7));

    CDebugCaptureTask task;
    Collector lines;
    lines.Install(task);
    task.Start();
    ASSERT_TRUE(WaitRunning(task));

    std::atomic<bool> otherStop{false};
    std::atomic<bool> otherGot{false};
    std::thread waiter([&] {
        if (other.WaitData(otherStop) != Reader::Wait::data) return;
        char buf[4096];
        other.CopyText(buf, sizeof buf);
        otherGot = std::string(buf) == "pending";
    });
    EXPECT_TRUE(testkit::WaitFor([&] { return otherGot.load() || lines.CountFrom(pid) == 1; }));
    otherStop = true;
    waiter.join();
    EXPECT_TRUE(task.Stop());
    other.Close();
}

TEST(CaptureTest, HandlerRemovalWaitsForTheLineInProgress) {
    CDebugCaptureTask task;
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    task.SetLineHandler([&](std::uint32_t, const char*) {
        calls.fetch_add(1);
        inHandler = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inHandler = false;
    });
    task.Start();
    ASSERT_TRUE(WaitRunning(task));
    const auto pid = static_cast<std::uint32_t>(::getpid());
    std::thread writer([&] { platform::dbwin::WriteLine(pid, "slow", 4); });
    ASSERT_TRUE(testkit::WaitFor([&] { return inHandler.load(); }));
    EXPECT_FALSE(CDebugCaptureTaskTestPeer::TryClearLineHandler(task));  // a call is in progress
    std::thread remover([&] { task.SetLineHandler(nullptr); });
    release = true;
    remover.join();
    EXPECT_FALSE(inHandler.load());
    writer.join();
    EXPECT_TRUE(platform::dbwin::WriteLine(pid, "dropped", 7));
    ASSERT_TRUE(
        testkit::WaitFor([&] { return CDebugCaptureTaskTestPeer::DroppedCount(task) >= 1; }));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(CDebugCaptureTaskTestPeer::TryClearLineHandler(task));
    EXPECT_TRUE(task.Stop());
}

// A monitor that stops in the middle of a flood while another reader stays: the line it
// took is delivered and the buffer offered again, so the other reader goes on receiving, no
// line is lost and no writer waits more than about a second for one line.
TEST(CaptureTest, LeavingMidFloodNeverWedgesTheOtherReader) {
    CompetingReader other("flood");
    ASSERT_TRUE(other.WaitOpen());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CDebugCaptureTask task;
        std::atomic<long> handled{0};
        task.SetLineHandler([&](std::uint32_t, const char* text) {
            if (std::string(text) == "flood") handled.fetch_add(1);
        });
        task.Start();
        ASSERT_TRUE(WaitRunning(task));
        const long otherBefore = other.Got();
        testkit::ChildProcess writer(montest::WriterArgv({"0", "flood"}));
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return handled.load() > 300 && other.Got() > otherBefore + 300; }));
        EXPECT_TRUE(task.Stop());
        const long atStop = other.Got();
        ASSERT_TRUE(testkit::WaitFor([&] { return other.Got() > atStop + 1000; }));
        writer.Signal(SIGTERM);
        long handed = -1, longestMs = -1;
        std::sscanf(writer.ReadAllOutput().c_str(), "%ld %ld", &handed, &longestMs);
        EXPECT_EQ(writer.Wait(), 0);
        EXPECT_LT(longestMs, 1500);
        // Every line handed over reached one of the two readers.
        EXPECT_TRUE(
            testkit::WaitFor([&] { return handled.load() + other.Got() - otherBefore == handed; },
                             std::chrono::seconds(5)))
            << handled.load() << " + " << other.Got() - otherBefore << " != " << handed;
    }
}

}  // namespace
