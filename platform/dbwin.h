#pragma once
// The debug channel: one per user, shared by every program of that user.
//
//   shared buffer  POSIX shm  /DBWIN_BUFFER.<uid>, 4096 bytes: pid (u32 LE) at 0, text+NUL at 4
//   buffer-ready   POSIX sem  /DBWIN_BUFFER_READY.<uid>
//   data-ready     POSIX sem  /DBWIN_DATA_READY.<uid>
//   writers' mutex flock on   /dev/shm/DBWinMutex.<uid>
//   reader presence shared flock on /dev/shm/DBWIN_READER.<uid>, held while a reader reads
//
// Objects are created with mode 0600. An event is "set" by posting only when its semaphore
// is 0, so it never counts above 1.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::dbwin {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kTextOffset = 4;
constexpr std::size_t kMaxText = kBufferSize - kTextOffset - 1;  // 4091 bytes a writer sends
constexpr int kWriterWaitMs = 10000;

// Object names for the current user (for tests and other tools).
std::string ShmName();            // "/DBWIN_BUFFER.<uid>"
std::string BufferReadyName();    // "/DBWIN_BUFFER_READY.<uid>"
std::string DataReadyName();      // "/DBWIN_DATA_READY.<uid>"
std::string WriterMutexPath();    // "/dev/shm/DBWinMutex.<uid>"
std::string ReaderPresencePath(); // "/dev/shm/DBWIN_READER.<uid>"

// ---- writer side -------------------------------------------------------------------------
// Writes one line with this process's id. Returns at once when the channel does not exist or
// no reader is present; otherwise waits for the buffer at most 10 s (less when the last reader
// goes away meanwhile). Texts longer than 4091 bytes are cut, on a UTF-8 character boundary.
// Thread-safe; lines of concurrent writers never mix.
void OutputDebugStringA(const char* text);

// UTF-16 text, converted to UTF-8 (unpaired surrogates become U+FFFD) and then as above.
void OutputDebugStringW(const char16_t* text);

// The same with an explicit process id (dbgout --run stamps the child's id). Returns true
// when the line was handed to a reader.
bool WriteLine(std::uint32_t pid, const char* text, std::size_t length);

// Non-blocking tries a writer makes on buffer-ready before it blocks (tuning; default below).
void SetWriterSpin(int tries);

// ---- reader side -------------------------------------------------------------------------
// One reader of the channel. Not thread-safe; the stop flag of WaitData may be set from any
// thread.
//
//   Reader r; if (!r.Open()) ...;            // create/open objects, presence lock, drain
//   for (;;) { r.SignalBufferReady();
//              auto w = r.WaitData(stopFlag);  // data, stop or failure
//              if (w != Reader::Wait::data) break;
//              n = r.CopyText(buf, sizeof buf); pid = r.Pid(); ... }
//   r.Close();
class Reader {
public:
    enum class Wait { data, stopped, failed };

    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Obtains the objects (creating them when missing), takes the presence lock and drains
    // both semaphores to 0. False when any object cannot be obtained (all released again).
    bool Open();
    bool IsOpen() const { return m_buffer != nullptr; }

    // Sets buffer-ready: a writer may now fill the buffer. The first call of a reader that
    // opened while another reader ran is deferred until no line of that reader can still be
    // waiting in the buffer (both events clear for two polls of WaitData).
    void SignalBufferReady();

    // Waits for data-ready until data arrives or stop becomes true. The stop flag is polled
    // at least every pollMs milliseconds, so a stop is seen promptly even when another reader
    // of the channel takes every data-ready signal. spinCount extra non-blocking tries are made
    // before blocking.
    Wait WaitData(const std::atomic<bool>& stop, int pollMs = 50, int spinCount = 0);

    // After WaitData returned data: the writer's process id and the text. CopyText copies at
    // most min(cap - 1, 4092) bytes up to the first NUL and always terminates the copy;
    // returns the text length.
    std::uint32_t Pid() const;
    std::size_t CopyText(char* dst, std::size_t cap) const;

    // Gives a line taken by WaitData back to the channel unread (a stopping reader): sets
    // data-ready again when another reader is present, otherwise sets buffer-ready.
    void HandBack();

    // Releases everything. When no other reader is present the named objects are removed,
    // so nothing stale stays behind.
    void Close();

private:
    unsigned char* m_buffer = nullptr;
    void* m_bufferReady = nullptr;  // sem_t*
    void* m_dataReady = nullptr;    // sem_t*
    int m_presenceFd = -1;
    void DeferredSetOnPoll();

    bool m_joinedOthers = false;  // opened while another reader ran
    bool m_deferredSet = false;   // first buffer-ready of a joining reader, not yet given
    int m_quietPolls = 0;
};

}  // namespace platform::dbwin
