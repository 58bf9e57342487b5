// Collectors that misbehave: one that accepts the connection and then never reads (the
// forwarder must say that it drops lines while the collector still holds the connection, not
// only once a real one is back), and one that closes every connection at once (the forwarder
// must not spin on it, nor say so again and again).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A collector on a loopback port that closes each connection as soon as it has accepted it,
// until told to keep them: then it holds them and reads whatever comes.
class ClosingCollector {
public:
    ClosingCollector() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listen, 64) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ClosingCollector() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_kept) ::close(fd);
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    void KeepConnections() { m_keep = true; }

private:
    void Run() {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (int fd : m_kept) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            char buf[4096];
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) (void)!::read(fds[i].fd, buf, sizeof buf);
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_accepted;
            if (m_keep)
                m_kept.push_back(fd);
            else
                ::close(fd);
        }
    }
    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_keep{false};
    std::atomic<bool> m_stop{false};
    std::vector<int> m_kept;  // the thread's
    std::thread m_thread;
};

TEST(SyslogForwarder, ACollectorThatClosesAtOnceIsRetriedWithPausesAndToldOnce) {
    ClosingCollector collector;
    ASSERT_NE(collector.Port(), 0);
    std::mutex lock;
    std::vector<std::string> notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(collector.Port()), 16,
                               CSyslogForwarder::Backoff{20ms, 200ms, 300ms},
                               [&](const std::string& text) {
                                   std::lock_guard guard(lock);
                                   notices.push_back(text);
                               });
    const auto told = [&] {
        std::lock_guard guard(lock);
        return notices;
    };
    const std::string collectorName =
        "syslog collector 127.0.0.1:" + std::to_string(collector.Port()) + " ";
    // Pauses of 20, 40, 80, 160, then 200 ms: about ten attempts in 1.5 s. Without them the
    // forwarder connects thousands of times, and says "lost" and "reached again" each time.
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(collector.Accepted(), 2);
    EXPECT_LT(collector.Accepted(), 40);
    EXPECT_EQ(told(), std::vector<std::string>{collectorName + "lost"});

    // A collector that holds the connection is told as reached again once it has held, and
    // the lines get there.
    collector.KeepConnections();
    ASSERT_TRUE(testkit::WaitFor([&] { return told().size() == 2; }));
    EXPECT_EQ(told(),
              (std::vector<std::string>{collectorName + "lost", collectorName + "reached again"}));
    EXPECT_TRUE(forwarder.Connected());
    const int accepted = collector.Accepted();
    for (int i = 0; i < 5; ++i) forwarder.Forward(7, "writer", "line");
    EXPECT_TRUE(testkit::WaitFor([&] { return forwarder.Sent() >= 5; }));
    EXPECT_EQ(collector.Accepted(), accepted);
}

}  // namespace
