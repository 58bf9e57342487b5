// The hand-off into the main thread's event loop: the wake-up and the task mailbox.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

#include "platform/qt/loop_wake.h"
#include "platform/qt/task_mailbox.h"

namespace {

using namespace std::chrono_literals;

class Handoff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() != nullptr) return;
        static int argc = 1;
        static char name[] = "platform_qt_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives as long as the program
    }

    // Runs the event loop until cond holds or 20 s pass.
    static bool LoopUntil(const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
};

TEST_F(Handoff, TasksRunOnTheMainThreadInEachPostersOrder) {
    platform::TaskMailbox mailbox;
    constexpr int kThreads = 3;
    constexpr int kEach = 2000;  // together above the bound: posters wait for room
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                mailbox.Post([&, t, i] {
                    if (!platform::OnMainThread()) ++offMain;
                    seen[t].push_back(i);
                    ++done;
                });
            }
        });
    }
    ASSERT_TRUE(LoopUntil([&] { return done.load() == kThreads * kEach; }));
    for (std::thread& p : posters) p.join();
    EXPECT_EQ(offMain.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(Handoff, AMainThreadPostRunsLaterFromTheLoopNeverInside) {
    platform::TaskMailbox mailbox;
    std::vector<int> order;
    mailbox.Post([&] {
        order.push_back(1);
        mailbox.Post([&] { order.push_back(3); });  // posted while running: a later round
        order.push_back(2);
    });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(LoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Handoff, WakesBeforeAttachAreKeptAndBatched) {
    std::atomic<int> runs{0};
    std::atomic<bool> wrongThread{false};
    std::unique_ptr<platform::LoopWake> wake;
    // Built on another thread: not attached until the loop's thread says so.
    std::thread builder([&] {
        wake = std::make_unique<platform::LoopWake>([&] {
            if (!platform::OnMainThread()) wrongThread = true;
            ++runs;
        });
        for (int i = 0; i < 100; ++i) wake->Wake();
    });
    builder.join();
    ASSERT_FALSE(wake->Attached());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 0);
    wake->Attach();
    ASSERT_TRUE(LoopUntil([&] { return runs.load() >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 1);  // a hundred wake-ups, one run
    EXPECT_FALSE(wrongThread.load());
}

}  // namespace
