// The line router on the engine alone: which sinks get which lines, what the filter keeps
// from the store and the sinks, and the bounded hand-off to the windows (order kept, writers
// held back when it is full, no line lost), also with the real channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/line_queue.h"
#include "monitor/line_router.h"
#include "monitor/tests/log_test_support.h"
#include "monitor/tests/test_peers.h"
#include "monitor/tests/test_util.h"
#include "testkit/testkit.h"

namespace {

using montest::Utc;
using testkit::ReadFile;
using testkit::WaitFor;

// Keeps what it is given as "pid:text".
class RecordingSink : public ILineSink {
public:
    // Takes the lock because lines can be delivered on another thread while the test thread calls
    // Lines(), as when the channel test's capture thread routes.
    void OnLine(std::uint32_t pid, std::string_view text) override {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::to_string(pid) + ":" + std::string(text));
    }
    // Returns a copy made under the lock, so the caller compares a snapshot that later deliveries
    // cannot change.
    std::vector<std::string> Lines() const {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// One line as it is handed to RouteLine.
struct Input {
    std::uint32_t pid;
    const char* text;
};

// One table row: include and exclude go to SetFilterLists, and log is the whole expected day file,
// records written back to back.
struct FanoutCase {
    const char* name;
    const char* include;
    const char* exclude;
    std::vector<Input> lines;
    // Expected lines of the sinks bound to: all, 10, 10 (a second one), 20, and the
    // headless output (all processes, written as "[pid]" TAB text like standard output).
    std::vector<std::string> all, ten, twenty;
    std::string headless;
    std::string log;
};

// In the last row the text "alone\n" shows two things: the headless output gets no second newline,
// and the log expects that trailing newline as "\r\n".
TEST(LineRouter, FansEachKeptLineOutToTheSinksOfItsProcessAndTheSinksOnAll) {
    // UTC keeps the ManualClock's date and the day in the log file name Sirelo_2024-03-07 the
    // same.
    montest::UseUtc();
    const std::vector<FanoutCase> cases = {
        {"default filter",
         "*",
         "",
         {{10, "a"}, {20, "b"}, {30, "c"}, {10, "d"}},
         {"10:a", "20:b", "30:c", "10:d"},
         {"10:a", "10:d"},
         {"20:b"},
         "[10]\ta\n[20]\tb\n[30]\tc\n[10]\td\n",
         "[10]\ta[20]\tb[30]\tc[10]\td"},
        {"exclude drops before store and sinks",
         "*",
         "ping",
         {{10, "ping 1"}, {20, "kept"}, {10, "x ping"}, {10, "last"}},
         {"20:kept", "10:last"},
         {"10:last"},
         {"20:kept"},
         "[20]\tkept\n[10]\tlast\n",
         "[20]\tkept[10]\tlast"},
        {"include list",
         "ERROR;WARN",
         "",
         {{20, "WARN x"}, {10, "info"}, {10, "ERROR y"}, {30, "error z"}},
         {"20:WARN x", "10:ERROR y"},
         {"10:ERROR y"},
         {"20:WARN x"},
         "[20]\tWARN x\n[10]\tERROR y\n",
         "[20]\tWARN x[10]\tERROR y"},
        {"invalid include keeps all (the filter is off)",
         "a(b",
         "",
         {{10, "a(b"}, {20, "ab"}},
         {"10:a(b", "20:ab"},
         {"10:a(b"},
         {"20:ab"},
         "[10]\ta(b\n[20]\tab\n",
         "[10]\ta(b[20]\tab"},
        {"process nobody watches is only logged and printed",
         "*",
         "",
         {{99, "alone\n"}},
         {"99:alone\n"},
         {},
         {},
         "[99]\talone\n",
         "[99]\talone\r\n"},
    };
    // Each row gets a fresh directory, clock and router, so counts and the log file start empty.
    for (const auto& c : cases) {
        testkit::TempDir dir;
        montest::ManualClock clock(Utc(2024, 3, 7));
        CLineRouter router({dir.Path() + "/", &clock});
        router.SetFilterLists(c.include, c.exclude);
        router.Start();
        RecordingSink all, ten, tenAgain, twenty;
        std::string headless;
        // Copies standard output's form: it adds a newline only when the text lacks one, so
        // "alone\n" becomes "[99]\talone\n", not a blank line more.
        CLineFunctionSink output([&](std::uint32_t pid, std::string_view text) {
            headless += "[" + std::to_string(pid) + "]\t" + std::string(text);
            if (text.empty() || text.back() != '\n') headless += '\n';
        });
        router.AddSink(&all);
        router.AddSink(&ten, SinkBinding{10});
        // A second sink bound to the same process must get every line as well.
        router.AddSink(&tenAgain, SinkBinding{10});
        router.AddSink(&twenty, SinkBinding{20});
        router.AddSink(&output);
        // The expectations are read only after Stop has returned true.
        for (const auto& l : c.lines) router.RouteLine(l.pid, l.text);
        ASSERT_TRUE(router.Stop());
        EXPECT_EQ(all.Lines(), c.all) << c.name;
        EXPECT_EQ(ten.Lines(), c.ten) << c.name;
        EXPECT_EQ(tenAgain.Lines(), c.ten) << c.name;
        EXPECT_EQ(twenty.Lines(), c.twenty) << c.name;
        EXPECT_EQ(headless, c.headless) << c.name;
        EXPECT_EQ(ReadFile(dir.File("Log/Sirelo_2024-03-07.log")), c.log) << c.name;
        // Kept lines are those that reach the sinks on all processes; the rest count as filtered,
        // e.g. the exclude row routes 4 lines, keeps 2 and filters 2, while the invalid include
        // row filters 0.
        EXPECT_EQ(router.KeptCount(), c.all.size()) << c.name;
        EXPECT_EQ(router.FilteredCount(), c.lines.size() - c.all.size()) << c.name;
    }
}

// No Start here, yet the sinks are read right after RouteLine, so each routed line must be
// delivered within that call.
TEST(LineRouter, ARemovedSinkGetsNothingMoreAndTheFilterChangesForLaterLines) {
    testkit::TempDir dir;
    CLineRouter router({dir.Path() + "/", nullptr});
    RecordingSink a, b;
    router.AddSink(&a);
    router.AddSink(&b);
    router.RouteLine(1, "one");
    router.RemoveSink(&a);
    // The new exclude list applies to "two", the very next line, and is read back through
    // ExcludePattern.
    router.SetFilterLists("*", "two");
    router.RouteLine(1, "two");
    router.RouteLine(1, "three");
    EXPECT_EQ(a.Lines(), (std::vector<std::string>{"1:one"}));
    EXPECT_EQ(b.Lines(), (std::vector<std::string>{"1:one", "1:three"}));
    EXPECT_EQ(router.ExcludePattern(), "two");
}

TEST(LineRouter, AddingASinkDoesNotWaitForALineHeldByAFullQueue) {
    testkit::TempDir dir;
    CLineRouter router({dir.Path() + "/", nullptr});
    // A queue of one line, so a second line finds it full.
    CLineQueue queue(1, 1 << 20);
    router.AddSink(&queue);
    router.RouteLine(1, "fills the queue");
    // This RouteLine blocks inside the queue; FullWaits reaching 1 shows the thread is waiting
    // there.
    std::thread capture([&] { router.RouteLine(1, "waits for room"); });
    ASSERT_TRUE(WaitFor([&] { return queue.FullWaits() == 1; }));
    // The UI thread may register a view meanwhile; it must not wait for the capture thread.
    RecordingSink late;
    // Runs on its own thread with a 10 s limit, so an AddSink that waited for the blocked route
    // fails the test instead of hanging it.
    auto added = std::async(std::launch::async, [&] { router.AddSink(&late); });
    EXPECT_EQ(added.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The line that waits for room is then dropped, not delivered.
    queue.Close();  // releases the capture thread
    capture.join();
    added.wait();
    router.RemoveSink(&queue);
    router.RouteLine(2, "after");
    // The late sink gets only the line routed after it was added.
    EXPECT_EQ(late.Lines(), (std::vector<std::string>{"2:after"}));
}

// ---- the windows' queue ----------------------------------------------------------------

TEST(LineQueue, KeepsOrderAndHoldsTheProducerBackWhenFullWithoutLosingALine) {
    // A queue of 8 lines, a producer of 2000 lines from three processes and a consumer that
    // drains slowly: the producer must wait, and every line must come out once, in order.
    CLineQueue queue(8, 1 << 20);
    // Each wake is only counted; the consumer here polls instead of waiting for wakes.
    std::atomic<int> wakes{0};
    queue.SetWake([&](CLineQueue::Wake) { ++wakes; });
    constexpr int kLines = 2000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kLines; ++i) {
            const std::string text = "line " + std::to_string(i);
            // The producer's processes cycle through 100, 101 and 102, so the check below can
            // match the pid of each line to its index.
            queue.OnLine(static_cast<std::uint32_t>(100 + i % 3), text);
        }
        done = true;
    });
    std::vector<CLineQueue::Line> batch, got;
    std::size_t largest = 0;
    // Runs until the producer is done and the queue is empty; the 200 µs sleep between drains
    // keeps the consumer slower than the producer, so the queue fills.
    while (!done.load() || queue.Size() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        queue.Drain(batch);
        largest = std::max(largest, batch.size());
        for (auto& l : batch) got.push_back(std::move(l));
    }
    producer.join();
    EXPECT_GT(queue.FullWaits(), 0u);
    EXPECT_LE(largest, 8u);  // never more than the bound
    // The test peer reads the drop count, which the queue does not expose.
    EXPECT_EQ(CLineQueueTestPeer::DroppedCount(queue), 0u);
    EXPECT_GT(wakes.load(), 0);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(got[i].pid, static_cast<std::uint32_t>(100 + i % 3)) << i;
        EXPECT_EQ(got[i].text, "line " + std::to_string(i)) << i;
    }
}

TEST(LineQueue, CloseReleasesAWaitingProducerAndDropsLaterLines) {
    CLineQueue queue(1, 1 << 20);
    // Fills the only slot.
    queue.OnLine(1, "fills it");
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        queue.OnLine(1, "waits");
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return queue.FullWaits() == 1; }));
    EXPECT_FALSE(returned.load());
    // Close releases the producer: its waiting line and the "late" line after Close are both
    // dropped, giving 2, but the line queued before Close still drains.
    queue.Close();
    producer.join();
    queue.OnLine(1, "late");
    EXPECT_EQ(CLineQueueTestPeer::DroppedCount(queue), 2u);
    std::vector<CLineQueue::Line> batch;
    queue.Drain(batch);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].text, "fills it");
}

// With room for 10, seven lines pass both thresholds: the first line of a batch wakes, and so does
// reaching half full, 5 lines.
TEST(LineQueue, WakesOncePerBatchAndAtHalfFull) {
    CLineQueue queue(10, 1 << 20);
    std::vector<CLineQueue::Wake> wakes;
    queue.SetWake([&](CLineQueue::Wake w) { wakes.push_back(w); });
    for (int i = 0; i < 7; ++i) queue.OnLine(1, "x");
    EXPECT_EQ(wakes, (std::vector<CLineQueue::Wake>{CLineQueue::Wake::firstLine,
                                                    CLineQueue::Wake::halfFull}));
    std::vector<CLineQueue::Line> batch;
    queue.Drain(batch);
    // After a Drain the queue is empty again, so the next line starts a new batch and wakes with
    // firstLine.
    queue.OnLine(1, "y");
    EXPECT_EQ(wakes.size(), 3u);
    EXPECT_EQ(wakes.back(), CLineQueue::Wake::firstLine);
}

// The real channel: a writer process, the capture thread, the router and a queue of 16 lines
// drained slowly. The writer is held back; every line arrives, in order, and is logged.
TEST(LineRouterChannel, ASmallWindowQueueHoldsTheWriterBackAndLosesNothing) {
    montest::UseUtc();
    testkit::TempDir dir;
    CLineRouter router({dir.Path() + "/", nullptr});
    router.Start();
    CLineQueue queue(16, 1 << 20);
    router.AddSink(&queue);
    CDebugCaptureTask capture;
    // Every captured line goes through the router, and so into the queue and the log.
    capture.SetLineHandler(
        [&](std::uint32_t pid, const char* text) { router.RouteLine(pid, text); });
    capture.Start();
    // The writer starts only once capture runs, so none of its lines are missed.
    ASSERT_TRUE(WaitFor([&] { return capture.State() == CaptureState::running; }));

    constexpr int kLines = 3000;
    testkit::ChildProcess writer(
        montest::WriterArgv({std::to_string(kLines), "queued", "numbered"}));
    const auto pid = static_cast<std::uint32_t>(writer.Pid());
    std::vector<std::string> got;
    std::vector<CLineQueue::Line> batch;
    // Keeps only the writer's lines, since other processes may also write debug output; the result
    // of WaitFor is checked by the size assertion below.
    testkit::WaitFor(
        [&] {
            queue.Drain(batch);
            for (const auto& l : batch)
                if (l.pid == pid) got.push_back(l.text);
            return got.size() >= static_cast<std::size_t>(kLines);
        },
        std::chrono::seconds(60));
    // Closing the queue first releases a route blocked on it; then the handler is cleared and the
    // sink removed before capture stops.
    queue.Close();
    capture.SetLineHandler(nullptr);
    router.RemoveSink(&queue);
    capture.Stop();
    // All handed over ("handed longest-ms").
    EXPECT_EQ(writer.ReadAllOutput().rfind(std::to_string(kLines) + " ", 0), 0u);
    EXPECT_EQ(writer.Wait(), 0);
    ASSERT_TRUE(router.Stop());
    EXPECT_GT(queue.FullWaits(), 0u);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(got[i], "queued " + std::to_string(i)) << i;
    // Each logged record holds "]\tqueued ", so counting that marker counts the writer's records
    // in the log.
    const std::string log = testkit::ReadFile(router.LogTask().CurrentFilePath());
    std::size_t records = 0;
    for (std::size_t p = log.find("]\tqueued "); p != std::string::npos;
         p = log.find("]\tqueued ", p + 1))
        ++records;
    EXPECT_EQ(records, static_cast<std::size_t>(kLines));
}

}  // namespace
