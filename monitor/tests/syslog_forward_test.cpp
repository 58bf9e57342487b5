// Forwarding kept lines to a syslog collector: the message format, the settings key, and a
// real rsyslogd (started here as this user on a free loopback port) fed by the real capture.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/syslog_forward.h"
#include "platform/dbwin.h"
#include "platform/profile.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;

// Marker the frames put before the message text; the helpers below strip it before comparing
// texts, and TextsOf reports through ok when a stored message lacks it.
const std::string kBom = "\xEF\xBB\xBF";

// Each case checks the whole frame byte for byte: "-" stands for an empty host or program, each
// space or non-ASCII byte in a name becomes one "_" ("称重 v2" is 7 such bytes, so "_______v2"), and
// APP-NAME keeps 48 bytes of 60.
TEST(SyslogFrame, HeaderFieldsAndText) {
    // The 42 extra microseconds show that the timestamp keeps six fractional digits (".000042")
    // rather than rounding to milliseconds.
    const auto t = std::chrono::system_clock::time_point(
        std::chrono::microseconds(1797120000LL * 1000000 + 42));  // 2026-12-13T00:00:00.000042Z
    struct Case {
        const char* what;
        std::string host, app, text;
        std::string header;  // expected after the length and before the BOM
        std::string msg;     // expected after the BOM
    };
    const std::string longName(60, 'n');
    // "<13>" is facility user (1) times 8 plus severity notice (5), the same pair the collector
    // reports in the fixture tests below.
    const Case cases[] = {
        {"plain", "pc1", "Vemora", "[MZ] 重量稳定",
         "<13>1 2026-12-13T00:00:00.000042Z pc1 Vemora 77 - - ", "[MZ] 重量稳定"},
        {"unknown program and host", "", "", "x", "<13>1 2026-12-13T00:00:00.000042Z - - 77 - - ",
         "x"},
        {"spaces and non-ASCII in names", "my pc", "称重 v2", "x",
         "<13>1 2026-12-13T00:00:00.000042Z my_pc _______v2 77 - - ", "x"},
        {"APP-NAME cut to 48", "pc1", longName, "x",
         "<13>1 2026-12-13T00:00:00.000042Z pc1 " + std::string(48, 'n') + " 77 - - ", "x"},
        {"trailing line ends dropped, inner kept", "pc1", "a", "one\r\ntwo\r\n\n",
         "<13>1 2026-12-13T00:00:00.000042Z pc1 a 77 - - ", "one\r\ntwo"},
        {"invalid UTF-8 replaced", "pc1", "a", "x\xFFy\xE9\xC0\xAF\xED\xA0\x80z",
         "<13>1 2026-12-13T00:00:00.000042Z pc1 a 77 - - ",
         "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"cut sequence at the end", "pc1", "a", "ab\xE4\xB8",
         "<13>1 2026-12-13T00:00:00.000042Z pc1 a 77 - - ", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty text", "pc1", "a", "", "<13>1 2026-12-13T00:00:00.000042Z pc1 a 77 - - ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Procid 77 is passed in every case, so it lands in the PROCID field of each expected
        // header, followed by "-" for MSGID and for structured data.
        const std::string frame = syslog5424::Frame(t, c.host, c.app, 77, c.text);
        // The length prefix holds only digits, so the first space is the one that ends it.
        const auto space = frame.find(' ');
        ASSERT_NE(space, std::string::npos);
        const std::string body = frame.substr(space + 1);
        // For a body of N bytes the frame is the decimal N, one space, then the body, with no
        // trailing newline, so N must equal the body's byte size exactly.
        EXPECT_EQ(frame.substr(0, space), std::to_string(body.size()));  // octet counting
        EXPECT_EQ(body, c.header + kBom + c.msg);
    }
}

// A host and a port of 1 to 65535 in digits are required; an IPv6 literal must be bracketed and
// comes back without the brackets, so "::1:514" and "[::1]514" fail.
TEST(SyslogAddress, Parse) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"logs.example.net:6514", true, "logs.example.net", 6514},
        {"127.0.0.1:514", true, "127.0.0.1", 514},
        {"[::1]:10514", true, "::1", 10514},
        {"", false, "", 0},
        {"host", false, "", 0},
        {"host:", false, "", 0},
        {":514", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:51x", false, "", 0},
        {"::1:514", false, "", 0},
        {"[::1]514", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset values make a successful parse visibly overwrite both outputs; after a failure
        // they are not checked.
        std::string host = "unchanged";
        std::uint16_t port = 1;
        EXPECT_EQ(syslog5424::ParseAddress(c.text, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(SyslogSetting, ForwardSectionKeptApartFromConfigure) {
    testkit::TempDir dir;
    const std::string file = dir.File("Sirelo.ini");
    CConfig config;
    config.LoadFrom(file);
    EXPECT_EQ(config.Syslog, "");
    // With Syslog empty, only the Configure section is written, so a file saved by a build that
    // does not forward looks unchanged.
    config.SaveTo(file);  // no forwarding: no "Forward" section
    EXPECT_EQ(platform::GetProfileSections(file), std::vector<std::string>{"Configure"});

    // The value is written with spaces around it; the load below yields it trimmed.
    platform::WriteProfileString(file, "Forward", "Syslog", " logs.example.net:6514 ");
    config.LoadFrom(file);
    EXPECT_EQ(config.Syslog, "logs.example.net:6514");
    config.MaxDay = 3;
    config.SaveTo(file);  // a dialog's save keeps the key
    EXPECT_EQ(platform::GetProfileString(file, "Forward", "Syslog", ""), "logs.example.net:6514");
    // Configure still holds its own 6 keys, so the Syslog key lives only in the Forward section.
    EXPECT_EQ(platform::GetProfileKeys(file, "Configure").size(), 6u);

    config.Syslog.clear();
    config.SaveTo(file);  // cleared: written empty, so forwarding stays off
    config.LoadFrom(file);
    EXPECT_EQ(config.Syslog, "");
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// One message as the collector stored it.
struct Stored {
    // Fields in the order the collector's template writes them, separated by '|'.
    std::string app, procid, host, facility, severity, msg;
};

// rsyslogd with TCP input on a loopback port, writing facility user to a file in dir.
class Rsyslog {
public:
    static constexpr const char* kProgram = "/usr/sbin/rsyslogd";

    // Paths are built by plain concatenation, so dir must end with '/'. Only facility user reaches
    // out.log, one '|'-separated line per message with the text last.
    Rsyslog(const std::string& dir, int port) : m_dir(dir), m_port(port) {
        testkit::WriteFile(
            m_dir + "rsyslog.conf",
            "global(workDirectory=\"" + m_dir +
                "\")\n"
                "module(load=\"imtcp\")\n"
                "input(type=\"imtcp\" port=\"" +
                std::to_string(port) +
                "\" address=\"127.0.0.1\")\n"
                "template(name=\"fields\" type=\"string\" string=\"%app-name%|%procid%|%hostname%|"
                "%syslogfacility-text%|%syslogseverity-text%|%msg%\\n\")\n"
                "user.* action(type=\"omfile\" file=\"" +
                m_dir + "out.log\" template=\"fields\")\n");
    }
    // -n keeps rsyslogd in the foreground so the child object owns it; true once the port accepts
    // within WaitFor's time. Calling Start again after Stop starts a new child on the same config
    // and out.log.
    bool Start() {
        m_child = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{
            kProgram, "-n", "-f", m_dir + "rsyslog.conf", "-i", m_dir + "rsyslogd.pid"});
        return testkit::WaitFor([&] { return Accepts(m_port); });
    }
    // Requires a running child from Start; the wait ensures the port is closed and the file
    // written before the next step.
    void Stop() {
        m_child->Signal(SIGTERM);
        m_child->Wait();
        m_child.reset();
    }
    void Pause() { m_child->Signal(SIGSTOP); }  // a collector that takes nothing for a while
    void Resume() { m_child->Signal(SIGCONT); }
    // Rereads and parses out.log on every call; a missing file gives an empty list.
    std::vector<Stored> Messages() const {
        std::vector<Stored> out;
        std::istringstream in(testkit::FileExists(m_dir + "out.log")
                                  ? testkit::ReadFile(m_dir + "out.log")
                                  : std::string());
        for (std::string line; std::getline(in, line);) {
            Stored s;
            std::string* fields[] = {&s.app, &s.procid, &s.host, &s.facility, &s.severity};
            std::size_t at = 0;
            // A line with fewer than five bars fills the fields it has and leaves the rest empty.
            for (std::string* f : fields) {
                const auto bar = line.find('|', at);
                if (bar == std::string::npos) break;
                *f = line.substr(at, bar - at);
                at = bar + 1;
            }
            // Everything after the fifth bar is the text, so a '|' inside a forwarded line stays
            // in msg.
            s.msg = line.substr(at);
            out.push_back(s);
        }
        return out;
    }
    // The texts stored for one process id, BOM removed (false in ok when one lacked it).
    std::vector<std::string> TextsOf(pid_t pid, bool* ok = nullptr) const {
        std::vector<std::string> texts;
        for (const Stored& s : Messages()) {
            // Messages of other programs and the forwarder's own reports (another procid) are
            // skipped here.
            if (s.procid != std::to_string(pid)) continue;
            const bool bom = s.msg.rfind(kBom, 0) == 0;
            // ok is only ever set to false, so callers set it to true beforehand.
            if (ok && !bom) *ok = false;
            texts.push_back(bom ? s.msg.substr(kBom.size()) : s.msg);
        }
        return texts;
    }

private:
    std::string m_dir;
    int m_port;
    std::unique_ptr<testkit::ChildProcess> m_child;
};

// "prefix from" to "prefix to" inclusive, e.g. ("b", 1, 3) gives "b 1", "b 2", "b 3", the form the
// writer uses.
std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(prefix + " " + std::to_string(i));
    return v;
}

// Walks what the collector stored from one writer ("PREFIX 1" ... "PREFIX count") and the
// forwarder's reports (from reporter): lines in order, each gap in the numbers covered exactly
// by the reports stored between its neighbours. The first fault, or "" when none.
struct GapCheck {
    std::string fault;
    std::uint64_t delivered = 0;
    std::uint64_t reported = 0;
};

// Example: stored "down 1", "down 2", a report of 3, "down 6": the gap 6 - 2 - 1 = 3 matches the 3
// pending, so pending resets. Lines of other procids are ignored; the first mismatch returns with
// the counts so far.
GapCheck CheckGaps(const std::vector<Stored>& stored, pid_t writer, const std::string& prefix,
                   int count, pid_t reporter) {
    const std::string tail = " lines dropped: the collector was unreachable or too slow";
    GapCheck r;
    long last = 0;
    std::uint64_t pending = 0;  // reported since the last line
    for (const Stored& s : stored) {
        const std::string text = s.msg.rfind(kBom, 0) == 0 ? s.msg.substr(kBom.size()) : s.msg;
        if (s.procid == std::to_string(reporter)) {
            const auto end = text.find(tail);
            // A report must end exactly with the tail, the number being everything before it;
            // anything else stops the walk with the text's first 80 bytes.
            if (end == std::string::npos || end + tail.size() != text.size())
                return {"not a report: " + text.substr(0, 80), r.delivered, r.reported};
            const std::uint64_t n = std::stoull(text.substr(0, end));
            pending += n;
            r.reported += n;
        } else if (s.procid == std::to_string(writer)) {
            if (text.rfind(prefix + " ", 0) != 0) return {"foreign text", r.delivered, r.reported};
            const long i = std::stol(text.substr(prefix.size() + 1));
            // A repeated number counts as out of order too, so a line stored twice is a fault.
            if (i <= last)
                return {"line " + std::to_string(i) + " out of order", r.delivered, r.reported};
            if (static_cast<std::uint64_t>(i - last - 1) != pending)
                return {"before line " + std::to_string(i) + ": gap " +
                            std::to_string(i - last - 1) + ", reported " + std::to_string(pending),
                        r.delivered, r.reported};
            pending = 0;
            last = i;
            ++r.delivered;
        }
    }
    // Lines dropped after the last stored one must be covered by reports stored after it; e.g.
    // count 300 and last 300 need 0 pending.
    if (static_cast<std::uint64_t>(count - last) != pending)
        r.fault = "after the last line " + std::to_string(last) + ": gap " +
                  std::to_string(count - last) + ", reported " + std::to_string(pending);
    return r;
}

// The real capture, forwarding every line with the writer's program name.
class ForwardingFixture : public ::testing::Test {
protected:
    // The two copies of one writer binary under different file names let the collector's APP-NAME
    // tell them apart.
    void SetUp() override {
        if (::access(Rsyslog::kProgram, X_OK) != 0) GTEST_SKIP() << "rsyslogd is not installed";
        m_port = testkit::FreeLoopbackPort();
        m_collector = std::make_unique<Rsyslog>(m_dir.Path() + "/", m_port);
        ASSERT_TRUE(m_collector->Start());
        // Two program names: copies of one writer.
        for (const char* name : {"writer-a", "writer-b"})
            std::filesystem::copy_file(testkit::TestBinPath("syslog_test_writer"),
                                       m_dir.File(name));
    }
    // The handler holds a raw pointer to the forwarder, so it is removed and the capture stopped
    // before the forwarder is destroyed; the reverse order would leave the capture calling a freed
    // object.
    void TearDown() override {
        m_capture.SetLineHandler(nullptr);
        m_capture.Stop();
        m_forwarder.reset();
    }
    // Short retry delays keep reconnection quick after the collector returns. Notices arrive
    // through the callback and are read by Notices(); both sides take m_noticeLock.
    void StartForwarding(std::size_t bound) {
        m_forwarder = std::make_unique<CSyslogForwarder>(
            "127.0.0.1", static_cast<std::uint16_t>(m_port), bound,
            CSyslogForwarder::Backoff{20ms, 300ms}, [this](const std::string& text) {
                std::lock_guard guard(m_noticeLock);
                m_notices.push_back(text);
            });
        // Forwarding waits for a connection before capture starts, so the first lines do not meet
        // a forwarder still connecting.
        ASSERT_TRUE(testkit::WaitFor([&] { return m_forwarder->Connected(); }));
        CSyslogForwarder* f = m_forwarder.get();
        // The program name is looked up while the capture hands over the line, not later.
        m_capture.SetLineHandler([this, f](std::uint32_t pid, const char* text) {
            f->Forward(pid, m_names.Of(pid), text);
        });
        m_capture.Start();
        // Writers are started only after this, so none of their lines come before a reader takes
        // them.
        ASSERT_TRUE(testkit::WaitFor([&] { return m_capture.State() == CaptureState::running; }));
    }
    // Starts a writer; it prints how many lines a reader took, then stays until SIGTERM.
    std::unique_ptr<testkit::ChildProcess> Write(const std::string& program,
                                                 const std::string& prefix, int count) {
        return std::make_unique<testkit::ChildProcess>(
            std::vector<std::string>{m_dir.File(program), prefix, std::to_string(count)});
    }
    // Waits for the writer's first line of output, e.g. "150\n"; a timeout is not checked here, so
    // it shows as a wrong value in the caller's comparison.
    static std::string Handed(testkit::ChildProcess& writer) {
        testkit::WaitFor([&] { return writer.PollOutput().find('\n') != std::string::npos; });
        return writer.PollOutput();
    }
    // At least n: exact texts and order are checked by the callers after this wait.
    bool WaitTexts(pid_t pid, std::size_t n) {
        return testkit::WaitFor([&] { return m_collector->TextsOf(pid).size() >= n; });
    }

    // Returns a copy taken under the lock, so the caller can inspect it while notices keep
    // arriving.
    std::vector<std::string> Notices() {
        std::lock_guard guard(m_noticeLock);
        return m_notices;
    }

    testkit::TempDir m_dir;
    int m_port = 0;
    std::mutex m_noticeLock;
    std::vector<std::string> m_notices;
    std::unique_ptr<Rsyslog> m_collector;
    CDebugCaptureTask m_capture;
    CProgramNames m_names;
    std::unique_ptr<CSyslogForwarder> m_forwarder;
};

TEST_F(ForwardingFixture, TwoWritersArriveWithTheirProgramAndPidInOrder) {
    // Nothing may be dropped with the default bound and 300 lines in all, as checked at the end.
    StartForwarding(CSyslogForwarder::kDefaultBound);
    auto a = Write("writer-a", "称重 a", 150);
    auto b = Write("writer-b", "b", 150);
    EXPECT_EQ(Handed(*a), "150\n");
    EXPECT_EQ(Handed(*b), "150\n");
    ASSERT_TRUE(WaitTexts(a->Pid(), 150));
    ASSERT_TRUE(WaitTexts(b->Pid(), 150));

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Stays true only if every text of both writers carried the marker.
    bool bom = true;
    EXPECT_EQ(m_collector->TextsOf(a->Pid(), &bom), Numbered("称重 a", 1, 150));
    EXPECT_EQ(m_collector->TextsOf(b->Pid(), &bom), Numbered("b", 1, 150));
    EXPECT_TRUE(bom);
    std::map<std::string, std::string> appOf;
    for (const Stored& s : m_collector->Messages()) {
        // The forwarder's own reports would add its procid here; none are expected in this test.
        appOf[s.procid] = s.app;
        EXPECT_EQ(s.host, host);
        EXPECT_EQ(s.facility, "user");
        // Facility user and severity notice are the collector's reading of PRI 13.
        EXPECT_EQ(s.severity, "notice");
    }
    EXPECT_EQ(appOf[std::to_string(a->Pid())], "writer-a");
    EXPECT_EQ(appOf[std::to_string(b->Pid())], "writer-b");
    EXPECT_EQ(m_forwarder->Dropped(), 0u);
}

TEST_F(ForwardingFixture, CollectorAwayDropsAndCountsWithoutHoldingCaptureThenReports) {
    // With 300 lines and room for 20, the oldest 280 are dropped and the newest 20 wait.
    constexpr int kBound = 20;
    StartForwarding(kBound);
    auto before = Write("writer-a", "before", 5);
    ASSERT_TRUE(WaitTexts(before->Pid(), 5));

    m_collector->Stop();
    // Writing starts only after the forwarder has seen the connection go, so every line meets a
    // forwarder without a collector.
    ASSERT_TRUE(testkit::WaitFor([&] { return !m_forwarder->Connected(); }));
    // While the collector is away, a writer hands over all its lines at capture speed: a
    // held capture would cost it up to 10 s per line.
    const auto start = std::chrono::steady_clock::now();
    auto down = Write("writer-b", "down", 300);
    EXPECT_EQ(Handed(*down), "300\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(m_forwarder->Dropped(), 300u - kBound);  // the queue's bound, no more

    // rsyslogd appends to the same out.log, so lines stored before the stop stay in Messages().
    ASSERT_TRUE(m_collector->Start());
    // Back: the report of the oldest lines, dropped to make room, then the newest that waited.
    ASSERT_TRUE(testkit::WaitFor([&] { return m_collector->TextsOf(::getpid()).size() == 1; }));
    auto after = Write("writer-a", "after", 5);
    ASSERT_TRUE(WaitTexts(after->Pid(), 5));
    EXPECT_EQ(m_collector->TextsOf(after->Pid()), Numbered("after", 1, 5));
    // The queued lines waited for the collector; the report stands where lines went missing.
    EXPECT_EQ(m_collector->TextsOf(down->Pid()), Numbered("down", 300 - kBound + 1, 300));
    const std::vector<std::string> reports = m_collector->TextsOf(::getpid());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::to_string(300 - kBound) +
                              " lines dropped: the collector was unreachable or too slow");
    EXPECT_EQ(CheckGaps(m_collector->Messages(), down->Pid(), "down", 300, ::getpid()).fault, "");
    const std::string collector = "syslog collector 127.0.0.1:" + std::to_string(m_port) + " ";
    // The collector is told as reached again once the new connection has held. The first
    // connection may have been lost within a second of being made: its lines then went again
    // (the collector has them twice; they are not counted below).
    EXPECT_TRUE(testkit::WaitFor([&] { return Notices().size() >= 3; }));
    std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 3u);
    const std::string lost = collector + "lost (closed by the collector)";
    EXPECT_TRUE(notices[0] == lost ||
                notices[0] == lost +
                                  ": 5 lines that may not have reached it go again on the "
                                  "next connection")
        << notices[0];
    notices.erase(notices.begin());
    EXPECT_EQ(notices, (std::vector<std::string>{
                           collector + "cannot be reached: its queue of " + std::to_string(kBound) +
                               " lines is full, the oldest lines are dropped from now on (counted)",
                           collector + "reached again"}));
    // Excluding the "before" lines, which may be stored twice: one report, then 20 "down" lines,
    // then 5 "after" lines, 26 in all, so index 20 is the last "down" line and index 21 the first
    // "after" line.
    std::vector<std::string> order;
    for (const Stored& s : m_collector->Messages())
        if (s.procid != std::to_string(before->Pid())) order.push_back(s.procid);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(1 + kBound + 5));
    EXPECT_EQ(order[0], std::to_string(::getpid()));
    EXPECT_EQ(order[kBound], std::to_string(down->Pid()));
    EXPECT_EQ(order[kBound + 1], std::to_string(after->Pid()));
}

TEST_F(ForwardingFixture, SlowCollectorDropsAndCountsWithoutHoldingCaptureThenReports) {
    constexpr int kBound = 20;
    // Each line is the 3990-byte prefix plus " n", about 4 KB, so 5000 lines come to about 20 MB.
    constexpr int kLines = 5000;  // 20 MB: more than the socket buffers on both sides hold
    StartForwarding(kBound);
    const std::string prefix(3990, 'x');
    // A stopped rsyslogd reads nothing while the connection stays open, so the forwarder's queue
    // fills without a disconnect.
    m_collector->Pause();
    const auto start = std::chrono::steady_clock::now();
    auto writer = Write("writer-a", prefix, kLines);
    EXPECT_EQ(Handed(*writer), std::to_string(kLines) + "\n");
    // The 60 s limit shows that the capture was not held while the collector read nothing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    const std::uint64_t dropped = m_forwarder->Dropped();
    EXPECT_GT(dropped, 0u);
    EXPECT_TRUE(m_forwarder->Connected());  // slow is not gone

    m_collector->Resume();
    GapCheck check;
    // Polls until every line is either stored or counted in a stored report, waiting up to 60 s.
    EXPECT_TRUE(testkit::WaitFor(
        [&] {
            check = CheckGaps(m_collector->Messages(), writer->Pid(), prefix, kLines, ::getpid());
            return check.delivered + check.reported == kLines;
        },
        60s))
        << "delivered " << check.delivered << ", reported " << check.reported;
    EXPECT_EQ(check.fault, "");
    // The reports must add up to exactly the forwarder's count, and that count must not have grown
    // while the queue drained.
    EXPECT_EQ(check.reported, dropped);
    EXPECT_EQ(m_forwarder->Dropped(), dropped);
}

TEST_F(ForwardingFixture, FlushHandsOverWhatIsQueuedBeforeStop) {
    // A bound of 5000 holds all 2000 lines, so none may drop; 4242 is only a procid value, not a
    // running process.
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(m_port), 5000);
    for (int i = 1; i <= 2000; ++i) forwarder.Forward(4242, "flush", "line " + std::to_string(i));
    // Flush must hand over the whole queue before Stop, and return true within 30 s.
    EXPECT_TRUE(forwarder.Flush(30s));
    forwarder.Stop();
    EXPECT_EQ(forwarder.Dropped(), 0u);
    ASSERT_TRUE(WaitTexts(4242, 2000));
    EXPECT_EQ(m_collector->TextsOf(4242), Numbered("line", 1, 2000));
}

// Sirelo itself, headless and windowed, run from a copy in the case's folder (its Sirelo.ini
// beside it), forwarding what two writers write.
TEST_F(ForwardingFixture, SireloForwardsWhatItKeeps) {
    // Each case runs its own copy in its own folder, with its own Sirelo.ini next to it.
    const std::string sirelo = testkit::BinPath("Sirelo");
    const std::string live = "127.0.0.1:" + std::to_string(m_port);
    // A free port with no listener: in the second case, lines reach the collector only if --syslog
    // replaces the file's value.
    const std::string dead = "127.0.0.1:" + std::to_string(testkit::FreeLoopbackPort());
    struct Case {
        const char* what;
        std::string ini;  // [Forward] Syslog
        std::vector<std::string> args;
        bool offscreen;
    };
    const Case cases[] = {
        {"headless, collector from Sirelo.ini", live, {"--headless"}, false},
        {"headless, --syslog wins over Sirelo.ini", dead, {"--headless", "--syslog", live}, false},
        {"windowed, collector from Sirelo.ini", live, {}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = m_dir.File("case" + std::to_string(++round)) + "/";
        std::filesystem::create_directories(dir + "run");
        // The runtime folder gets owner-only permissions (0700).
        std::filesystem::permissions(dir + "run", std::filesystem::perms::owner_all);
        std::filesystem::copy_file(sirelo, dir + "Sirelo");
        // "*skip*" filters both the probe lines and the "skip b" writer's lines.
        platform::WriteProfileString(dir + "Sirelo.ini", "Configure", "Exclude", "*skip*");
        platform::WriteProfileString(dir + "Sirelo.ini", "Forward", "Syslog", c.ini);
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir + "run"};
        // The windowed case runs without a display.
        if (c.offscreen) env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<std::string> argv = {dir + "Sirelo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testkit::ChildProcess monitor(argv, env);
        // Capturing once a reader takes lines (the windowed chooser confirms itself after 10 s).
        ASSERT_TRUE(
            testkit::WaitFor([&] { return platform::dbwin::WriteLine(1, "probe skip", 10); }, 30s));
        auto a = Write("writer-a", "kept a" + std::to_string(round), 20);
        auto b = Write("writer-b", "skip b" + std::to_string(round), 5);  // filtered: not forwarded
        auto b2 = Write("writer-b", "kept b" + std::to_string(round), 20);
        EXPECT_EQ(Handed(*a), "20\n");
        EXPECT_EQ(Handed(*b), "5\n");
        EXPECT_EQ(Handed(*b2), "20\n");
        ASSERT_TRUE(WaitTexts(a->Pid(), 20));
        ASSERT_TRUE(WaitTexts(b2->Pid(), 20));
        EXPECT_EQ(m_collector->TextsOf(a->Pid()),
                  Numbered("kept a" + std::to_string(round), 1, 20));
        EXPECT_EQ(m_collector->TextsOf(b2->Pid()),
                  Numbered("kept b" + std::to_string(round), 1, 20));
        // None of the filtered writer's lines may reach the collector.
        EXPECT_TRUE(m_collector->TextsOf(b->Pid()).empty());
        for (const Stored& s : m_collector->Messages()) {
            if (s.procid == std::to_string(a->Pid())) {
                EXPECT_EQ(s.app, "writer-a");
            } else if (s.procid == std::to_string(b2->Pid())) {
                EXPECT_EQ(s.app, "writer-b");
            }
        }
        monitor.Signal(SIGTERM);
        // Sirelo must end with status 0 after SIGTERM.
        EXPECT_EQ(monitor.Wait(), 0);
    }
}

// A writer that ends at once (dbgout --run -- /bin/echo) still arrives under its own name:
// the name is taken while the line is handed over, not looked up after the writer has gone.
TEST_F(ForwardingFixture, ShortLivedWritersKeepTheirNameAtTheCollector) {
    const std::string dir = m_dir.File("short") + "/";
    std::filesystem::create_directories(dir + "run");
    std::filesystem::permissions(dir + "run", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(testkit::BinPath("Sirelo"), dir + "Sirelo");
    testkit::ChildProcess monitor(
        {dir + "Sirelo", "--headless", "--syslog", "127.0.0.1:" + std::to_string(m_port)},
        {"XDG_RUNTIME_DIR=" + dir + "run"});
    // Forwarding is set on the command line only; the probe's success shows that capture is
    // running.
    ASSERT_TRUE(testkit::WaitFor([&] { return platform::dbwin::WriteLine(1, "probe", 5); }, 30s));
    constexpr int kRuns = 10;
    for (int i = 0; i < kRuns; ++i) {
        // dbgout runs echo as a child, so each line comes from a process that ends right away.
        const auto r = testkit::RunProgram(
            {testkit::BinPath("dbgout"), "--run", "--", "/bin/echo", "short " + std::to_string(i)});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::map<std::string, std::string> appOf;  // text -> APP-NAME
    ASSERT_TRUE(testkit::WaitFor([&] {
        appOf.clear();
        for (const Stored& s : m_collector->Messages()) {
            // The stored texts are keyed without the marker; a duplicate text would simply
            // overwrite its entry.
            const std::string text = s.msg.rfind(kBom, 0) == 0 ? s.msg.substr(kBom.size()) : s.msg;
            if (text.rfind("short ", 0) == 0) appOf[text] = s.app;
        }
        return appOf.size() == static_cast<std::size_t>(kRuns);
    }));
    // Every one of the 10 lines must carry the program name echo.
    for (const auto& [text, app] : appOf) EXPECT_EQ(app, "echo") << text;
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Wait(), 0);
}

TEST(SyslogForwarder, StopEndsAWaitForAnUnreachableCollector) {
    // Nothing listens on the port: the sender keeps retrying until Stop.
    const int port = testkit::FreeLoopbackPort();
    std::mutex lock;
    std::vector<std::string> notices;
    // With room for 4 lines, 10 lines leave 6 dropped; the 10 s retry delay makes a quick Stop
    // below a test of interrupting that wait.
    CSyslogForwarder forwarder("127.0.0.1", static_cast<std::uint16_t>(port), 4,
                               CSyslogForwarder::Backoff{10s, 10s}, [&](const std::string& text) {
                                   std::lock_guard guard(lock);
                                   notices.push_back(text);
                               });
    for (int i = 0; i < 10; ++i) forwarder.Forward(1, "x", "line");
    EXPECT_EQ(forwarder.Dropped(), 6u);
    EXPECT_TRUE(testkit::WaitFor([&] {
        std::lock_guard guard(lock);
        return notices.size() == 2;
    }));
    {
        std::lock_guard guard(lock);
        const std::string collector = "syslog collector 127.0.0.1:" + std::to_string(port) + " ";
        // Sorted because the two notices may arrive in either order.
        std::sort(notices.begin(), notices.end());
        EXPECT_EQ(notices, (std::vector<std::string>{
                               collector + "cannot be reached: its queue of 4 lines is full, "
                                           "the oldest lines are dropped from now on (counted)",
                               collector + "unreachable: Connection refused"}));
    }
    const auto start = std::chrono::steady_clock::now();
    forwarder.Stop();
    // Stop must end within 5 s even though the next retry is 10 s away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    forwarder.Forward(1, "x", "after stop");
    // A line forwarded after Stop is not added to the dropped count.
    EXPECT_EQ(forwarder.Dropped(), 6u);
}

}  // namespace
