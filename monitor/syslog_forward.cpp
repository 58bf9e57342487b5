#include "monitor/syslog_forward.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

CSyslogForwarder::CSyslogForwarder(std::string host, std::uint16_t port, std::size_t bound,
                                   Backoff backoff, Notice notice)
    : m_host(std::move(host)),
      m_port(port),
      m_bound(bound > 0 ? bound : 1),
      m_backoff(backoff),
      m_notice(std::move(notice)),
      m_queue(m_bound) {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) m_hostName = name;
    m_ownName = syslog5424::ProgramName(static_cast<std::uint32_t>(::getpid()));
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    m_queue.SetWake([this](Queue::Wake) { Wake(); });
    m_thread = std::thread([this] { Run(); });
}

CSyslogForwarder::~CSyslogForwarder() {
    Stop();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CSyslogForwarder::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CSyslogForwarder::Forward(std::uint32_t pid, std::string_view appName, std::string_view text) {
    Forward(std::chrono::system_clock::now(), pid, appName, text);
}

void CSyslogForwarder::Forward(std::chrono::system_clock::time_point now, std::uint32_t pid,
                               std::string_view appName, std::string_view text) {
    if (m_stopping.load()) return;
    const Queue::Pushed pushed =
        m_queue.Push(Entry{now, pid, 0, std::string(appName), std::string(text)});
    if (pushed == Queue::Pushed::droppedOldest && !m_dropRun.exchange(true)) {
        // The notice is given by the sender: whoever forwards may hold locks of its own.
        m_dropToTell.store(true);
        Wake();
    }
}

bool CSyslogForwarder::Flush(std::chrono::milliseconds limit) {
    std::unique_lock guard(m_lock);
    return m_drained.wait_for(guard, limit, [&] {
        return m_stopping.load() ||
               (m_queue.Size() == 0 && !m_unsent && m_queue.Counters().dropped == m_reported);
    }) && !m_stopping.load();
}

void CSyslogForwarder::Stop() {
    {
        std::lock_guard guard(m_lock);
        m_stopping.store(true);
    }
    m_queue.Close();
    m_drained.notify_all();
    Wake();
    if (!m_thread.joinable()) return;
    m_thread.join();
    // Nothing is kept beyond the end: say what the collector did not get.
    const std::size_t left = m_queue.Size() + m_leftInBatch;
    if (left > 0 || m_leftUnsure > 0) {
        std::string text = "ended: " + std::to_string(left) + " lines were not forwarded";
        if (m_leftUnsure > 0)
            text += ", " + std::to_string(m_leftUnsure) + " more may not have reached it";
        Notify(text);
    }
}

void CSyslogForwarder::TellDrops() {
    if (!m_dropToTell.exchange(false)) return;
    Notify(std::string(m_connected.load() ? "is not reading" : "cannot be reached") +
           ": its queue of " + std::to_string(m_bound) +
           " lines is full, the oldest lines are dropped from now on (counted)");
}

void CSyslogForwarder::TakeBatch(std::deque<Entry>& batch, bool connected) {
    std::lock_guard guard(m_lock);
    if (!connected) {
        // Lines wait in the queue, within its bound, until a connection can take them.
        m_unsent = !batch.empty();
        return;
    }
    std::vector<Entry> taken;
    platform::QueueCounters atTake;
    m_queue.TakeAll(taken, kMaxBatch, atTake);
    // The lines dropped before this take were older than every line taken now: the report
    // stands before them.
    if (atTake.dropped > m_reported) {
        batch.push_back(Entry{std::chrono::system_clock::now(),
                              static_cast<std::uint32_t>(::getpid()),
                              atTake.dropped - m_reported,
                              {},
                              {}});
        m_reported = atTake.dropped;
    } else if (m_queue.Size() == 0) {
        // Caught up with the writers: the next drop starts a new run, told again.
        m_dropRun.store(false);
    }
    for (Entry& e : taken) batch.push_back(std::move(e));
    m_unsent = !batch.empty();
    if (!m_unsent && m_queue.Size() == 0 && m_queue.Counters().dropped == m_reported)
        m_drained.notify_all();
}

std::string CSyslogForwarder::FrameOf(const Entry& e) const {
    if (e.gap == 0) return syslog5424::Frame(e.time, m_hostName, e.appName, e.pid, e.text);
    const std::string text =
        std::to_string(e.gap) + " lines dropped: the collector was unreachable or too slow";
    return syslog5424::Frame(e.time, m_hostName, m_ownName, e.pid, text);
}

bool CSyslogForwarder::WaitUntil(int fd, short events, int timeoutMs, WaitEnd end) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &count, sizeof count);
            TellDrops();
        }
        if (m_stopping.load()) return false;
        if (end == WaitEnd::orLines && (fds[0].revents & POLLIN) && m_queue.Size() > 0)
            return false;
        if (fd >= 0 && fds[1].revents != 0) return true;
    }
}

int CSyslogForwarder::Connect(std::string& why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup =
        ::getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found);
    if (lookup != 0) {
        why = ::gai_strerror(lookup);
        return -1;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    why = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
        int error = errno;
        if (error == EINPROGRESS) {
            error = ETIMEDOUT;
            if (WaitUntil(fd, POLLOUT, 5000, WaitEnd::events)) {
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
                if (error == 0) {
                    const int on = 1;
                    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
                    return fd;
                }
            }
        }
        why = std::strerror(error);
        ::close(fd);
    }
    return -1;
}

void CSyslogForwarder::Notify(const std::string& text) const {
    if (m_notice)
        m_notice("syslog collector " + m_host + ":" + std::to_string(m_port) + " " + text);
}

bool CSyslogForwarder::SendBatch(int fd, std::deque<Entry>& batch) {
    std::string buffer;
    std::vector<std::size_t> ends;  // where each framed message ends in buffer
    // On trial, no more lines go out than are kept for sending again.
    const auto room = [&] {
        if (!m_onTrial) return batch.size();
        return m_unacknowledged.size() < m_bound ? m_bound - m_unacknowledged.size() : 0;
    };
    while (!batch.empty() && room() > 0) {
        // Messages go out in chunks of about 64 KiB, one system call per chunk.
        buffer.clear();
        ends.clear();
        const std::size_t most = std::min(batch.size(), room());
        for (std::size_t k = 0; k < most && buffer.size() < 65536; ++k) {
            buffer += FrameOf(batch[k]);
            ends.push_back(buffer.size());
        }
        std::size_t done = 0;
        bool ok = true;
        while (ok && done < buffer.size()) {
            const ssize_t n = ::send(fd, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A slow collector: wait for room; lines meanwhile wait in the queue.
                if (!WaitUntil(fd, POLLOUT, -1, WaitEnd::events)) ok = false;  // Stop
            } else {
                m_breakReason = std::strerror(n < 0 ? errno : EPIPE);
                ok = false;
            }
        }
        // Messages sent whole wait for the collector's acknowledgement; a message cut off goes
        // again whole on the next connection (the collector drops the incomplete frame with
        // the old one).
        std::size_t whole = 0;
        for (; whole < ends.size() && ends[whole] <= done; ++whole)
            m_unacknowledged.push_back({std::move(batch[whole]), m_streamBytes + ends[whole]});
        batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(whole));
        m_streamBytes += done;
        m_sent.fetch_add(whole);
        if (!ok) return false;
        ForgetAcknowledged(fd);
    }
    return true;
}

namespace {

// Bytes handed to the kernel on fd that its peer has not acknowledged (sent or not); -1 when
// the kernel cannot tell.
long long UnacknowledgedBytes(int fd) {
    int pending = 0;
    if (::ioctl(fd, SIOCOUTQ, &pending) != 0 || pending < 0) return -1;
    return pending;
}

}  // namespace

void CSyslogForwarder::ForgetAcknowledged(int fd) {
    if (m_onTrial) return;  // acknowledged lines are kept too
    const long long pending = UnacknowledgedBytes(fd);
    if (pending < 0) return;
    const std::uint64_t acknowledged =
        m_streamBytes - std::min<std::uint64_t>(m_streamBytes, static_cast<std::uint64_t>(pending));
    while (!m_unacknowledged.empty() && m_unacknowledged.front().end <= acknowledged)
        m_unacknowledged.pop_front();
}

std::size_t CSyslogForwarder::TakeBackUnsure(int fd, std::deque<Entry>& batch) {
    // The byte counts stay with the socket after a reset; when the kernel cannot tell, every
    // kept line goes again.
    ForgetAcknowledged(fd);
    const std::size_t n = m_unacknowledged.size();
    for (auto it = m_unacknowledged.rbegin(); it != m_unacknowledged.rend(); ++it)
        batch.push_front(std::move(it->entry));
    m_unacknowledged.clear();
    m_streamBytes = 0;
    if (n > 0) {
        std::lock_guard guard(m_lock);
        m_unsent = true;
    }
    return n;
}

bool CSyslogForwarder::PeerClosed(int fd) {
    // A collector sends nothing: a readable socket means it closed or reset the connection.
    pollfd probe{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&probe, 1, 0) <= 0) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
        m_breakReason = std::strerror(error);
        return true;
    }
    m_breakReason = "closed by the collector";
    if (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char sink[256];
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        m_breakReason = std::strerror(errno);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void CSyslogForwarder::Run() {
    using Clock = std::chrono::steady_clock;
    ::pthread_setname_np(::pthread_self(), "sirelo-forward");  // as ps -L and top -H show it
    std::deque<Entry> batch;  // taken from the queue, not yet written
    auto pause = m_backoff.first;
    int fd = -1;
    bool away = false;  // the collector's absence was told
    Clock::time_point connectedAt{};
    // Until steady, the time the current connection still has to hold (0: it has held).
    const auto holdLeft = [&] {
        const auto left = m_backoff.steady - (Clock::now() - connectedAt);
        return std::max<std::int64_t>(0,
                                      std::chrono::ceil<std::chrono::milliseconds>(left).count());
    };
    for (;;) {
        if (m_stopping.load()) break;
        TellDrops();
        if (batch.empty()) TakeBatch(batch, fd >= 0);
        if (fd < 0) {
            std::string why;
            fd = Connect(why);
            if (fd < 0) {
                if (!away) Notify("unreachable: " + why);
                away = true;
                WaitUntil(-1, 0, static_cast<int>(pause.count()), WaitEnd::events);
                pause = std::min(pause * 2, m_backoff.most);
            } else {
                // A connection is on trial until it has held: a collector that is restarting
                // can still complete connections that it never reads.
                connectedAt = Clock::now();
                m_onTrial = true;
                m_connected.store(true);
            }
            continue;  // lines may have come meanwhile
        }
        if (m_onTrial && holdLeft() == 0) {
            m_onTrial = false;
            pause = m_backoff.first;
            if (away) Notify("reached again");
            away = false;
            ForgetAcknowledged(fd);
        }
        if (!PeerClosed(fd)) {
            if (batch.empty()) {
                // Idle: wait for lines (the queue was empty at the swap above, so the next line
                // wakes this wait), or notice the collector going away; a connection on trial
                // is looked at again once it has held.
                const int limit = m_onTrial ? static_cast<int>(holdLeft()) : -1;
                WaitUntil(fd, POLLIN | POLLRDHUP, limit, WaitEnd::orLines);
                continue;
            }
            if (m_onTrial && m_unacknowledged.size() >= m_bound) {
                // As many lines went out on trial as are kept for sending again: the rest
                // wait (in the queue, within its bound) until the connection has held.
                WaitUntil(fd, POLLIN | POLLRDHUP, static_cast<int>(holdLeft()), WaitEnd::events);
                continue;
            }
            if (SendBatch(fd, batch)) continue;
        }
        if (m_stopping.load()) break;  // what it holds is counted below
        // Broken. Of a connection that held, the lines its collector had not acknowledged go
        // again; of one on trial, every line sent on it.
        m_onTrial = m_onTrial && holdLeft() > 0;
        const bool held = !m_onTrial;
        const std::size_t again = TakeBackUnsure(fd, batch);
        m_onTrial = false;
        ::close(fd);
        fd = -1;
        m_connected.store(false);
        if (m_stopping.load()) break;
        if (!away) {
            std::string text = "lost (" + m_breakReason + ")";
            if (again > 0)
                text += ": " + std::to_string(again) +
                        " lines that may not have reached it go again on the next connection";
            Notify(text);
        }
        away = true;
        if (held) {
            pause = m_backoff.first;
        } else {
            // Ended before it held: wait before the next attempt, as after a refused one.
            WaitUntil(-1, 0, static_cast<int>(pause.count()), WaitEnd::events);
            pause = std::min(pause * 2, m_backoff.most);
        }
    }
    m_leftInBatch = batch.size();
    if (fd >= 0) {
        // The kernel goes on sending what it holds after the close; whether that arrives is
        // not known.
        ForgetAcknowledged(fd);
        m_leftUnsure = m_unacknowledged.size();
        ::close(fd);
    } else {
        m_leftUnsure = 0;
    }
    m_unacknowledged.clear();
    m_connected.store(false);
}

std::unique_ptr<CSyslogSink> CSyslogSink::Create(const std::string& address, std::string& error,
                                                 CSyslogForwarder::Notice notice) {
    std::string host;
    std::uint16_t port = 0;
    if (address.empty()) return nullptr;
    if (!syslog5424::ParseAddress(address, host, port)) {
        error = "syslog collector \"" + address + "\" is not host:port";
        return nullptr;
    }
    return std::make_unique<CSyslogSink>(std::move(host), port, std::move(notice));
}

CSyslogSink::CSyslogSink(std::string host, std::uint16_t port, CSyslogForwarder::Notice notice)
    : m_forwarder(std::move(host), port, CSyslogForwarder::kDefaultBound, SyslogBackoff(),
                  std::move(notice)) {}
