/*
 * Serves writers in turn across processes with a ticket lock in the shared TurnLayout. Take draws
 * a ticket from next, records (ticket << 32 | pid) in the ticket's slot, and waits until serving
 * reaches it, sleeping on that slot's futex bell. Advance moves serving by compare-exchange, so
 * only an advance from the current value counts. It then rings the next ticket's bell, waking
 * sleepers when any are counted. If serving stays still for kTurnPollMs, a waiter skips a ticket
 * whose holder gave up, died or never recorded itself.
 */
#include "platform/dbwin_turn.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform::dbwin::detail {

namespace {

std::atomic_ref<std::uint32_t> Word(std::uint32_t& w) {
    return std::atomic_ref<std::uint32_t>(w);
}
std::atomic_ref<std::uint64_t> Slot(TurnLayout* t, std::uint32_t ticket) {
    // Tickets kTurnSlots apart share a slot, which is why each holder word also carries its
    // ticket.
    return std::atomic_ref<std::uint64_t>(t->holders[ticket % kTurnSlots]);
}
std::uint32_t* Bell(TurnLayout* t, std::uint32_t ticket) {
    return &t->bells[ticket % kTurnSlots];
}

// Ticket 7 and pid 4321 give 0x00000007000010E1.
std::uint64_t Holder(std::uint32_t ticket, std::uint32_t pid) {
    return static_cast<std::uint64_t>(ticket) << 32 | pid;
}

// Sleeps while *word == expected, at most ms milliseconds (shared, not process-private).
void FutexWait(std::uint32_t* word, std::uint32_t expected, int ms) {
    // 1500 ms becomes {1 s, 500000000 ns}, a relative timeout. The return value is ignored; the
    // caller checks serving again.
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void FutexWake(std::uint32_t* word) {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Ticket a is later than ticket b (tickets wrap).
bool Later(std::uint32_t a, std::uint32_t b) {
    // The signed difference handles wrap: a = 1, b = 0xFFFFFFFF gives 2, so a is later.
    return static_cast<std::int32_t>(a - b) > 0;
}

}  // namespace

bool ProcessGone(std::uint32_t pid) {
    // A pid of 0 or one beyond pid_t's range counts as gone. Any kill result other than ESRCH,
    // such as EPERM, means the process exists.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A killed process whose parent has not reaped it yet still answers kill().
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    // Only ENOENT counts as gone; other open failures count the process as present.
    if (fd < 0) return errno == ENOENT;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* paren = std::strrchr(buf, ')');  // the name may hold anything but ends here
    // The state field follows the last ')', so a name like "a) b" cannot mislead the check. Z
    // (zombie) and X (dead) count as gone.
    return paren && (paren[1] == ' ') && (paren[2] == 'Z' || paren[2] == 'X');
}

std::uint32_t WriterTurn::NewTicket() {
    // fetch_add returns the old value, so each call gets a distinct ticket; next wraps at 2^32.
    const std::uint32_t ticket = Word(m_turn->next).fetch_add(1);
    Slot(m_turn, ticket).store(Holder(ticket, static_cast<std::uint32_t>(::getpid())));
    return ticket;
}

void WriterTurn::Advance(std::uint32_t from) {
    // A stale from fails the exchange, so a writer leaving and a mender skipping the same ticket
    // advance serving only once.
    if (!Word(m_turn->serving).compare_exchange_strong(from, from + 1)) return;
    // After `serving` moved: a sleeper that read the bell before this sees the new count,
    // one that reads it after sees the new `serving`.
    Word(*Bell(m_turn, from + 1)).fetch_add(1);
    if (Word(m_turn->waiters).load() > 0) FutexWake(Bell(m_turn, from + 1));
}

void WriterTurn::MendStalled(std::uint32_t s, Clock::time_point unrecordedSince) {
    const std::uint64_t holder = Slot(m_turn, s).load();
    const auto pid = static_cast<std::uint32_t>(holder);
    // The slot counts as recorded only when its upper half holds this ticket. Otherwise time since
    // serving last moved decides, after kTurnUnrecordedMs.
    const bool recorded = static_cast<std::uint32_t>(holder >> 32) == s && pid != 0;
    if (recorded ? pid == kTurnGivenUp || ProcessGone(pid)
                 : Clock::now() - unrecordedSince >= std::chrono::milliseconds(kTurnUnrecordedMs))
        Advance(s);
}

bool WriterTurn::Take(Clock::time_point deadline) {
    if (!m_turn) return true;
    m_ticket = NewTicket();
    std::uint32_t lastSeen = m_ticket;
    auto lastSeenSince = Clock::now();
    for (;;) {
        const std::uint32_t s = Word(m_turn->serving).load();
        if (s == m_ticket) return true;
        // Someone advanced past this ticket, so a new ticket is drawn. The old slot is left as it
        // is.
        if (Later(s, m_ticket)) {  // passed over while this writer looked unrecorded
            m_ticket = NewTicket();
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            std::uint64_t mine = Holder(m_ticket, static_cast<std::uint32_t>(::getpid()));
            // The slot is marked given up only if it still holds this process, so other waiters
            // can skip it. The Advance succeeds only if serving had reached this ticket meanwhile.
            Slot(m_turn, m_ticket).compare_exchange_strong(mine, Holder(m_ticket, kTurnGivenUp));
            Advance(m_ticket);  // in case it has come meanwhile
            return false;
        }
        if (s != lastSeen) {
            lastSeen = s;
            lastSeenSince = now;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // E.g. 0.4 ms left truncates to 0 and is raised to 1, so each sleep lasts 1 to kTurnPollMs
        // ms.
        const int ms = static_cast<int>(std::clamp<long>(left.count(), 1, kTurnPollMs));
        // Waiters are counted before the bell is read, and serving is checked after. An Advance in
        // between changes the bell, so FutexWait returns at once instead of missing the wake.
        Word(m_turn->waiters).fetch_add(1);
        const std::uint32_t rung = Word(*Bell(m_turn, m_ticket)).load();
        if (Word(m_turn->serving).load() == s) FutexWait(Bell(m_turn, m_ticket), rung, ms);
        Word(m_turn->waiters).fetch_sub(1);
        // Mending starts only once serving has stood still for at least kTurnPollMs.
        if (Word(m_turn->serving).load() == s &&
            Clock::now() - lastSeenSince >= std::chrono::milliseconds(kTurnPollMs))
            MendStalled(s, lastSeenSince);
    }
}

void WriterTurn::Leave() {
    // With no shared turn, Take returned true without a ticket, so there is nothing to pass on.
    if (m_turn) Advance(m_ticket);
}

}  // namespace platform::dbwin::detail
