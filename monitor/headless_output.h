#pragma once
// The headless monitor's standard output: one line per record, "[pid]" TAB escaped text LF,
// written by a thread of its own so that the capture never waits for whoever reads it.
//
// Queue: BoundedQueue, FullPolicy::dropOldest: at most `bound` records wait for the output
// (besides the batch the writer took). Put never blocks: when the queue is full (the output
// takes nothing), the oldest waiting record is left out of the output and counted. The error output
// is told why when the first record of a run is left out (the output is not read) or when writing
// fails (the system's reason); the count goes to it once the output takes records again, and the
// total at Stop.
//
// Thread: Put from any thread; the writer thread is owned by this object (started by the
// constructor, ended by Stop or the destructor). The descriptors stay owned by the caller and
// must outlive the object; the output is written through a non-blocking descriptor of its own
// where the kind of file allows, so a blocked pipe or terminal holds up only the writer thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "monitor/gather_wait.h"
#include "platform/bounded_queue.h"
#include "platform/error_output.h"

// One record's text made safe for one output line: bytes below 0x20, 0x7F, the backslash and
// bytes that are not part of valid UTF-8 become escapes ("\t", "\n", "\r", "\\", "\xHH");
// C1 control characters (U+0080 to U+009F), which some terminals obey, are written as the
// escapes of their two bytes. Other valid UTF-8 stands as it is.
std::string EscapeForOutput(std::string_view text);

using platform::kTellWaitMs;

// One message of the monitor on standard error: "Sirelo: " text LF (platform::TellProgramMessage).
void TellSireloMessage(const std::string& text);

// "[pid]" TAB EscapeForOutput(text) LF.
std::string FormatOutputRecord(std::uint32_t pid, std::string_view text);
// The same, appended to out.
void AppendOutputRecord(std::string& out, std::uint32_t pid, std::string_view text);

class CHeadlessOutput {
public:
    static constexpr std::size_t kDefaultBound = 8192;
    // What Stop spends at most on records the output still takes without waiting.
    static constexpr int kDrainMs = 300;
    // How long the writer lets records gather after the first one arrived at most: less when
    // half the queue fills first or Stop is called.
    static constexpr int kGatherMs = 10;
    // How much formatted text the writer hands to one write call at most.
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    explicit CHeadlessOutput(int fd, std::size_t bound = kDefaultBound, int errFd = 2);
    ~CHeadlessOutput();  // Stop()
    CHeadlessOutput(const CHeadlessOutput&) = delete;
    CHeadlessOutput& operator=(const CHeadlessOutput&) = delete;

    // Queues one record (text of len bytes); never blocks. After Stop records are dropped
    // and counted.
    void Put(std::uint32_t pid, const char* text, std::size_t len);

    // Records left out of the output so far.
    std::uint64_t Dropped() const;
    // Records queued and not yet taken by the writer thread.
    std::size_t Queued() const { return m_queue.Size(); }
    // The longest gather, read when one begins; tests lengthen it.
    std::atomic<int> GatherMs{kGatherMs};

    // Writes what the output takes within kDrainMs, abandons (and counts) the rest, reports
    // the count on the error output when not zero, and joins the writer thread. Idempotent.
    void Stop();

private:
    struct Record {
        std::uint32_t pid;
        std::string text;
    };
    void Run();
    void Report(const std::string& message, int waitMs = kTellWaitMs);
    void ReportNotRead(int waitMs);  // the start of a run of records left out

    int m_outFd;    // the descriptor written: a non-blocking one of our own, or the caller's
    bool m_ownOut;  // m_outFd was opened here
    int m_errFd;
    int m_wakeFd;  // eventfd, readable once Stop was called
    std::size_t m_bound;

    platform::BoundedQueue<Record, platform::FullPolicy::dropOldest> m_queue{m_bound};
    CGatherWait m_gather;                     // ended early by a queue half full and by Stop
    std::atomic<std::uint64_t> m_dropped{0};  // taken by the writer, then left out
    std::atomic<std::uint64_t> m_unreported{0};
    std::atomic<bool> m_notReadTold{false};  // the start of the current run was told
    std::atomic<bool> m_failed{false};       // writing failed (the output is gone)
    std::thread m_thread;
};
