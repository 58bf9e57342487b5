// The station engine under hostile peers: a cloud that never answers, a debug channel whose
// reader stops taking lines, random bytes at full speed on the indicator line. Real parts:
// `vemora-sim cloud`, the real channel, a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <cstddef>
// From the sanitizers' allocator interface (its header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "platform/dbwin.h"
#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/tests/cycle_fixture.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;
using testkit::Pty;

// Writes frames of the current weight into the pty every period until destroyed.
class Indicator {
public:
    Indicator(int fd, std::chrono::milliseconds period) : m_fd(fd) {
        m_thread = std::thread([this, period] {
            while (!m_stop) {
                const QByteArray f = stationtest::WeightFrame(weight.load());
                [[maybe_unused]] auto n = ::write(m_fd, f.constData(), 12);
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~Indicator() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> weight{1560};

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Bytes of the heap in use (the sanitizers' allocators keep freed blocks in quarantine, so
// the resident size would count what was freed).
long LiveHeapKb() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return static_cast<long>(mallinfo2().uordblks / 1024);
#endif
}

// Records the longest gap between the ticks of a 20 ms timer while alive.
class TimerWatch {
public:
    TimerWatch() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.isValid())
                m_longest = std::max(m_longest, m_clock.restart());
            else
                m_clock.start();
        });
        m_timer.start();
    }
    void Reset() {
        m_longest = 0;
        m_clock.invalidate();
    }
    qint64 Longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

TEST(Engine, CloudThatNeverAnswersDoesNotHoldTheMainThread) {
    stationtest::CloudPeer peer;
    ASSERT_TRUE(peer.Running());
    ASSERT_TRUE(peer.Control("/sim/fault", "silent"));
    SetCloudTimeouts({2000, 4000});
    stationtest::CycleFixture f(100, "KL_D2008");
    f.core.reset();
    TMainSeams seams;
    QStringList traces;
    seams.writeTrace = [&](const QString& t) { traces << t; };
    seams.speak = [&](const QString& t) { f.events << "speak:" + t; };
    seams.cameraSdk = &f.sdk;
    f.core = std::make_unique<TMainCore>(f.session, seams);
    f.core->OnWeightShown = [&](const QString& c) { f.shown << c; };
    stationtest::LogCapture log;

    Pty pty;
    f.session.Config.yiBiaoCom = QString::fromStdString(pty.Path());
    ASSERT_TRUE(f.core->OpenMeterPort());
    Indicator indicator(pty.Master(), 30ms);
    // 100 steady readings, then the readiness query hangs at the silent cloud.
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return f.core->Cycle.InFlight(); }, 20000));
    TimerWatch watch;
    indicator.weight = 1570;
    ASSERT_TRUE(stationtest::RunEventsUntil(
        [&] { return f.shown.contains("1570") && traces.contains("重量未处理完毕"); }, 3000));
    EXPECT_TRUE(f.core->Cycle.InFlight());  // still waiting for the cloud
    EXPECT_TRUE(f.core->WeightList.empty() || f.core->WeightList.back() == 1560);
    // The time-out ends the step with the failure texts, and the cycle goes on.
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return !f.core->Cycle.InFlight(); }, 10000));
    // A held main thread stalls for the exchange's whole time-out (seconds); the bound leaves
    // room for a loaded machine. The stall itself is measured by the station's stall bench.
    EXPECT_LT(watch.Longest(), 1000) << "the main thread was held";
    EXPECT_TRUE(log.Lines().contains(QString::fromUtf8("查询地磅状态异常")));
    EXPECT_TRUE(log.Lines().contains(QString::fromUtf8("请扫码后称重")));
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return f.core->WeightList.size() >= 5; }, 3000));
    EXPECT_EQ(f.core->WeightList.back(), 1570);  // readings after the step are collected
    f.core->Comm1.StopComm();
    SetCloudTimeouts({});
}

// A reader of the channel that takes no line until told to, then takes every line.
class StallingReader {
public:
    StallingReader() {
        m_opened = m_reader.Open();
        m_thread = std::thread([this] { Run(); });
    }
    ~StallingReader() {
        Resume();
        m_stop = true;
        m_thread.join();
        m_reader.Close();
    }
    bool Opened() const { return m_opened; }
    void Resume() {
        std::lock_guard lock(m_mutex);
        m_resumed = true;
        m_cv.notify_all();
    }
    bool WaitForLine(const std::string& prefix, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (const auto& l : m_lines)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

private:
    void Run() {
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_resumed; });
        }
        char buf[platform::dbwin::kBufferSize];
        while (!m_stop) {
            m_reader.SignalBufferReady();
            if (m_reader.WaitData(m_stop) != platform::dbwin::Reader::Wait::data) break;
            const std::size_t n = m_reader.CopyText(buf, sizeof buf);
            if (m_reader.Pid() != static_cast<std::uint32_t>(::getpid())) continue;
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(buf, n);
            m_cv.notify_all();
        }
    }
    platform::dbwin::Reader m_reader;
    bool m_opened = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_resumed = false;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};

TEST(Engine, StalledChannelReaderNeverHoldsTheCallerAndMemoryStaysFlat) {
    stationtest::App();
    ASSERT_TRUE(FlushTraces(15000));
    StallingReader reader;
    ASSERT_TRUE(reader.Opened());
    const std::uint64_t droppedBefore = DroppedTraces();
    const QString text =
        QString::fromUtf8("重量未满足稳定条件：1560千克 - 1500千克 ") + QString(200, 'x');
    long fullKb = 0;  // once the queue is full (10,000 lines at 1,000 a second)
    long peakKb = 0;
    qint64 longestCall = 0;
    QElapsedTimer stall;
    stall.start();
    QElapsedTimer call;
    // 30 s of a station tracing hard: 1,000 lines a second.
    while (stall.elapsed() < 30000) {
        for (int i = 0; i < 100; ++i) {
            call.start();
            WriteTrace(text);
            longestCall = std::max(longestCall, call.elapsed());
        }
        if (fullKb == 0 && stall.elapsed() > 12000) fullKb = LiveHeapKb();
        if (fullKb != 0) peakKb = std::max(peakKb, LiveHeapKb());
        std::this_thread::sleep_for(100ms);
    }
    // A call that waited for the stalled channel would take its 10 s; the bound leaves room
    // for a loaded machine.
    EXPECT_LT(longestCall, 1000) << "a trace call waited for the channel";
    // The queue holds at most 10,000 lines; once full, the heap stays where it is.
    EXPECT_LT(peakKb - fullKb, 1024) << "memory grew while the channel stalled";
    const std::uint64_t dropped = DroppedTraces() - droppedBefore;
    EXPECT_GT(dropped, 0u);
    reader.Resume();
    EXPECT_TRUE(reader.WaitForLine("[MZ] 调试通道阻塞,丢弃跟踪行: ", 30000));
}

TEST(Engine, RandomBytesAtFullSpeedWithAMonitorAttached) {
    testkit::ChannelReader monitor;  // a monitor takes every trace line
    ASSERT_TRUE(monitor.Opened());
    stationtest::CycleFixture f(100, "YH_A9");
    Pty pty;
    f.session.Config.yiBiaoCom = QString::fromStdString(pty.Path());
    ASSERT_TRUE(f.core->OpenMeterPort());
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> written{0};
    std::thread noise([&] {
        std::mt19937 random(12);
        std::vector<char> bytes(4096);
        ::fcntl(pty.Master(), F_SETFL, O_NONBLOCK);
        while (!stop) {
            for (char& b : bytes) b = static_cast<char>(random());
            const ssize_t n = ::write(pty.Master(), bytes.data(), bytes.size());
            if (n > 0)
                written += static_cast<std::uint64_t>(n);
            else
                std::this_thread::yield();
        }
    });
    TimerWatch watch;
    stationtest::RunEventsUntil([] { return false; }, 20000);
    stop = true;
    noise.join();
    f.core->Comm1.StopComm();
    f.Settle();
    EXPECT_GT(written.load(), 100000u);
    EXPECT_TRUE(f.Submits().isEmpty()) << f.Submits().join('\n').toStdString();
    EXPECT_LT(watch.Longest(), 1000);  // generous: the main thread kept serving
}

}  // namespace
