// Reader side of the debug channel.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dbwin.h"
#include "platform/dbwin_sem.h"

namespace platform::dbwin {

namespace {

sem_t* Sem(void* p) { return static_cast<sem_t*>(p); }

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

// Opens the presence file and locks it: exclusively when no other reader holds it (*alone
// is then true, and the caller turns the lock into a shared one), otherwise shared. Retries
// when a closing reader removed the file between our open and our lock, so that writers
// always find the lock on the file that the path names.
int TakePresence(bool* alone) {
    const std::string path = ReaderPresencePath();
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        *alone = TryExclusive(fd);
        while (!*alone && ::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
        struct stat byPath {}, byFd {};
        if (::stat(path.c_str(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 &&
            byPath.st_ino == byFd.st_ino && byPath.st_dev == byFd.st_dev)
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

Reader::~Reader() { Close(); }

bool Reader::Open() {
    if (IsOpen()) return true;
    const mode_t old = ::umask(0);
    bool alone = false;
    m_presenceFd = TakePresence(&alone);
    int shm = ::shm_open(ShmName().c_str(), O_RDWR | O_CREAT, 0600);
    if (shm >= 0) {
        struct stat st {};
        if (::fstat(shm, &st) == 0 && st.st_size < static_cast<off_t>(kBufferSize))
            (void)::ftruncate(shm, kBufferSize);
        void* p = ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0);
        ::close(shm);
        if (p != MAP_FAILED) m_buffer = static_cast<unsigned char*>(p);
    }
    sem_t* br = ::sem_open(BufferReadyName().c_str(), O_CREAT, 0600, 0);
    sem_t* dr = ::sem_open(DataReadyName().c_str(), O_CREAT, 0600, 0);
    ::umask(old);
    m_bufferReady = br == SEM_FAILED ? nullptr : br;
    m_dataReady = dr == SEM_FAILED ? nullptr : dr;
    if (m_presenceFd < 0 || !m_buffer || !m_bufferReady || !m_dataReady) {
        Close();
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
    // Joining a running reader: the buffer may hold a line it has not copied yet, and setting
    // buffer-ready now would let a writer overwrite that line. The first set of a joining
    // reader waits until both events have stayed clear for two polls (see WaitData).
    m_joinedOthers = !alone;
    return true;
}

void Reader::SignalBufferReady() {
    if (m_joinedOthers) {
        m_joinedOthers = false;
        m_deferredSet = true;
        m_quietPolls = 0;
        return;
    }
    if (m_bufferReady) detail::SetEvent(Sem(m_bufferReady));
}

void Reader::DeferredSetOnPoll() {
    if (!m_deferredSet) return;
    int bufferReady = 0, dataReady = 0;
    ::sem_getvalue(Sem(m_bufferReady), &bufferReady);
    ::sem_getvalue(Sem(m_dataReady), &dataReady);
    // Both clear for two polls: no line waits to be copied (the other reader copies right
    // after it wakes), or the other reader is gone. Either way the buffer may be offered.
    m_quietPolls = (bufferReady == 0 && dataReady == 0) ? m_quietPolls + 1 : 0;
    if (m_quietPolls >= 2) {
        m_deferredSet = false;
        detail::SetEvent(Sem(m_bufferReady));
    }
}

Reader::Wait Reader::WaitData(const std::atomic<bool>& stop, int pollMs, int spinCount) {
    if (!m_dataReady) return Wait::failed;
    for (int i = 0; i < spinCount; ++i) {
        if (::sem_trywait(Sem(m_dataReady)) == 0) {
            m_deferredSet = false;
            return Wait::data;
        }
        if (stop.load(std::memory_order_acquire)) return Wait::stopped;
    }
    for (;;) {
        if (stop.load(std::memory_order_acquire)) return Wait::stopped;
        if (detail::TimedWait(Sem(m_dataReady), pollMs)) {
            m_deferredSet = false;  // set after this line, as usual
            return Wait::data;
        }
        if (errno != ETIMEDOUT && errno != EINTR) return Wait::failed;
        DeferredSetOnPoll();
    }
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

void Reader::HandBack() {
    if (!IsOpen()) return;
    // Another reader is present when our shared lock cannot be turned exclusive.
    bool alone = TryExclusive(m_presenceFd);
    if (alone) {
        ::flock(m_presenceFd, LOCK_SH);
        detail::SetEvent(Sem(m_bufferReady));
    } else {
        // The failed conversion has dropped our shared lock (flock converts by unlock and
        // relock); take it again, we are still a reader until Close.
        while (::flock(m_presenceFd, LOCK_SH) != 0 && errno == EINTR) {
        }
        detail::SetEvent(Sem(m_dataReady));
    }
}

void Reader::Close() {
    bool last = false;
    if (m_presenceFd >= 0) last = TryExclusive(m_presenceFd);
    if (m_buffer) ::munmap(m_buffer, kBufferSize);
    if (m_bufferReady) ::sem_close(Sem(m_bufferReady));
    if (m_dataReady) ::sem_close(Sem(m_dataReady));
    m_buffer = nullptr;
    m_bufferReady = m_dataReady = nullptr;
    if (last) {
        // No other reader: remove the objects so that nothing stale stays behind. A reader
        // starting meanwhile waits for our lock before it touches the other objects, then
        // sees the presence file gone and starts over (TakePresence), so the presence file
        // goes last.
        ::shm_unlink(ShmName().c_str());
        ::sem_unlink(BufferReadyName().c_str());
        ::sem_unlink(DataReadyName().c_str());
        ::unlink(ReaderPresencePath().c_str());
    }
    if (m_presenceFd >= 0) ::close(m_presenceFd);
    m_presenceFd = -1;
}

}  // namespace platform::dbwin
