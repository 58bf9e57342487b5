// An independent peer of the debug channel, written from the channel's published layout
// alone (names, buffer layout, locking), with raw POSIX calls: the tests use it to show that
// our writer talks to any reader and our reader to any writer.
//   dbwin_probe read N     take N lines, print "pid<TAB>text" each, after printing "ready"
//   dbwin_probe hold       become a reader, print "ready", then wait to be killed
//   dbwin_probe take       become a reader, offer the buffer, take one data-ready, print
//                          "taken" and wait to be killed without offering the buffer again
//   dbwin_probe write TEXT write one line
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string Uid() {
    return std::to_string(getuid());
}

bool WaitSem(sem_t* s, int ms) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    while (sem_clockwait(s, CLOCK_MONOTONIC, &ts) != 0)
        if (errno != EINTR) return false;
    return true;
}

void Set(sem_t* s) {
    int v = 0;
    sem_getvalue(s, &v);
    if (v == 0) sem_post(s);
}

int Reader(long count, bool hold, bool take = false) {
    umask(0);
    int presence = open(("/dev/shm/DBWIN_READER." + Uid()).c_str(), O_RDWR | O_CREAT, 0600);
    if (presence < 0 || flock(presence, LOCK_SH) != 0) return 3;
    int shm = shm_open(("/DBWIN_BUFFER." + Uid()).c_str(), O_RDWR | O_CREAT, 0600);
    if (shm < 0 || ftruncate(shm, 4096) != 0) return 3;
    auto* buf = static_cast<unsigned char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, shm, 0));
    sem_t* bufferReady = sem_open(("/DBWIN_BUFFER_READY." + Uid()).c_str(), O_CREAT, 0600, 0);
    sem_t* dataReady = sem_open(("/DBWIN_DATA_READY." + Uid()).c_str(), O_CREAT, 0600, 0);
    if (buf == MAP_FAILED || bufferReady == SEM_FAILED || dataReady == SEM_FAILED) return 3;
    while (sem_trywait(bufferReady) == 0) {
    }
    while (sem_trywait(dataReady) == 0) {
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (hold) {
        Set(bufferReady);
        for (;;) pause();
    }
    if (take) {
        Set(bufferReady);
        while (sem_wait(dataReady) != 0) {
        }
        std::printf("taken\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    for (long i = 0; i < count; ++i) {
        Set(bufferReady);
        if (!WaitSem(dataReady, 10000)) return 4;
        unsigned pid = buf[0] | buf[1] << 8 | buf[2] << 16 | static_cast<unsigned>(buf[3]) << 24;
        std::printf("%u\t%.*s\n", pid,
                    static_cast<int>(strnlen(reinterpret_cast<char*>(buf + 4), 4092)),
                    reinterpret_cast<char*>(buf + 4));
        std::fflush(stdout);
    }
    return 0;
}

// untilTaken: stay until the reader has taken the line (it offers the buffer again), as a
// writer that waits for the hand-back does, then leave that offer for the next writer.
int Writer(const char* text, bool untilTaken = false) {
    int presence = open(("/dev/shm/DBWIN_READER." + Uid()).c_str(), O_RDONLY);
    if (presence < 0) return 0;
    if (flock(presence, LOCK_EX | LOCK_NB) == 0) return 0;  // no reader
    int mutex = open(("/dev/shm/DBWinMutex." + Uid()).c_str(), O_RDWR | O_CREAT, 0600);
    int shm = shm_open(("/DBWIN_BUFFER." + Uid()).c_str(), O_RDWR, 0);
    sem_t* bufferReady = sem_open(("/DBWIN_BUFFER_READY." + Uid()).c_str(), 0);
    sem_t* dataReady = sem_open(("/DBWIN_DATA_READY." + Uid()).c_str(), 0);
    if (mutex < 0 || shm < 0 || bufferReady == SEM_FAILED || dataReady == SEM_FAILED) return 3;
    auto* buf = static_cast<unsigned char*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0));
    flock(mutex, LOCK_EX);
    if (!WaitSem(bufferReady, 10000)) return 4;
    unsigned pid = static_cast<unsigned>(getpid());
    std::memcpy(buf, &pid, 4);  // little-endian on this machine
    std::size_t n = strnlen(text, 4091);
    std::memcpy(buf + 4, text, n);
    buf[4 + n] = 0;
    Set(dataReady);
    if (untilTaken && WaitSem(bufferReady, 10000)) Set(bufferReady);
    flock(mutex, LOCK_UN);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "read") == 0) return Reader(std::atol(argv[2]), false);
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0) return Reader(0, true);
    if (argc >= 2 && std::strcmp(argv[1], "take") == 0) return Reader(0, false, true);
    if (argc >= 3 && std::strcmp(argv[1], "write") == 0) return Writer(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "write-taken") == 0) return Writer(argv[2], true);
    return 2;
}
