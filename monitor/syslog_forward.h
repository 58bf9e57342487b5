#pragma once
// Forwarding of kept lines to a syslog collector: RFC 5424 messages over TCP with
// octet-counting framing (RFC 6587), facility user, severity notice.
//
// CSyslogForwarder owns one sender thread and a bounded queue. Forward never blocks on the
// network: it copies the line into the queue; when the queue already holds `bound` lines (the
// collector is down or slower than the writers), the oldest queued line makes room and is
// counted. The sender connects, writes what is queued, and on any failure closes the connection
// and retries with a growing pause (back-off). Lines that were queued when the connection failed
// wait for the next one. Lines handed to the kernel are kept until the collector's system has
// acknowledged them; those it had not acknowledged when the connection broke go again, first,
// on the next one, and so does every line sent on a connection that broke before it held for
// the back-off's steady time (a collector that is restarting completes connections it never
// reads). A collector whose acknowledgement was lost on the way, or that read lines of a
// connection that then did not hold, gets them twice; a line acknowledged by its system and
// never read by the collector on a connection that held is lost, which TCP cannot tell. Where lines
// were dropped, the stream carries one message of the forwarder's own that gives their number, in
// the place of the gap, once the collector takes lines again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "monitor/line_sink.h"
#include "monitor/syslog_message.h"
#include "platform/bounded_queue.h"

// Pauses between connection attempts: first, doubled after each failure up to most. A
// connection that the collector ends sooner than steady after it was made (a collector that
// accepts and closes at once, or is restarting) counts as a failed attempt: the next one waits
// its pause. After a loss, the collector is told as reached again only once a connection has
// held for steady.
struct SyslogBackoff {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds most{10000};
    std::chrono::milliseconds steady{1000};
};

class CSyslogForwarder {
public:
    static constexpr std::size_t kDefaultBound = 10000;

    using Backoff = SyslogBackoff;

    // Lines taken from the queue for one round of writing.
    static constexpr std::size_t kMaxBatch = 256;

    // Starts the sender thread, which connects to host:port (TCP). bound is the most lines
    // that wait in the queue (at least 1); the batch being written (at most kMaxBatch lines)
    // is held apart from it. Throws std::system_error when the wake-up descriptor cannot be
    // made.
    // Told, on the sender thread, when the collector cannot be reached or the connection is
    // lost (once, with the reason), when it is reached again, and when the queue is full and
    // lines start being dropped (once per run of drops: the run ends when the sender has
    // caught up with the writers). The text names the collector. Never called on the thread
    // that forwards.
    using Notice = std::function<void(const std::string& text)>;

    CSyslogForwarder(std::string host, std::uint16_t port, std::size_t bound = kDefaultBound,
                     Backoff backoff = Backoff(), Notice notice = {});
    // Stop().
    ~CSyslogForwarder();
    CSyslogForwarder(const CSyslogForwarder&) = delete;
    CSyslogForwarder& operator=(const CSyslogForwarder&) = delete;

    // Any thread; never blocks on the network (a short lock on the queue). The text is copied;
    // appName is the writer's program name ("-" or empty when unknown). Ignored after Stop.
    void Forward(std::uint32_t pid, std::string_view appName, std::string_view text);
    // The same with the line's capture time (the record's TIMESTAMP).
    void Forward(std::chrono::system_clock::time_point time, std::uint32_t pid,
                 std::string_view appName, std::string_view text);

    // Lines dropped since construction because the queue was full.
    std::uint64_t Dropped() const { return m_queue.Counters().dropped; }
    // Messages (lines and reports of dropped lines) handed to the kernel for the collector; a
    // message sent again after a broken connection counts again.
    std::uint64_t Sent() const { return m_sent.load(); }
    // True while a connection to the collector is open.
    bool Connected() const { return m_connected.load(); }

    // Ends the sender thread and joins it: a write in progress is abandoned, queued lines are
    // discarded and counted in a notice (with the lines sent that may not have reached the
    // collector); a host name lookup in progress is waited for. Idempotent; any thread but the
    // sender.
    void Stop();

    // Waits at most limit until every line forwarded so far is handed to the kernel for the
    // collector (or counted as dropped); true when that happened. For an orderly end: no new
    // lines should arrive meanwhile. Any thread but the sender.
    bool Flush(std::chrono::milliseconds limit);

private:
    struct Entry {
        std::chrono::system_clock::time_point time;
        std::uint32_t pid = 0;
        std::uint64_t gap = 0;  // not 0: a report of this many dropped lines, no text
        std::string appName;
        std::string text;
    };
    // A collector that does not keep up loses the oldest waiting lines, never the capture's
    // time.
    using Queue = platform::BoundedQueue<Entry, platform::FullPolicy::dropOldest>;

    void Run();
    // Connected: moves the next lines into the empty batch, behind a report of the lines
    // dropped since the last one. Either way notes whether lines are left unsent.
    void TakeBatch(std::deque<Entry>& batch, bool connected);
    int Connect(std::string& why);  // a connected socket, or -1 and why
    void Notify(const std::string& text) const;
    void TellDrops();  // the drop notice Forward asked for, on the sender thread
    enum class WaitEnd { events, orLines };
    // Waits for events on fd (-1: none, a pause) for at most timeoutMs (-1: no limit); true
    // when they came, false on Stop, at the time-out, or with orLines when lines arrived.
    bool WaitUntil(int fd, short events, int timeoutMs, WaitEnd end);
    bool PeerClosed(int fd);
    bool SendBatch(int fd, std::deque<Entry>& batch);  // false when the connection failed
    // Lets go of the lines the collector's system has acknowledged on fd.
    void ForgetAcknowledged(int fd);
    // The connection on fd broke: the lines that may not have reached the collector (those
    // not acknowledged; on trial, all of them) go back to the front of batch. Their number.
    std::size_t TakeBackUnsure(int fd, std::deque<Entry>& batch);
    std::string FrameOf(const Entry& e) const;
    void Wake();

    const std::string m_host;
    const std::uint16_t m_port;
    const std::size_t m_bound;
    const Backoff m_backoff;
    const Notice m_notice;
    std::string m_hostName;  // this machine, for HOSTNAME
    std::string m_ownName;   // this program, for the reports of dropped lines

    Queue m_queue;
    std::mutex m_lock;                  // guards m_unsent, m_reported; taken before the queue's
    std::condition_variable m_drained;  // the queue and the batch became empty
    bool m_unsent = false;              // the sender holds lines it has not written yet
    std::uint64_t m_reported = 0;       // dropped lines covered by reports in the stream
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_dropRun{false};     // lines are being dropped; told once per run
    std::atomic<bool> m_dropToTell{false};  // the run's notice is still to be given

    // The sender's: messages handed to the kernel on the current connection and not yet known
    // to be acknowledged, each with where it ends in the connection's byte stream. While the
    // connection is on trial (it has not held for steady yet) acknowledged ones are kept too (a
    // collector that is restarting completes connections that it never reads), and no more
    // than bound lines are sent.
    struct Unacknowledged {
        Entry entry;
        std::uint64_t end = 0;
    };
    std::deque<Unacknowledged> m_unacknowledged;
    std::uint64_t m_streamBytes = 0;  // handed to the kernel on the current connection
    bool m_onTrial = false;
    std::size_t m_leftInBatch = 0;  // at the sender's end: taken, never sent
    std::size_t m_leftUnsure = 0;   // at the sender's end: sent, not known to be acknowledged
    std::string m_breakReason;      // why the current connection broke, for the notice

    int m_wakeFd = -1;  // eventfd: a line arrived, a notice is due, or Stop was called
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<bool> m_connected{false};
    std::thread m_thread;
};

// The monitor's forwarding: a line router sink with one forwarder for the collector named in
// the settings (section "Forward", key "Syslog") or on the command line. OnLine runs on the
// routing (capture) thread, which also looks up each writer's program name; it never blocks on
// the network. Lives while it is registered with the router.
class CSyslogSink : public ILineSink {
public:
    // address "host:port". Empty: no forwarding (nullptr, error untouched). Malformed: nullptr
    // and error says why.
    static std::unique_ptr<CSyslogSink> Create(const std::string& address, std::string& error,
                                               CSyslogForwarder::Notice notice = {});

    CSyslogSink(std::string host, std::uint16_t port, CSyslogForwarder::Notice notice = {});

    void OnLine(std::uint32_t pid, std::string_view text) override {
        m_forwarder.Forward(pid, m_names.Of(pid), text);
    }
    void OnStampedLine(const LineStamp& stamp, std::string_view text) override {
        if (stamp.name[0] == '\0') {
            m_forwarder.Forward(StampTime(stamp), stamp.pid, m_names.Of(stamp.pid), text);
        } else {
            m_forwarder.Forward(StampTime(stamp), stamp.pid, stamp.Name(), text);
        }
    }
    CSyslogForwarder& Forwarder() { return m_forwarder; }

private:
    CProgramNames m_names;
    CSyslogForwarder m_forwarder;
};
