// A collector that accepts the connection and then never reads: the forwarder must say that it
// drops lines while the collector still holds the connection, not only once a real one is back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/syslog_forward.h"
#include "testkit/silent_collector.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

TEST(SyslogForwarder, ACollectorThatNeverReadsIsReportedWhileItBlackholes) {
    testkit::SilentCollector hole(4096);  // a small receive buffer fills sooner
    std::mutex lock;
    std::vector<std::string> notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(hole.Port()), 16,
                               CSyslogForwarder::Backoff{}, [&](const std::string& text) {
                                   std::lock_guard guard(lock);
                                   notices.push_back(text);
                               });
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder.Connected() && hole.Holding(); }));
    const std::string line(4000, 'b');
    // Forward until the collector's buffers are full: a round of forwarding in which drops
    // go on and nothing more is handed to the kernel.
    const auto end = std::chrono::steady_clock::now() + 60s;
    bool wedged = false;
    while (!wedged && std::chrono::steady_clock::now() < end) {
        const std::uint64_t sent = forwarder.Sent();
        const std::uint64_t dropped = forwarder.Dropped();
        const auto round = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < round) {
            forwarder.Forward(7, "writer", line);
            std::this_thread::sleep_for(20us);
        }
        wedged = forwarder.Sent() == sent && forwarder.Dropped() > dropped;
    }
    ASSERT_TRUE(wedged) << "sent " << forwarder.Sent() << ", dropped " << forwarder.Dropped();
    // Still connected to the collector that does not read, and said so.
    EXPECT_TRUE(forwarder.Connected());
    const auto told = [&] {
        std::lock_guard guard(lock);
        return notices;
    };
    ASSERT_TRUE(testkit::WaitFor([&] { return !told().empty(); }));
    const std::string expected = "syslog collector 127.0.0.1:" + std::to_string(hole.Port()) +
                                 " is not reading: its queue of 16 lines is full, the oldest "
                                 "lines are dropped from now on (counted)";
    const std::vector<std::string> before = told();
    for (const std::string& text : before) EXPECT_EQ(text, expected);
    // While it blackholes the run of drops goes on and is not told again, even to a caller
    // that holds the notice's own lock.
    {
        std::lock_guard guard(lock);
        for (int i = 0; i < 100; ++i) forwarder.Forward(7, "writer", line);
    }
    std::this_thread::sleep_for(200ms);  // a second notice would come meanwhile
    EXPECT_EQ(told().size(), before.size());
}

}  // namespace
