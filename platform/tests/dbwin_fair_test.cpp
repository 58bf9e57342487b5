// Writers get the channel in the order they came: many writers against a slow reader each
// wait about their share, and a writer that dies waiting for its turn or holding it costs
// the others well under the 10 s a line may take. Real processes, real objects.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dbwin.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using namespace platform::dbwin;
using testkit::ChildProcess;

// A reader that needs about lineTime for each line after it has offered the buffer again
// (a slow filter behind the capture).
class SlowReader {
public:
    explicit SlowReader(std::chrono::milliseconds lineTime) : m_lineTime(lineTime) {
        m_opened = m_reader.Open();
        if (m_opened) m_thread = std::thread([this] { Run(); });
    }
    ~SlowReader() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_reader.Close();
    }
    bool Opened() const { return m_opened; }
    // The reader's own time per line so far, in ms (what a writer's share is made of).
    double LineMs() const {
        const long n = m_lines.load();
        return n == 0 ? 0.0
                      : static_cast<double>(m_busyUs.load()) / 1000.0 / static_cast<double>(n);
    }
    long Lines() const { return m_lines.load(); }

private:
    void Run() {
        auto line = std::make_unique<TakenLine>();
        m_reader.SignalBufferReady();
        while (m_reader.WaitData(m_stop) == Reader::Wait::data) {
            const auto start = std::chrono::steady_clock::now();
            m_reader.Take(line.get());
            std::this_thread::sleep_for(m_lineTime);
            m_busyUs += std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
            ++m_lines;
        }
    }

    std::chrono::milliseconds m_lineTime;
    Reader m_reader;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_lines{0};
    std::atomic<long> m_busyUs{0};
    std::thread m_thread;
};

struct Timed {
    long handed = -1;
    long longestMs = -1;
};

Timed ParseTimed(const std::string& out) {
    Timed t;
    std::istringstream in(out);
    in >> t.handed >> t.longestMs;
    return t;
}

TEST(DbwinFair, ManyWritersAgainstASlowReaderEachWaitTheirShare) {
    constexpr int kWriters = 24;
    constexpr int kLinesEach = 15;
    SlowReader reader(std::chrono::milliseconds(4));
    ASSERT_TRUE(reader.Opened());
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{testkit::TestBinPath("dbwin_flood"), "timed",
                                     std::to_string(kLinesEach), "writer " + std::to_string(i)}));
    long worstMs = 0;
    for (auto& w : writers) {
        std::string out;
        ASSERT_TRUE(w->ReadLine(out, 60000));
        const Timed t = ParseTimed(out);
        EXPECT_EQ(t.handed, kLinesEach) << out;
        worstMs = std::max(worstMs, t.longestMs);
        EXPECT_EQ(w->Wait(), 0);
    }
    // Served in order, a line waits for the lines of the writers ahead of it, once each.
    const double boundMs = kWriters * reader.LineMs() + 1000.0;
    EXPECT_LE(static_cast<double>(worstMs), boundMs)
        << "reader took " << reader.LineMs() << " ms a line over " << reader.Lines() << " lines";
}

// The turn object as the tests look at it.
class TurnView {
public:
    TurnView() {
        const int fd = ::shm_open(TurnName().c_str(), O_RDWR, 0);
        if (fd < 0) return;
        void* p = ::mmap(nullptr, sizeof(TurnLayout), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) m_turn = static_cast<const TurnLayout*>(p);
    }
    ~TurnView() {
        if (m_turn) ::munmap(const_cast<TurnLayout*>(m_turn), sizeof(TurnLayout));
    }
    bool Mapped() const { return m_turn != nullptr; }
    // Tickets handed out and not yet served.
    std::uint32_t Outstanding() const {
        return std::atomic_ref<const std::uint32_t>(m_turn->next).load() -
               std::atomic_ref<const std::uint32_t>(m_turn->serving).load();
    }

private:
    const TurnLayout* m_turn = nullptr;
};

// A writer killed (and not yet reaped: a zombie) while it holds the turn, or while it waits
// for it behind a live one: the writer after it gets its lines through soon after.
TEST(DbwinFair, AWriterKilledHoldingOrWaitingForItsTurnCostsTheOthersUnderASecond) {
    enum class Dies { holding, waiting };
    for (const Dies dies : {Dies::holding, Dies::waiting}) {
        SCOPED_TRACE(dies == Dies::holding ? "killed holding" : "killed waiting");
        testkit::ChannelReader reader;
        ASSERT_TRUE(reader.Opened());
        TurnView turn;
        ASSERT_TRUE(turn.Mapped());
        const std::vector<std::string> holdTurn{testkit::TestBinPath("dbwin_flood"), "turn"};
        ChildProcess first(holdTurn, {}, ChildProcess::Stderr::inherit, ChildProcess::Stdin::pipe);
        std::string line;
        ASSERT_TRUE(first.ReadLine(line));
        ASSERT_EQ(line, "holding");
        ChildProcess second;
        if (dies == Dies::waiting) {
            ASSERT_TRUE(second.Start(holdTurn));
            ASSERT_TRUE(
                testkit::WaitFor([&] { return turn.Outstanding() == 2; }, std::chrono::seconds(5)));
        }
        ChildProcess& victim = dies == Dies::holding ? first : second;
        victim.Signal(SIGKILL);
        ChildProcess after({testkit::TestBinPath("dbwin_flood"), "timed", "5", "after"});
        if (dies == Dies::waiting) {
            ASSERT_TRUE(
                testkit::WaitFor([&] { return turn.Outstanding() == 3; }, std::chrono::seconds(5)));
            first.WriteInput("\n");  // the live holder leaves: the dead waiter is next
        }
        ASSERT_TRUE(after.ReadLine(line, 15000));
        const Timed t = ParseTimed(line);
        EXPECT_EQ(t.handed, 5) << line;
        EXPECT_LE(t.longestMs, 1500) << line;
        EXPECT_EQ(after.Wait(), 0);
        victim.Wait();  // reaped only now
        if (dies == Dies::waiting) {
            EXPECT_EQ(first.Wait(), 0);
        }
        EXPECT_EQ(reader.WaitFor(5).size(), 5u);
    }
}

// A writer that knows only the writers' mutex (the independent peer) still gets its line
// in between while our writers keep the channel busy.
TEST(DbwinFair, MutexOnlyWritersAreExcluded) {
    testkit::ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    constexpr int kPerThread = 200;
    ChildProcess flood({testkit::TestBinPath("dbwin_flood"), "1", std::to_string(kPerThread)});
    for (int i = 0; i < 20; ++i) {
        auto r = testkit::RunProgram(
            {testkit::TestBinPath("dbwin_probe"), "write", "peer " + std::to_string(i)});
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(flood.Wait(), 0);
    auto lines = reader.WaitFor(2 * kPerThread + 20, 30000);
    ASSERT_EQ(lines.size(), 2u * kPerThread + 20);
    int peers = 0;
    for (const auto& l : lines) {
        if (l.text.rfind("peer ", 0) == 0) {
            EXPECT_EQ(l.text, "peer " + std::to_string(peers));
            ++peers;
            continue;
        }
        // Our writers' lines whole: "w1t<t>:<i>:" and (i*37)%3000 letters 'b'.
        const auto c1 = l.text.find(':'), c2 = l.text.find(':', c1 + 1);
        ASSERT_NE(c2, std::string::npos) << l.text.substr(0, 40);
        const int i = std::stoi(l.text.substr(c1 + 1, c2 - c1 - 1));
        EXPECT_EQ(l.text.substr(c2 + 1),
                  std::string(static_cast<std::size_t>((i * 37) % 3000), 'b'));
    }
    EXPECT_EQ(peers, 20);
}

}  // namespace
