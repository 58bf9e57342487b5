// Reader side of the debug channel.
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dbwin.h"
#include "platform/dbwin_objects.h"
#include "platform/dbwin_sem.h"

namespace platform::dbwin {

namespace {

sem_t* Sem(void* p) {
    return static_cast<sem_t*>(p);
}

std::int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A wait that ends within this time after it began counts as "lines come close together".
constexpr std::int64_t kShortWaitNs = 250000;

constexpr unsigned kPresence = 1, kShm = 2, kBufferReady = 4, kDataReady = 8, kTurn = 16;

// True when an exclusive lock on the presence file was taken, that is no other reader holds
// its shared lock. A writer's presence probe holds the exclusive lock for a few microseconds,
// so a refusal is tried again a few times before it counts as another reader.
bool TryExclusive(int fd) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        ::usleep(1000);
    }
    return false;
}

// Opens the presence file (created exclusively or checked) and locks it: exclusively when no
// other reader holds it (*alone is then true, and the caller turns the lock into a shared
// one), otherwise shared. Retries when a closing reader removed the file between our open and
// our lock, so that writers always find the lock on the file that the path names.
int TakePresence(bool* alone, detail::Problem* problem, bool* created) {
    const std::string path = ReaderPresencePath();
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = detail::OpenOwnFile(path, detail::Create::yes, problem, created);
        if (fd < 0) return -1;
        *alone = TryExclusive(fd);
        while (!*alone && ::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat byPath {
        }, byFd{};
        if (::stat(path.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 &&
            byPath.st_ino == byFd.st_ino && byPath.st_dev == byFd.st_dev)
            return fd;
        ::close(fd);
    }
    *problem = {false, "debug channel object " + path + " keeps disappearing"};
    return -1;
}

}  // namespace

Reader::~Reader() {
    Close();
}

bool Reader::Open() {
    if (IsOpen()) return true;
    m_refused = false;
    m_problem.clear();
    m_created = 0;
    detail::Problem problem;
    bool alone = false, created = false;
    m_presenceFd = TakePresence(&alone, &problem, &created);
    m_created |= created ? kPresence : 0;
    if (m_presenceFd >= 0) {
        // The writers' mutex is checked too, so that a foreign one is reported here; it is
        // never removed (writers may hold it on the file the path names).
        m_mutexFd = detail::OpenOwnFile(WriterMutexPath(), detail::Create::yes, &problem);
    }
    if (m_mutexFd >= 0) {
        const int shm = detail::OpenOwnShm(ShmName(), detail::Create::yes, &problem, &created);
        m_created |= created ? kShm : 0;
        if (shm >= 0) {
            void* p = ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0);
            ::close(shm);
            if (p != MAP_FAILED)
                m_buffer = static_cast<unsigned char*>(p);
            else
                problem = {false, "debug channel object " + detail::ShmPath(ShmName()) + ": " +
                                      std::strerror(errno)};
        }
    }
    if (m_buffer) {
        // The writers' turn: made and checked here, used by the writers only.
        const int turn = detail::OpenOwnShm(TurnName(), detail::Create::yes, &problem, &created);
        m_created |= created ? kTurn : 0;
        if (turn >= 0)
            ::close(turn);
        else {
            ::munmap(m_buffer, kBufferSize);
            m_buffer = nullptr;
        }
    }
    if (m_buffer) {
        sem_t* br = detail::OpenOwnSem(BufferReadyName(), detail::Create::yes, &problem, &created);
        m_created |= created ? kBufferReady : 0;
        m_bufferReady = br == SEM_FAILED ? nullptr : br;
    }
    if (m_bufferReady) {
        sem_t* dr = detail::OpenOwnSem(DataReadyName(), detail::Create::yes, &problem, &created);
        m_created |= created ? kDataReady : 0;
        m_dataReady = dr == SEM_FAILED ? nullptr : dr;
    }
    if (!m_dataReady) {
        m_refused = problem.refused;
        m_problem = problem.text;
        ReleaseFailedOpen();
        return false;
    }
    // Stale signals can only be left by readers that are gone. While another reader runs, a
    // set data-ready belongs to a line in the buffer that it has not read yet.
    if (alone) {
        detail::Drain(Sem(m_bufferReady));
        detail::Drain(Sem(m_dataReady));
        while (::flock(m_presenceFd, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    m_joinedOthers = !alone;
    m_holding = false;
    m_lastWaitShort = true;
    m_clearSinceNs = 0;
    return true;
}

void Reader::ReleaseFailedOpen() {
    if (m_buffer) ::munmap(m_buffer, kBufferSize);
    if (m_bufferReady) ::sem_close(Sem(m_bufferReady));
    if (m_dataReady) ::sem_close(Sem(m_dataReady));
    m_buffer = nullptr;
    m_bufferReady = m_dataReady = nullptr;
    // Remove only what this attempt created, and only when no other reader came meanwhile;
    // objects found present are left as they are.
    const bool last = m_presenceFd >= 0 && TryExclusive(m_presenceFd);
    if (last || m_presenceFd < 0) {
        if (m_created & kShm) ::shm_unlink(ShmName().c_str());
        if (m_created & kTurn) ::shm_unlink(TurnName().c_str());
        if (m_created & kBufferReady) ::sem_unlink(BufferReadyName().c_str());
        if (m_created & kDataReady) ::sem_unlink(DataReadyName().c_str());
        if (m_created & kPresence) ::unlink(ReaderPresencePath().c_str());
    }
    if (m_presenceFd >= 0) ::close(m_presenceFd);
    if (m_mutexFd >= 0) ::close(m_mutexFd);
    m_presenceFd = m_mutexFd = -1;
    m_created = 0;
}

void Reader::SignalBufferReady() {
    m_holding = false;
    if (m_joinedOthers) {
        m_joinedOthers = false;
        return;
    }
    if (m_bufferReady) detail::SetEvent(Sem(m_bufferReady));
}

void Reader::MendStall() {
    int bufferReady = 0, dataReady = 0;
    ::sem_getvalue(Sem(m_bufferReady), &bufferReady);
    ::sem_getvalue(Sem(m_dataReady), &dataReady);
    if (bufferReady != 0 || dataReady != 0) {
        m_clearSinceNs = 0;
        return;
    }
    const std::int64_t now = NowNs();
    if (m_clearSinceNs == 0) {
        m_clearSinceNs = now;
        return;
    }
    if (now - m_clearSinceNs < static_cast<std::int64_t>(kStallMs) * 1000000) return;
    // Clear at every poll for kStallMs. A live hand-over (a reader copying, a writer writing)
    // lasts microseconds; look closely for a few milliseconds before taking it as stalled.
    for (int i = 0; i < 10; ++i) {
        ::usleep(1000);
        ::sem_getvalue(Sem(m_bufferReady), &bufferReady);
        ::sem_getvalue(Sem(m_dataReady), &dataReady);
        if (bufferReady != 0 || dataReady != 0) {
            m_clearSinceNs = 0;
            return;
        }
    }
    m_clearSinceNs = 0;
    detail::SetEvent(Sem(m_bufferReady));
}

Reader::Wait Reader::WaitData(const std::atomic<bool>& stop, int pollMs,
                              std::chrono::microseconds spin, SpinMode mode) {
    if (!m_dataReady) return Wait::failed;
    const std::int64_t start = NowNs();
    auto taken = [&] {
        m_holding = true;
        m_joinedOthers = false;  // this line's buffer-ready is ours to give
        m_clearSinceNs = 0;
        m_lastWaitShort = NowNs() - start < kShortWaitNs;
        return Wait::data;
    };
    if (spin.count() > 0 && m_lastWaitShort) {
        const std::int64_t until = start + static_cast<std::int64_t>(spin.count()) * 1000;
        do {
            if (::sem_trywait(Sem(m_dataReady)) == 0) return taken();
            if (stop.load(std::memory_order_acquire)) return Wait::stopped;
            if (mode == SpinMode::yield) {
                ::sched_yield();
            } else {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        } while (NowNs() < until);
    }
    for (;;) {
        if (stop.load(std::memory_order_acquire)) return Wait::stopped;
        if (detail::TimedWait(Sem(m_dataReady), pollMs)) return taken();
        if (errno != ETIMEDOUT && errno != EINTR) return Wait::failed;
        m_lastWaitShort = false;
        MendStall();
    }
}

bool Reader::PollData() {
    if (!m_dataReady || ::sem_trywait(Sem(m_dataReady)) != 0) return false;
    m_holding = true;
    m_joinedOthers = false;
    m_clearSinceNs = 0;
    return true;
}

std::uint32_t Reader::Pid() const {
    if (!m_buffer) return 0;
    return static_cast<std::uint32_t>(m_buffer[0]) | static_cast<std::uint32_t>(m_buffer[1]) << 8 |
           static_cast<std::uint32_t>(m_buffer[2]) << 16 |
           static_cast<std::uint32_t>(m_buffer[3]) << 24;
}

std::size_t Reader::CopyText(char* dst, std::size_t cap) const {
    if (!dst || cap == 0) return 0;
    std::size_t n = 0;
    if (m_buffer) {
        const std::size_t limit = std::min(cap - 1, kBufferSize - kTextOffset);
        const void* nul = std::memchr(m_buffer + kTextOffset, 0, limit);
        n = nul ? static_cast<const unsigned char*>(nul) - (m_buffer + kTextOffset) : limit;
        std::memcpy(dst, m_buffer + kTextOffset, n);
    }
    dst[n] = '\0';
    return n;
}

std::size_t Reader::TakeLine(std::uint32_t* pid, char* dst, std::size_t cap) {
    if (pid) *pid = Pid();
    const std::size_t n = CopyText(dst, cap);
    SignalBufferReady();
    return n;
}

std::size_t Reader::Take(TakenLine* line) {
    line->stamp.pid = Pid();
    line->length = CopyText(line->text, sizeof line->text);
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    line->stamp.wallNs = static_cast<std::int64_t>(wall.tv_sec) * 1000000000LL + wall.tv_nsec;
    line->stamp.monoNs = NowNs();
    // Before buffer-ready: the writer (or the program it speaks for) still waits, so a
    // short-lived one can still be looked at.
    m_names.Lookup(line->stamp.pid, line->stamp.monoNs, line->stamp.name);
    SignalBufferReady();
    return line->length;
}

void Reader::Close() {
    if (!IsOpen()) {
        if (m_presenceFd >= 0 || m_mutexFd >= 0) ReleaseFailedOpen();
        return;
    }
    // A line taken and not released: its writer's successors must not wait for it.
    if (m_holding) detail::SetEvent(Sem(m_bufferReady));
    m_holding = false;
    const bool last = TryExclusive(m_presenceFd);
    ::munmap(m_buffer, kBufferSize);
    ::sem_close(Sem(m_bufferReady));
    ::sem_close(Sem(m_dataReady));
    m_buffer = nullptr;
    m_bufferReady = m_dataReady = nullptr;
    if (last) {
        // No other reader: remove the objects so that nothing stale stays behind. A reader
        // starting meanwhile waits for our lock before it touches the other objects, then
        // sees the presence file gone and starts over (TakePresence), so the presence file
        // goes last.
        ::shm_unlink(ShmName().c_str());
        ::shm_unlink(TurnName().c_str());
        ::sem_unlink(BufferReadyName().c_str());
        ::sem_unlink(DataReadyName().c_str());
        ::unlink(ReaderPresencePath().c_str());
    }
    ::close(m_presenceFd);
    if (m_mutexFd >= 0) ::close(m_mutexFd);
    m_presenceFd = m_mutexFd = -1;
}

}  // namespace platform::dbwin
