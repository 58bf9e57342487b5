#pragma once
// The debug channel: one per user, shared by every program of that user. Its layout:
//
//   shared buffer   POSIX shm  /DBWIN_BUFFER.<uid>, 4096 bytes: pid (u32 LE) at 0, text+NUL at 4
//   buffer-ready    POSIX sem  /DBWIN_BUFFER_READY.<uid>
//   data-ready      POSIX sem  /DBWIN_DATA_READY.<uid>
//   writers' mutex  flock on   /dev/shm/DBWinMutex.<uid>
//   reader presence shared flock on /dev/shm/DBWIN_READER.<uid>, held while a reader reads
//   writers' turn   POSIX shm  /DBWIN_TURN.<uid>, 4096 bytes (TurnLayout below)
//   capturing monitor  exclusive flock on /dev/shm/DBWIN_MONITOR.<uid>, which holds the
//                   holder's pid in decimal and a line feed
//
// Every object is the user's own: created exclusively with mode 0600 when absent, and used
// when present only if it is a plain file of the effective user with no group or other bits.
// An event is "set" by posting only when its semaphore is 0, so it never counts above 1.
//
// Writers' order. The writers' mutex alone decides who fills the buffer, so a writer that
// knows only the mutex is excluded correctly. Writers of this library first take a ticket
// from the turn object and wait until it is served, then take the mutex: they reach the
// mutex one at a time, in the order they came. A writer records (ticket, its pid) in the
// ticket's slot and, while another ticket is served, sleeps on its slot's futex word `bells`
// (at most kTurnPollMs at a time). A writer that leaves serves the next ticket, then rings
// that ticket's bell (adds one, and wakes its sleeper when `waiters` says anyone sleeps), so
// each line wakes only the writer whose turn it is. A writer whose wait finds the served ticket's
// writer gone (no such process, or a zombie), or its slot given up or still unrecorded after
// kTurnUnrecordedMs, serves the next ticket itself: a writer killed while waiting or holding its
// turn costs the others well under a second. A writer that finds its own ticket passed takes a new
// one. Without the turn object (a reader that does not make it) writers use the mutex alone.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dbwin_stamp.h"

namespace platform::dbwin {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kTextOffset = 4;
constexpr std::size_t kMaxText = kBufferSize - kTextOffset - 1;  // 4091 bytes a writer sends
constexpr int kWriterWaitMs = 10000;  // all a line may cost its writer, mutex included

// How long a reader looks for the next line before it blocks: a wake-up across CPUs costs
// about 35 us here, so a spin much shorter than that is wasted.
constexpr std::chrono::microseconds kReaderSpin{20};
// How often a waiting reader looks at its stop flag and at a stalled hand-over.
constexpr int kReaderPollMs = 100;
// Both events clear this long (no reader offers the buffer, no line waits): the reader that
// sees it offers the buffer itself, so a reader that died during the hand-over, or a writer
// that died with the buffer, holds the others up for well under a second.
constexpr int kStallMs = 500;

// The turn object's content; fields are native 32- and 64-bit words used atomically, the
// futex words `bells` included. Tickets count up and wrap.
constexpr std::size_t kTurnSlots = 340;
constexpr std::uint32_t kTurnGivenUp = 0xFFFFFFFFu;  // slot pid: its writer gave up waiting
constexpr int kTurnPollMs = 100;  // how often a sleeping writer looks at the served ticket
constexpr int kTurnUnrecordedMs = 500;
struct TurnLayout {
    std::uint32_t next;     // the next ticket to hand out
    std::uint32_t serving;  // the ticket whose writer may take the mutex now
    std::uint32_t waiters;  // writers sleeping on a bell
    std::uint32_t reserved;
    // Slot ticket % kTurnSlots: ticket << 32 | pid of the writer holding it (pid 0: not yet
    // recorded, kTurnGivenUp: given up).
    std::uint64_t holders[kTurnSlots];
    // Slot ticket % kTurnSlots: rung (counted up) when that ticket comes to be served.
    std::uint32_t bells[kTurnSlots];
};
static_assert(sizeof(TurnLayout) == 4096);

// Object names for the current user (for tests and other tools).
std::string ShmName();             // "/DBWIN_BUFFER.<uid>"
std::string BufferReadyName();     // "/DBWIN_BUFFER_READY.<uid>"
std::string DataReadyName();       // "/DBWIN_DATA_READY.<uid>"
std::string WriterMutexPath();     // "/dev/shm/DBWinMutex.<uid>"
std::string ReaderPresencePath();  // "/dev/shm/DBWIN_READER.<uid>"
std::string TurnName();            // "/DBWIN_TURN.<uid>"
std::string MonitorLockPath();     // "/dev/shm/DBWIN_MONITOR.<uid>"

// ---- writer side -------------------------------------------------------------------------
// Writes one line with this process's id. Returns at once when the channel does not exist, an
// object of it is not the user's own, or no reader is present; otherwise one line costs at
// most 10 s on the monotonic clock, waits for the writers' mutex and for the buffer included
// (less when the last reader goes away meanwhile). Texts longer than 4091 bytes are cut, on a UTF-8
// character boundary. Thread-safe; lines of concurrent writers never mix.
void OutputDebugStringA(const char* text);

// UTF-16 text, converted to UTF-8 (unpaired surrogates become U+FFFD) and then as above.
void OutputDebugStringW(const char16_t* text);

// What became of a line.
enum class Written {
    taken,     // handed to a reader
    noReader,  // nobody listens: no channel, an object not the user's own, or no reader
    timedOut,  // a reader was there, but the line did not reach it within its 10 s
};

// The same with an explicit process id (dbgout --run stamps the child's id).
Written DeliverLine(std::uint32_t pid, const char* text, std::size_t length);

// DeliverLine(...) == Written::taken.
bool WriteLine(std::uint32_t pid, const char* text, std::size_t length);

// A job-control stop (SIGTSTP from Ctrl+Z, SIGTTIN, SIGTTOU) that comes while this process
// waits for or holds the writers' turn takes effect as soon as that line is through, so a
// stopped writer never holds up every other writer's lines. Installs handlers for the three
// signals (a stop outside a line is the default action); for programs that have none of their
// own. SIGSTOP cannot be put off.
void DeferStopsWhileWriting();

// Makes the process's writer side of the channel now (it is otherwise made by the first
// line). An object whose thread writes lines and that lives in a static made after this call
// is destroyed, and its thread joined, before the channel goes at exit.
void PrepareWriter();

// Waits at most timeout until a reader has taken the lines this process handed over (the
// reader stamps a line, the writer's program name included, as it takes it). A program
// that ends, or reaps the process it wrote lines for, calls it first so that those lines
// keep their name. True when taken (or nothing was handed over); false on time-out or when
// the reader went away.
bool WaitLinesTaken(std::chrono::milliseconds timeout);

// How long a writer tries buffer-ready without blocking before it blocks (tuning; 0 by
// default).
void SetWriterSpin(std::chrono::microseconds spin);

// ---- reader side -------------------------------------------------------------------------
// One reader of the channel. Not thread-safe; the stop flag of WaitData may be set from any
// thread.
//
//   Reader r; if (!r.Open()) report(r.Problem());   // objects, presence lock, drain
//   r.SignalBufferReady();
//   for (;;) { auto w = r.WaitData(stopFlag);  // data, stop or failure
//              if (w != Reader::Wait::data) break;
//              r.Take(&line);      // copies and stamps, then sets buffer-ready
//              ... }
//   r.Close();
//
// A line taken by WaitData is always followed by buffer-ready: by TakeLine or
// SignalBufferReady, or at the latest by Close.
class Reader {
public:
    enum class Wait { data, stopped, failed };

    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Obtains the objects (creating absent ones), takes the presence lock and, when alone,
    // drains both semaphores to 0. False when any object cannot be obtained or is not the
    // user's own (Refused() then); everything is released again and Problem() says why,
    // naming the path and its owner.
    bool Open();
    bool IsOpen() const { return m_buffer != nullptr; }
    bool Refused() const { return m_refused; }
    const std::string& Problem() const { return m_problem; }

    // Sets buffer-ready: a writer may now fill the buffer. The first call of a reader that
    // opened while another reader ran gives nothing: the buffer may still hold that reader's
    // unread line, and the running reader offers the buffer anyway (a stalled hand-over is
    // mended by WaitData).
    void SignalBufferReady();

    // Waits for data-ready until data arrives or stop becomes true. The stop flag is looked
    // at every pollMs milliseconds, so a stop is seen promptly even when another reader of the
    // channel takes every data-ready signal. With a spin, the reader first tries for that long
    // without blocking, but only while lines come close together (the last wait was short),
    // so sparse lines cost no spinning. A reader whose own threads work on the lines it takes
    // spins with SpinMode::yield: between tries it gives its processor to whatever else is
    // ready to run there, so those threads need not preempt the writer or the reader to get
    // one. A hand-over stalled for kStallMs is mended here.
    enum class SpinMode { pause, yield };
    Wait WaitData(const std::atomic<bool>& stop, int pollMs = kReaderPollMs,
                  std::chrono::microseconds spin = std::chrono::microseconds{0},
                  SpinMode mode = SpinMode::pause);

    // Takes data-ready when it is set, without waiting: true then, as WaitData returning
    // data (a stopping reader uses it to deliver the line already in the buffer).
    bool PollData();

    // After WaitData returned data: copies the line, stamps it (arrival time, process id,
    // the writer's program name while the writer still waits) and then sets buffer-ready.
    // Returns the text length.
    std::size_t Take(TakenLine* line);

    // As Take, without the stamp's time and name: copies the line (as CopyText), reads its
    // process id and sets buffer-ready at once. Returns the text length.
    std::size_t TakeLine(std::uint32_t* pid, char* dst, std::size_t cap);

    // After WaitData returned data: the writer's process id and the text. CopyText copies at
    // most min(cap - 1, 4092) bytes up to the first NUL and always terminates the copy;
    // returns the text length.
    std::uint32_t Pid() const;
    std::size_t CopyText(char* dst, std::size_t cap) const;

    // Releases everything, setting buffer-ready first when a taken line was not released.
    // When no other reader is present the named objects (but the writers' mutex file) are
    // removed, so nothing stale stays behind.
    void Close();

private:
    void MendStall();
    void ReleaseFailedOpen();

    unsigned char* m_buffer = nullptr;
    void* m_bufferReady = nullptr;  // sem_t*
    void* m_dataReady = nullptr;    // sem_t*
    int m_presenceFd = -1;
    int m_mutexFd = -1;

    bool m_joinedOthers = false;      // opened while another reader ran: skip the first set
    bool m_holding = false;           // took data-ready, buffer-ready not yet set
    bool m_lastWaitShort = true;      // lines come close together: spinning pays
    std::int64_t m_clearSinceNs = 0;  // both events seen clear since (0: not clear)
    bool m_refused = false;
    std::string m_problem;
    unsigned m_created = 0;  // objects this Open created (removed again when it fails)
    ProcessNameCache m_names;
};

}  // namespace platform::dbwin
