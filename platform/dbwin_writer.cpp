// Writer side of the debug channel.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/dbwin.h"
#include "platform/dbwin_objects.h"
#include "platform/dbwin_sem.h"
#include "platform/dbwin_turn.h"
#include "platform/utf.h"

namespace platform::dbwin {

namespace detail {

bool TimedWait(sem_t* s, int ms) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (::sem_clockwait(s, CLOCK_MONOTONIC, &ts) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool ReaderPresent(int presenceFd) {
    // An exclusive try succeeds only when no reader holds its shared lock. A shared lock of
    // our own (a reader in this process) is converted by flock, so use a fresh descriptor.
    int fd = ::open(("/proc/self/fd/" + std::to_string(presenceFd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool present = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // drops the probe lock if we got it
    return present;
}

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// Job-control stops put off while a line is on its way (DeferStopsWhileWriting). A writer
// stopped with the writers' turn or mutex in hand would hold up every other writer's lines
// until it is continued, each of them for its whole 10 s.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
std::atomic<int> g_linesUnderWay{0};  // threads of this process between the start and end of a line
std::atomic<int> g_stopPutOff{0};     // the stop signal that came meanwhile, or 0
static_assert(std::atomic<int>::is_always_lock_free);  // used by the signal handler

// The default action of sig (the process stops; on SIGCONT it goes on from here), then our
// handler again. Async-signal-safe.
void StopNow(int sig) {
    struct sigaction dfl {
    }, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::raise(sig);                                    // pending: sig is blocked in its handler
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // delivered here
    ::sigaction(sig, &ours, nullptr);
}

void OnStopSignal(int sig) {
    const int saved = errno;
    // Said first, then looked: a line that ends meanwhile sees it (~StopsPutOff).
    g_stopPutOff.store(sig);
    if (g_linesUnderWay.load() == 0 && g_stopPutOff.exchange(0) != 0) StopNow(sig);
    errno = saved;
}

// For the time of one line (or one wait for the reader): a stop that comes meanwhile is
// carried out at its end, once no other thread of the process is in a line either.
class StopsPutOff {
public:
    StopsPutOff() { g_linesUnderWay.fetch_add(1); }
    ~StopsPutOff() {
        if (g_linesUnderWay.fetch_sub(1) != 1) return;
        if (g_stopPutOff.load() == 0) return;
        if (const int sig = g_stopPutOff.exchange(0); sig != 0) ::raise(sig);
    }
    StopsPutOff(const StopsPutOff&) = delete;
    StopsPutOff& operator=(const StopsPutOff&) = delete;
};

std::atomic<std::int64_t> g_writerSpinUs{0};

// Takes the exclusive flock on fd before deadline. flock has no timed form, so a refused try
// is repeated after a pause that grows from 50 us to 2 ms: a line holds the mutex for
// microseconds when a reader is there, and a waiting writer is given up on at the deadline.
bool LockUntil(int fd, Clock::time_point deadline) {
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

// One line at a time from this process, waited for no longer than the line's deadline. A
// flag under a mutex rather than a timed mutex: the sanitizers follow condition waits.
class WriterGate {
public:
    bool EnterBefore(Clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        if (!m_free.wait_until(lock, deadline, [this] { return !m_busy; })) return false;
        m_busy = true;
        return true;
    }
    void Leave() {
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_busy = false;
};

// The objects as one writer process holds them. They are opened on first use and opened
// again when a reader has removed and re-created them (the presence file changed).
class WriterChannel {
public:
    ~WriterChannel() { Reset(); }

    Written Write(std::uint32_t pid, const char* text, std::size_t length);
    bool WaitTaken(Clock::time_point deadline);

private:
    bool WaitBufferReady(Clock::time_point deadline, bool spin);
    bool Ensure();
    void Reset();

    Written WriteHeld(std::uint32_t pid, const char* text, std::size_t length,
                      Clock::time_point deadline);

    WriterGate m_gate;
    int m_presenceFd = -1;
    ino_t m_presenceIno = 0;
    int m_mutexFd = -1;
    unsigned char* m_buffer = nullptr;
    sem_t* m_bufferReady = SEM_FAILED;
    sem_t* m_dataReady = SEM_FAILED;
    TurnLayout* m_turnMap = nullptr;  // nullptr: a reader without the turn object
    detail::WriterTurn m_turn;
    bool m_handedOver = false;  // a line went to a reader since the last WaitTaken
};

void WriterChannel::Reset() {
    if (m_buffer) ::munmap(m_buffer, kBufferSize);
    m_buffer = nullptr;
    if (m_turnMap) ::munmap(m_turnMap, sizeof(TurnLayout));
    m_turnMap = nullptr;
    m_turn = detail::WriterTurn();
    if (m_bufferReady != SEM_FAILED) ::sem_close(m_bufferReady);
    if (m_dataReady != SEM_FAILED) ::sem_close(m_dataReady);
    m_bufferReady = m_dataReady = SEM_FAILED;
    if (m_presenceFd >= 0) ::close(m_presenceFd);
    if (m_mutexFd >= 0) ::close(m_mutexFd);
    m_presenceFd = m_mutexFd = -1;
}

bool WriterChannel::Ensure() {
    struct stat st {};
    if (::stat(ReaderPresencePath().c_str(), &st) != 0) {
        Reset();
        return false;
    }
    if (m_presenceFd >= 0 && st.st_ino == m_presenceIno) return true;
    Reset();
    // Every object must be the user's own; a writer that finds one that is not writes
    // nothing (the reason is the reader's to report).
    detail::Problem problem;
    m_presenceFd = detail::OpenOwnFile(ReaderPresencePath(), detail::Create::no, &problem);
    if (m_presenceFd < 0) return false;
    struct stat own {};
    ::fstat(m_presenceFd, &own);
    m_presenceIno = own.st_ino;
    m_mutexFd = detail::OpenOwnFile(WriterMutexPath(), detail::Create::yes, &problem);
    const int shm =
        m_mutexFd < 0 ? -1 : detail::OpenOwnShm(ShmName(), detail::Create::no, &problem);
    if (shm >= 0) {
        void* p = ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0);
        ::close(shm);
        if (p != MAP_FAILED) m_buffer = static_cast<unsigned char*>(p);
    }
    if (m_buffer)
        m_bufferReady = detail::OpenOwnSem(BufferReadyName(), detail::Create::no, &problem);
    if (m_bufferReady != SEM_FAILED)
        m_dataReady = detail::OpenOwnSem(DataReadyName(), detail::Create::no, &problem);
    if (m_mutexFd < 0 || !m_buffer || m_bufferReady == SEM_FAILED || m_dataReady == SEM_FAILED) {
        Reset();
        return false;
    }
    // The turn object: absent with a reader that does not make it (the mutex alone orders
    // the writers then); present, it must be the user's own like the rest.
    problem = {};
    const int turn = detail::OpenOwnShm(TurnName(), detail::Create::no, &problem);
    if (turn >= 0) {
        void* p = ::mmap(nullptr, sizeof(TurnLayout), PROT_READ | PROT_WRITE, MAP_SHARED, turn, 0);
        ::close(turn);
        if (p != MAP_FAILED) m_turnMap = static_cast<TurnLayout*>(p);
    } else if (problem.refused) {
        Reset();
        return false;
    }
    m_turn = detail::WriterTurn(m_turnMap);
    return true;
}

Written WriterChannel::Write(std::uint32_t pid, const char* text, std::size_t length) {
    const StopsPutOff putOff;
    // One deadline for the whole line: this process's lock, the writers' mutex, the buffer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriterWaitMs);
    if (!m_gate.EnterBefore(deadline)) return Written::timedOut;
    const Written written = WriteHeld(pid, text, length, deadline);
    m_gate.Leave();
    return written;
}

Written WriterChannel::WriteHeld(std::uint32_t pid, const char* text, std::size_t length,
                                 Clock::time_point deadline) {
    if (!Ensure() || !detail::ReaderPresent(m_presenceFd)) return Written::noReader;
    if (!m_turn.Take(deadline)) return Written::timedOut;
    if (!LockUntil(m_mutexFd, deadline)) {
        m_turn.Leave();
        return Written::timedOut;
    }
    const bool ready = WaitBufferReady(deadline, true);
    if (ready) {
        std::uint32_t le = pid;
        unsigned char* b = m_buffer;
        b[0] = le & 0xFF;
        b[1] = (le >> 8) & 0xFF;
        b[2] = (le >> 16) & 0xFF;
        b[3] = (le >> 24) & 0xFF;
        std::memcpy(b + kTextOffset, text, length);
        b[kTextOffset + length] = '\0';
        detail::SetEvent(m_dataReady);
        m_handedOver = true;
    }
    ::flock(m_mutexFd, LOCK_UN);
    m_turn.Leave();
    if (ready) return Written::taken;
    // Given up early when the last reader went away.
    return detail::ReaderPresent(m_presenceFd) ? Written::timedOut : Written::noReader;
}

// Waits for the buffer in slices, giving up early when the last reader goes away.
bool WriterChannel::WaitBufferReady(Clock::time_point deadline, bool spin) {
    bool ready = false;
    const auto spinUntil = spin ? Clock::now() + std::chrono::microseconds(
                                                     g_writerSpinUs.load(std::memory_order_relaxed))
                                : Clock::now();
    do {
        ready = ::sem_trywait(m_bufferReady) == 0;
    } while (!ready && Clock::now() < spinUntil);
    while (!ready) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (detail::TimedWait(m_bufferReady, static_cast<int>(std::min<long>(left.count(), 100))))
            return true;
        if (!detail::ReaderPresent(m_presenceFd)) break;
    }
    return ready;
}

// Holding the writers' turn, buffer-ready means the reader has taken the last line written
// (ours or a later one); it is set again at once for the next writer.
bool WriterChannel::WaitTaken(Clock::time_point deadline) {
    const StopsPutOff putOff;
    if (!m_gate.EnterBefore(deadline)) return false;
    bool taken = !m_handedOver;
    if (!taken && Ensure() && detail::ReaderPresent(m_presenceFd) && m_turn.Take(deadline)) {
        if (LockUntil(m_mutexFd, deadline)) {
            taken = WaitBufferReady(deadline, false);
            if (taken) detail::SetEvent(m_bufferReady);
            ::flock(m_mutexFd, LOCK_UN);
        }
        m_turn.Leave();
    }
    m_handedOver = false;
    m_gate.Leave();
    return taken;
}

WriterChannel& Channel() {
    static WriterChannel channel;
    return channel;
}

}  // namespace

void SetWriterSpin(std::chrono::microseconds spin) {
    g_writerSpinUs = spin.count() < 0 ? 0 : spin.count();
}

Written DeliverLine(std::uint32_t pid, const char* text, std::size_t length) {
    if (!text) text = "";
    std::string_view s(text, length);
    // Stop at an embedded NUL like the C string the channel carries.
    if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
    s = s.substr(0, Utf8CutLength(s, kMaxText));
    return Channel().Write(pid, s.data(), s.size());
}

bool WriteLine(std::uint32_t pid, const char* text, std::size_t length) {
    return DeliverLine(pid, text, length) == Written::taken;
}

void DeferStopsWhileWriting() {
    struct sigaction put {};
    put.sa_handler = OnStopSignal;
    put.sa_flags = SA_RESTART;
    sigemptyset(&put.sa_mask);
    for (int sig : kStopSignals) ::sigaction(sig, &put, nullptr);
}

void PrepareWriter() {
    (void)Channel();
}

bool WaitLinesTaken(std::chrono::milliseconds timeout) {
    return Channel().WaitTaken(Clock::now() + timeout);
}

void OutputDebugStringA(const char* text) {
    WriteLine(static_cast<std::uint32_t>(::getpid()), text, text ? std::strlen(text) : 0);
}

void OutputDebugStringW(const char16_t* text) {
    std::string utf8 = Utf16ToUtf8(text);
    WriteLine(static_cast<std::uint32_t>(::getpid()), utf8.c_str(), utf8.size());
}

}  // namespace platform::dbwin
