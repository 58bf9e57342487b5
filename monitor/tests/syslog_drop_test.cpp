// Collectors that misbehave: one that accepts the connection and then never reads (the
// forwarder must say that it drops lines while the collector still holds the connection, not
// only once a real one is back), and one that closes every connection at once (the forwarder
// must not spin on it, nor say so again and again); and one that breaks the connection while
// lines wait unacknowledged in the forwarder's socket (they must go again to the next one).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/syslog_forward.h"
#include "testkit/silent_collector.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

// The forwarder's notices as a test reads them while its sender thread adds to them.
class NoticeLog {
public:
    CSyslogForwarder::Notice Sink() {
        return [this](const std::string& text) {
            std::lock_guard guard(m_lock);
            m_texts.push_back(text);
        };
    }
    std::vector<std::string> Told() const {
        std::lock_guard guard(m_lock);
        return m_texts;
    }
    // The lock every notice takes.
    std::mutex& Lock() { return m_lock; }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

TEST(SyslogForwarder, ACollectorThatNeverReadsIsReportedWhileItBlackholes) {
    testkit::SilentCollector hole(4096);  // a small receive buffer fills sooner
    NoticeLog notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(hole.Port()), 16,
                               CSyslogForwarder::Backoff{}, notices.Sink());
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
    const auto told = [&] { return notices.Told(); };
    ASSERT_TRUE(testkit::WaitFor([&] { return !told().empty(); }));
    const std::string expected = "syslog collector 127.0.0.1:" + std::to_string(hole.Port()) +
                                 " is not reading: its queue of 16 lines is full, the oldest "
                                 "lines are dropped from now on (counted)";
    const std::vector<std::string> before = told();
    for (const std::string& text : before) EXPECT_EQ(text, expected);
    // While it blackholes the run of drops goes on and is not told again, even to a caller
    // that holds the notice's own lock.
    {
        std::lock_guard guard(notices.Lock());
        for (int i = 0; i < 100; ++i) forwarder.Forward(7, "writer", line);
    }
    std::this_thread::sleep_for(200ms);  // a second notice would come meanwhile
    EXPECT_EQ(told().size(), before.size());
}

// A listening socket on a loopback port (0: any free one); *bound is the port it got (0 when
// none could be had).
int ListenOnLoopback(int port, int backlog, int* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    *bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        *bound = ntohs(a.sin_port);
    return fd;
}

// A collector on a loopback port that closes each connection as soon as it has accepted it,
// until told to keep them: then it holds them and reads whatever comes.
class ClosingCollector {
public:
    ClosingCollector() {
        m_listen = ListenOnLoopback(0, 64, &m_port);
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
    NoticeLog notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(collector.Port()), 16,
                               CSyslogForwarder::Backoff{20ms, 200ms, 300ms}, notices.Sink());
    const auto told = [&] { return notices.Told(); };
    const std::string collectorName =
        "syslog collector 127.0.0.1:" + std::to_string(collector.Port()) + " ";
    // Pauses of 20, 40, 80, 160, then 200 ms: about ten attempts in 1.5 s. Without them the
    // forwarder connects thousands of times, and says "lost" and "reached again" each time.
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(collector.Accepted(), 2);
    EXPECT_LT(collector.Accepted(), 40);
    EXPECT_EQ(told(), std::vector<std::string>{collectorName + "lost (closed by the collector)"});

    // A collector that holds the connection is told as reached again once it has held, and
    // the lines get there.
    collector.KeepConnections();
    ASSERT_TRUE(testkit::WaitFor([&] { return told().size() == 2; }));
    EXPECT_EQ(told(), (std::vector<std::string>{collectorName + "lost (closed by the collector)",
                                                collectorName + "reached again"}));
    EXPECT_TRUE(forwarder.Connected());
    const int accepted = collector.Accepted();
    for (int i = 0; i < 5; ++i) forwarder.Forward(7, "writer", "line");
    EXPECT_TRUE(testkit::WaitFor([&] { return forwarder.Sent() >= 5; }));
    EXPECT_EQ(collector.Accepted(), accepted);
}

// A collector on a loopback port (0: any free one) that keeps everything it reads, one
// connection at a time. It can stop accepting while its listener stays open (connections are
// then completed by the system and wait unread, as at a collector that is restarting), and
// close the connection it reads.
class RecordingCollector {
public:
    explicit RecordingCollector(int port = 0) {
        m_listen = ListenOnLoopback(port, 8, &m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~RecordingCollector() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);  // connections still waiting to be accepted are reset
    }
    int Port() const { return m_port; }
    std::string Received() const {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    // Accepts no more connections; the one being read is kept.
    void StopAccepting() { m_accepting = false; }
    // Closes the connection being read, after reading what has come.
    void CloseConnection() { m_close = true; }

private:
    void Run() {
        int fd = -1;
        while (!m_stop) {
            if (fd >= 0 && m_close.exchange(false)) {
                Read(fd);
                ::close(fd);
                fd = -1;
            }
            if (fd < 0 && !m_accepting) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            pollfd p{fd < 0 ? m_listen : fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            if (fd < 0) {
                fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            } else if (!Read(fd)) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    // What has come on fd; false when the connection ended.
    bool Read(int fd) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            std::lock_guard guard(m_lock);
            m_received.append(buf, static_cast<std::size_t>(n));
        }
    }
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepting{true};
    std::atomic<bool> m_close{false};
    mutable std::mutex m_lock;
    std::string m_received;
    std::thread m_thread;
};

// The numbers of the lines "line=N ..." in an octet-counted stream, in the order they came;
// *dropped (when given) adds up the forwarder's reports of dropped lines in it.
std::vector<int> LineNumbers(const std::string& stream, std::uint64_t* dropped = nullptr) {
    std::vector<int> numbers;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t length = 0;
        const auto [end, ec] =
            std::from_chars(stream.data() + at, stream.data() + stream.size(), length);
        if (ec != std::errc() || end >= stream.data() + stream.size() || *end != ' ') break;
        const std::size_t body = static_cast<std::size_t>(end - stream.data()) + 1;
        if (body + length > stream.size()) break;  // cut off
        const std::string message = stream.substr(body, length);
        const auto mark = message.find("line=");
        if (mark != std::string::npos) numbers.push_back(std::atoi(message.c_str() + mark + 5));
        const auto report = message.find(" lines dropped: ");
        if (dropped && mark == std::string::npos && report != std::string::npos) {
            const auto digits = message.find_last_not_of("0123456789", report - 1);
            *dropped += std::stoull(message.substr(digits + 1, report - digits - 1));
        }
        at = body + length;
    }
    return numbers;
}

TEST(SyslogForwarder, LinesTheCollectorHadNotAcknowledgedGoToTheNextOne) {
    // A collector that stops reading and then goes away (killed, restarted) while the
    // forwarder's socket still holds lines it has not acknowledged.
    constexpr int kReceiveBuffer = 4096;
    std::optional<testkit::SilentCollector> hole(std::in_place, kReceiveBuffer);
    const int port = hole->Port();
    ASSERT_NE(port, 0);
    NoticeLog notices;
    constexpr int kLines = 30000;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(port), kLines,
                               CSyslogForwarder::Backoff{20ms, 100ms, 300ms}, notices.Sink());
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder.Connected() && hole->Holding(); }));
    const std::string padding(200, 'p');
    for (int i = 0; i < kLines; ++i)
        forwarder.Forward(7, "writer", "line=" + std::to_string(i) + " " + padding);
    // Both sockets' buffers full: nothing more goes out.
    std::uint64_t sent = 0;
    ASSERT_TRUE(testkit::WaitFor([&] {
        const std::uint64_t before = forwarder.Sent();
        std::this_thread::sleep_for(300ms);
        sent = forwarder.Sent();
        return sent == before && sent > 0;
    }));
    ASSERT_LT(sent, static_cast<std::uint64_t>(kLines)) << "the collector took every line";

    hole.reset();  // its unread lines are reset with the connection
    RecordingCollector next(port);
    ASSERT_EQ(next.Port(), port);
    std::vector<int> got;
    EXPECT_TRUE(testkit::WaitFor(
        [&] {
            got = LineNumbers(next.Received());
            return !got.empty() && got.back() == kLines - 1;
        },
        30s));
    ASSERT_FALSE(got.empty());
    // Every line from the first the new collector got on, in order, once.
    for (std::size_t k = 1; k < got.size(); ++k) ASSERT_EQ(got[k], got[k - 1] + 1) << "at " << k;
    // Lost: only what the old collector's own buffer had acknowledged (the kernel doubles the
    // size asked for), never what waited in the forwarder's socket.
    const std::size_t frameBytes = next.Received().size() / got.size();
    EXPECT_LE(static_cast<std::size_t>(got.front()) * frameBytes, 2u * kReceiveBuffer)
        << "lost the first " << got.front() << " of " << sent << " lines handed to the kernel";
    const std::vector<std::string> told = notices.Told();
    const std::string lost = "syslog collector 127.0.0.1:" + std::to_string(port) + " lost (";
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().rfind(lost, 0), 0u) << told.front();
    EXPECT_NE(
        told.front().find(" lines that may not have reached it go again on the next connection"),
        std::string::npos)
        << told.front();
}

TEST(SyslogForwarder, LinesSentToACollectorThatIsRestartingGoToTheNextOne) {
    // A collector that ends its connection and, while it restarts, still lets connections be
    // made that it never reads; then it is gone and its successor listens on the same port.
    std::optional<RecordingCollector> old(std::in_place);
    const int port = old->Port();
    ASSERT_NE(port, 0);
    NoticeLog notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(port), 1000,
                               CSyslogForwarder::Backoff{20ms, 100ms, 2000ms}, notices.Sink());
    const auto told = [&] { return notices.Told(); };
    const auto forward = [&](int from, int to) {
        for (int i = from; i < to; ++i) forwarder.Forward(7, "writer", "line=" + std::to_string(i));
    };
    forward(0, 100);
    ASSERT_TRUE(testkit::WaitFor([&] {
        const std::vector<int> got = LineNumbers(old->Received());
        return !got.empty() && got.back() == 99;
    }));
    // The collector has held the connection for its steady time: a loss of it is a plain one.
    std::this_thread::sleep_for(2100ms);
    const std::string name = "syslog collector 127.0.0.1:" + std::to_string(port) + " ";
    old->StopAccepting();
    old->CloseConnection();
    ASSERT_TRUE(testkit::WaitFor([&] { return !told().empty(); }));
    // The next connection is made at once, into the listener that no longer accepts.
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder.Connected(); }));
    forward(100, 200);
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder.Sent() >= 200; }));
    const std::string first = old->Received();
    old.reset();
    RecordingCollector next(port);
    ASSERT_EQ(next.Port(), port);
    forward(200, 300);

    std::vector<int> got;
    EXPECT_TRUE(testkit::WaitFor([&] {
        got = LineNumbers(next.Received());
        return !got.empty() && got.back() == 299;
    }));
    // The lines the restarting collector never read reach its successor, each once, in order.
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[static_cast<std::size_t>(i)] = 100 + i;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(LineNumbers(first).size(), 100u);
    // Told once that it was lost, and reached again only once a connection has held.
    ASSERT_TRUE(testkit::WaitFor([&] { return told().size() >= 2; }, 5s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(told(), (std::vector<std::string>{name + "lost (closed by the collector)",
                                                name + "reached again"}));
}

TEST(SyslogForwarder, ACollectorThatResetsATrialConnectionLosesNoLineUncounted) {
    // More lines than the queue holds go out on a connection that the collector's system takes
    // in and that is reset before it has held (a collector stuck at start, then restarted).
    constexpr int kBound = 50, kLines = 200;
    std::optional<testkit::SilentCollector> stuck(std::in_place, 256 * 1024);
    const int port = stuck->Port();
    ASSERT_NE(port, 0);
    NoticeLog notices;
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(port), kBound,
                               CSyslogForwarder::Backoff{20ms, 100ms, 5000ms}, notices.Sink());
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder.Connected() && stuck->Holding(); }));
    const std::string padding(100, 'p');
    for (int i = 0; i < kLines; ++i) {
        forwarder.Forward(7, "writer", "line=" + std::to_string(i) + " " + padding);
        if (i % 10 == 9) std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(200ms);
    stuck.reset();
    RecordingCollector next(port);
    ASSERT_EQ(next.Port(), port);

    // Every line reaches the successor or is counted in a report of dropped lines there.
    std::vector<int> got;
    std::uint64_t dropped = 0;
    EXPECT_TRUE(testkit::WaitFor([&] {
        dropped = 0;
        got = LineNumbers(next.Received(), &dropped);
        return !got.empty() && got.back() == kLines - 1;
    }));
    std::vector<int> unique = got;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(unique.size(), got.size()) << "lines came twice";
    EXPECT_EQ(got.size() + dropped, static_cast<std::size_t>(kLines))
        << got.size() << " lines and " << dropped << " reported dropped";
}

TEST(SyslogForwarder, WhatTheCollectorNeverGotIsCountedAtTheEnd) {
    // More lines than the sockets' buffers hold, for a collector that never reads.
    constexpr int kLines = 2000;
    testkit::SilentCollector hole(4096);
    NoticeLog notices;
    std::optional<CSyslogForwarder> forwarder(std::in_place, "127.0.0.1",
                                              static_cast<std::uint16_t>(hole.Port()), kLines,
                                              CSyslogForwarder::Backoff{}, notices.Sink());
    ASSERT_TRUE(testkit::WaitFor([&] { return forwarder->Connected() && hole.Holding(); }));
    for (int i = 0; i < kLines; ++i) forwarder->Forward(7, "writer", std::string(4000, 'e'));
    std::uint64_t sent = 0;
    ASSERT_TRUE(testkit::WaitFor([&] {
        const std::uint64_t before = forwarder->Sent();
        std::this_thread::sleep_for(300ms);
        sent = forwarder->Sent();
        return sent == before && sent > 0;
    }));
    ASSERT_LT(sent, static_cast<std::uint64_t>(kLines));
    forwarder.reset();
    const std::vector<std::string> told = notices.Told();
    ASSERT_FALSE(told.empty());
    // "ended: N lines were not forwarded, M more may not have reached it": every line but the
    // few the collector's small buffer took.
    const std::string& last = told.back();
    const std::string head =
        "syslog collector 127.0.0.1:" + std::to_string(hole.Port()) + " ended: ";
    ASSERT_EQ(last.rfind(head, 0), 0u) << last;
    unsigned long long notForwarded = 0, unsure = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + head.size(),
                          "%llu lines were not forwarded, %llu more may not have reached it",
                          &notForwarded, &unsure),
              2)
        << last;
    EXPECT_LE(notForwarded, kLines - sent);
    EXPECT_LE(notForwarded + unsure, static_cast<unsigned long long>(kLines));
    EXPECT_GE(notForwarded + unsure + 3, static_cast<unsigned long long>(kLines)) << last;
}

}  // namespace
