// The debug channel through real POSIX objects, with our reader, our writer and an
// independent peer (dbwin_probe) on the other side.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dbwin.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace {

using testkit::ChannelReader;
using testkit::ChildProcess;
using testkit::Line;

const auto kSelf = static_cast<std::uint32_t>(::getpid());

struct TextCase {
    const char* name;
    std::string sent;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class DbwinText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DbwinText, ArrivesWithOurPid) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    platform::dbwin::OutputDebugStringA(GetParam().sent.c_str());
    auto lines = reader.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, kSelf);
    EXPECT_EQ(lines[0].text, GetParam().expected);
}

std::string Chinese(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += "重";  // 3 bytes each
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DbwinText,
    ::testing::Values(TextCase{"empty", "", ""},
                      TextCase{"plain", "[MZ] 称重完成", "[MZ] 称重完成"},
                      TextCase{"whole4091", std::string(4091, 'x'), std::string(4091, 'x')},
                      TextCase{"cut5000", std::string(5000, 'y'), std::string(4091, 'y')},
                      // 1364 characters are 4092 bytes: the last one does not fit whole.
                      TextCase{"cutOnCharacter", Chinese(1364), Chinese(1363)}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Dbwin, WideTextIsConvertedToUtf8) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    platform::dbwin::OutputDebugStringW(u"[MZ] 摄像机1登录成功");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    platform::dbwin::OutputDebugStringW(lone);
    auto lines = reader.WaitFor(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[MZ] 摄像机1登录成功");
    EXPECT_EQ(lines[1].text,
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Dbwin, ExplicitPidIsCarried) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    EXPECT_TRUE(platform::dbwin::WriteLine(0xFEDCBA98u, "stamped", 7));
    auto lines = reader.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, 0xFEDCBA98u);
}

// A writer that finds no reader must return at once instead of waiting for the buffer.
TEST(Dbwin, WriterWithoutReaderReturnsAtOnce) {
    struct Case {
        const char* name;
        bool killedReader;
    };
    for (const Case& c : {Case{"never a reader", false}, Case{"reader killed", true}}) {
        SCOPED_TRACE(c.name);
        if (c.killedReader) {
            ChildProcess holder({testkit::TestBinPath("dbwin_probe"), "hold"});
            std::string line;
            ASSERT_TRUE(holder.ReadLine(line));
            ASSERT_EQ(line, "ready");
            holder.Signal(SIGKILL);
            holder.Wait();
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(platform::dbwin::WriteLine(kSelf, "nobody listens", 14));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        // Far below the 10 s buffer wait; a hang detector, not a speed test.
        EXPECT_LT(ms, 2000);
    }
}

// A reader killed while a writer waits for the buffer releases that writer too.
TEST(Dbwin, ReaderKilledWhileWriterWaits) {
    ChildProcess holder({testkit::TestBinPath("dbwin_probe"), "hold"});
    std::string line;
    ASSERT_TRUE(holder.ReadLine(line));
    // The holder set buffer-ready once and never reads: the first line is taken, the
    // second waits for a buffer that never comes, until the holder dies.
    EXPECT_TRUE(platform::dbwin::WriteLine(kSelf, "first", 5));
    std::thread killer([&] { holder.Signal(SIGKILL); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::dbwin::WriteLine(kSelf, "second", 6));
    killer.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_LT(ms, 5000);
}

TEST(Dbwin, BufferWithoutNulYields4092Bytes) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    // Play a writer that fills every text byte and leaves no terminator.
    int shm = ::shm_open(platform::dbwin::ShmName().c_str(), O_RDWR, 0);
    ASSERT_GE(shm, 0);
    auto* buf = static_cast<unsigned char*>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0));
    ::close(shm);
    sem_t* bufferReady = ::sem_open(platform::dbwin::BufferReadyName().c_str(), 0);
    sem_t* dataReady = ::sem_open(platform::dbwin::DataReadyName().c_str(), 0);
    ASSERT_NE(bufferReady, SEM_FAILED);
    ASSERT_NE(dataReady, SEM_FAILED);
    ASSERT_EQ(::sem_wait(bufferReady), 0);
    const std::uint32_t pid = 77;
    std::memcpy(buf, &pid, 4);
    std::memset(buf + 4, 'z', 4092);
    ::sem_post(dataReady);
    auto lines = reader.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pid, 77u);
    EXPECT_EQ(lines[0].text, std::string(4092, 'z'));
    ::munmap(buf, 4096);
    ::sem_close(bufferReady);
    ::sem_close(dataReady);
}

// Lines of concurrent writers (two processes, two threads each) arrive whole, with their own
// process id, and in each writer's order.
TEST(Dbwin, ConcurrentWritersNeverMix) {
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    constexpr int kPerThread = 300;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < 2; ++p)
        children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{
            testkit::TestBinPath("dbwin_flood"), std::to_string(p), std::to_string(kPerThread)}));
    auto lines = reader.WaitFor(4 * kPerThread, 60000);
    for (auto& c : children) EXPECT_EQ(c->Wait(), 0);
    ASSERT_EQ(lines.size(), 4u * kPerThread);
    std::map<std::string, int> next;
    for (const Line& l : lines) {
        auto c1 = l.text.find(':'), c2 = l.text.find(':', c1 + 1);
        ASSERT_NE(c2, std::string::npos) << l.text.substr(0, 40);
        std::string who = l.text.substr(0, c1);
        int i = std::stoi(l.text.substr(c1 + 1, c2 - c1 - 1));
        int p = who[1] - '0';
        EXPECT_EQ(l.pid, static_cast<std::uint32_t>(children[p]->Pid()));
        EXPECT_EQ(i, next[who]++) << who;
        EXPECT_EQ(l.text.substr(c2 + 1),
                  std::string(static_cast<std::size_t>((i * 37) % 3000), 'a' + p));
    }
}

// Our writer and reader against an independent peer written from the published layout.
TEST(Dbwin, TalksToIndependentPeers) {
    {
        ChildProcess peer({testkit::TestBinPath("dbwin_probe"), "read", "2"});
        std::string line;
        ASSERT_TRUE(peer.ReadLine(line));
        ASSERT_EQ(line, "ready");
        platform::dbwin::OutputDebugStringA("to the peer");
        platform::dbwin::OutputDebugStringW(u"称重");
        ASSERT_TRUE(peer.ReadLine(line));
        EXPECT_EQ(line, std::to_string(kSelf) + "\tto the peer");
        ASSERT_TRUE(peer.ReadLine(line));
        EXPECT_EQ(line, std::to_string(kSelf) + "\t称重");
        EXPECT_EQ(peer.Wait(), 0);
    }
    ChannelReader reader;
    ASSERT_TRUE(reader.Opened());
    auto r = testkit::RunProgram({testkit::TestBinPath("dbwin_probe"), "write", "from the peer"});
    EXPECT_EQ(r.status, 0);
    auto lines = reader.WaitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "from the peer");
    EXPECT_NE(lines[0].pid, kSelf);
}

// Two readers share the channel: each line reaches exactly one of them, and the last reader
// to leave removes the named objects.
TEST(Dbwin, TwoReadersEachLineOnce) {
    {
        ChannelReader a;
        ChannelReader b;
        ASSERT_TRUE(a.Opened());
        ASSERT_TRUE(b.Opened());
        for (int i = 0; i < 200; ++i)
            platform::dbwin::OutputDebugStringA(("line " + std::to_string(i)).c_str());
        std::size_t total = 0;
        for (int attempt = 0; attempt < 100 && total < 200; ++attempt)
            total = a.WaitFor(200, 50).size() + b.WaitFor(200, 50).size();
        EXPECT_EQ(total, 200u);
    }
    EXPECT_NE(::access(platform::dbwin::ReaderPresencePath().c_str(), F_OK), 0);
    EXPECT_NE(::access(("/dev/shm" + platform::dbwin::ShmName()).c_str(), F_OK), 0);
}

// A reader that spins for the next line, pausing or giving way between tries, takes every line
// of a flood once and in order, and a stop ends its wait.
class DbwinSpin : public ::testing::TestWithParam<platform::dbwin::Reader::SpinMode> {};

TEST_P(DbwinSpin, TakesEveryLineAndStops) {
    using platform::dbwin::Reader;
    Reader reader;
    ASSERT_TRUE(reader.Open());
    reader.SignalBufferReady();
    constexpr int kLines = 2000;
    std::atomic<bool> stop{false};
    std::atomic<bool> allTaken{false};
    std::vector<std::string> texts;
    Reader::Wait last = Reader::Wait::data;
    std::thread taker([&] {
        char text[4096];
        std::uint32_t pid = 0;
        while ((last = reader.WaitData(stop, platform::dbwin::kReaderPollMs,
                                       platform::dbwin::kReaderSpin, GetParam())) ==
               Reader::Wait::data) {
            const std::size_t n = reader.TakeLine(&pid, text, sizeof text);
            texts.emplace_back(text, n);
            if (texts.size() == kLines) allTaken = true;
        }
    });
    for (int i = 0; i < kLines; ++i)
        platform::dbwin::OutputDebugStringA(("spin " + std::to_string(i)).c_str());
    EXPECT_TRUE(testkit::WaitFor([&] { return allTaken.load(); }));
    stop = true;
    taker.join();
    reader.Close();
    EXPECT_EQ(last, Reader::Wait::stopped);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(texts[i], "spin " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Modes, DbwinSpin,
                         ::testing::Values(platform::dbwin::Reader::SpinMode::pause,
                                           platform::dbwin::Reader::SpinMode::yield),
                         [](const auto& mode) {
                             return mode.param == platform::dbwin::Reader::SpinMode::pause
                                        ? std::string("Pause")
                                        : std::string("Yield");
                         });

}  // namespace
