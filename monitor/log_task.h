#pragma once
// The daily log store: a worker thread that appends every queued record to the day file
// Log/Sirelo_YYYY-MM-DD.log beside the executable (the local date of the record's stamp), moves
// a file that grew past MaxSize aside into roll slot Log/Sirelo_YYYY-MM-DD_N.log, and deletes
// the files of days MaxDay or more days back.
//
// Durability: the day file is held open for appending; the records the worker takes are
// written together (one write per batch of up to kWriteChunk bytes, never splitting a record),
// so every record the worker has taken is in the file once its batch ends. A write that stops
// part-way (a full disk) is cut back to the last whole record, so the file never holds a cut
// record. A day file deleted or replaced under the store is noticed (the open file is looked at
// before every batch) and a new one opened, in a "Log" directory made again (as the constructor
// makes it) when that was removed too; the size check looks at the open file.
//
// Failures: the first failed write after writing worked is reported (with the reason), the
// first write that works again is reported with the number of records lost meanwhile, and Stop
// reports the totals when anything was lost. Failed rolls are reported once.
//
// Queue: BoundedQueue, FullPolicy::wait, kMaxQueuedRecords records or kMaxQueuedBytes bytes.
// When it is full, QueueLine waits for room while the worker runs, so the routing thread is
// held back and no record is lost; a task whose worker is not running refuses the record
// instead (QueueLine returns false).
//
// Threads: QueueLine, the settings members and the counters may be used from any thread; all
// file work happens on the worker, which blocks on its queue while idle. ACE must be
// initialised from Start until Stop returned.

#include <sys/types.h>

#include <ace/Task.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/gather_wait.h"
#include "monitor/line_stamp.h"
#include "platform/bounded_queue.h"

class CConfig;

// Where the store reads the time. The default is the system clock; tests move time across
// midnight with their own.
class ILogClock {
public:
    virtual ~ILogClock() = default;
    virtual std::time_t Now() const = 0;
    // Seconds since the machine started, counting suspend, which no one can set; -1 when
    // not known (no step of Now() is looked for then).
    virtual std::int64_t SinceBootSec() const { return -1; }
};

// A failure of the store, as the failure notice reports it.
struct LogFailure {
    // clockStep: the date changed because the system time was set (reason says by how
    // much), not because a day passed; old day files were kept at this change.
    enum class Kind { write, roll, clockStep };
    // started: writing (or rolling) failed after it had worked; reason says why.
    // recovered: a write worked again; lost records were lost meanwhile.
    // total: at Stop, lost records were lost in all since Start.
    enum class Phase { started, recovered, total };
    Kind kind;
    std::string reason;  // the path and the system's message
    Phase phase = Phase::started;
    std::uint64_t lost = 0;
};

class CLogTask : public ACE_Task_Base {
public:
    static constexpr int kSizeCheckInterval = 300;  // records between size checks
    static constexpr int kStopDrainMs = 5000;       // Stop writes queued records this long
    static constexpr std::size_t kMaxQueuedRecords = 8192;
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;
    // A worker woken with fewer than kGatherRecords records lets more gather for kGatherMs,
    // less when the queue passes half its bound first or the task is stopped. In a flood the
    // worker then wakes about a hundred times a second rather than a thousand, and a record
    // still reaches the file within a few hundredths of a second.
    static constexpr std::size_t kGatherRecords = 64;
    static constexpr int kGatherMs = 10;
    static constexpr std::int64_t kClockStepSec = 3600;
    // Most bytes handed to one write call.
    static constexpr std::size_t kWriteChunk = 64 * 1024;

    // Settings, read by the worker at its next use. Assign directly or use ApplySettings.
    std::atomic<int> MaxRoll{5};                  // roll slots per day (below 1 used as 1)
    std::atomic<std::int64_t> MaxSize{10485760};  // bytes
    std::atomic<int> MaxDay{7};                   // days of history (below 1 used as 1)
    std::atomic<int> GatherMs{kGatherMs};         // longest gather, read when one begins

    // baseDir: the directory that holds "Log/" and "Sirelo.ini" (with trailing "/"); empty
    // means GetModuleDir(). clock: not owned, must outlive the task; null means the system
    // clock. Creates the "Log" directory (one level, mode 0700, failures ignored) and names
    // today's file. Day files are created with mode 0600; a roll keeps the file's mode.
    explicit CLogTask(const std::string& baseDir = std::string(), const ILogClock* clock = nullptr);
    // Stops and joins the worker when it still runs (as Stop).
    ~CLogTask() override;
    CLogTask(const CLogTask&) = delete;
    CLogTask& operator=(const CLogTask&) = delete;

    // MaxDay, MaxSize (megabytes, scaled to bytes in 64 bits) and MaxRoll from the record.
    void ApplySettings(const CConfig& config);

    // Queues "[pid]" TAB text as one record for the day of the stamp; waits while the queue is
    // full and the worker runs. False (the record not stored) when the worker does not run and
    // the queue is full, or memory for the copy cannot be had. Never waits for disk.
    bool QueueLine(const LineStamp& stamp, std::string_view text);
    // The same, the record dated by the store's clock when the worker writes it.
    bool QueueLine(int pid, std::string_view text);
    bool QueueLine(int pid, const char* text);

    // Called on the worker thread as LogFailure says; set before Start.
    void SetFailureNotice(std::function<void(const LogFailure&)> notice);

    // Starts the worker. Call once.
    void Start();
    // Asks the worker to end after writing the records still queued (at most for
    // kStopDrainMs), and waits for it. True when the wait succeeded.
    bool Stop();

    int svc() override;

    // Paths and names as the worker currently uses them.
    const std::string& LogDir() const { return m_logDir; }  // ends with "/"
    std::string CurrentFilePath() const;                    // worker thread or stopped
    static std::string MakeBaseNameFor(std::time_t when);   // "Sirelo_YYYY-MM-DD"

    // Records still waiting in the queue.
    std::size_t QueuedCount();
    // Records the worker has taken and appended (or tried to) since Start; any thread.
    std::uint64_t TakenCount() const { return m_takenCount.load(); }
    // Records that could not be written, and rolls that failed (the day file then grows on).
    std::uint64_t FailedWrites() const { return m_failedWrites.load(); }
    std::uint64_t FailedRolls() const { return m_failedRolls.load(); }
    // Times QueueLine had to wait for room.
    std::uint64_t FullWaits() const { return m_queue.Counters().fullWaits; }
    // Day files found deleted or replaced under the store (a new one was opened).
    std::uint64_t ReopenedFiles() const { return m_reopened.load(); }

private:
    struct Record {
        std::time_t when = 0;  // 0: dated by the store's clock when written
        std::string text;      // "[pid]" TAB text, line feeds not yet converted
    };
    struct RecordWeight {
        std::size_t operator()(const Record& r) const { return r.text.size(); }
    };

    bool QueueRecord(std::time_t when, int pid, std::string_view text);
    bool Queue(Record record);
    void MakeBaseName();
    bool OpenCurrentFile();
    void CheckOpenFile();
    long long CurrentFileSize() const;
    bool RollCurrentFile();
    void CloseCurrentFile();
    void RemoveOldFiles();
    void ContinueRollRotation();
    void DayCheck(std::time_t when);
    void GatherMore(std::vector<Record>& batch, std::vector<Record>& more);
    void WriteTaken(std::vector<Record>& batch);
    void AddToPending(const std::string& text);
    void FlushPending();
    void CountLost(std::uint64_t records, const std::string& reason);
    void ReportFailure(LogFailure::Kind kind, const std::string& reason);
    void Notify(const LogFailure& failure);
    std::time_t Now() const;

    std::string m_baseDir;
    const ILogClock* m_clock;

    platform::BoundedQueue<Record, platform::FullPolicy::wait, RecordWeight> m_queue{
        kMaxQueuedRecords, kMaxQueuedBytes};
    // The worker takes records (QueueLine may wait for room). Read with every record.
    std::atomic<bool> m_running{false};

    std::atomic<bool> m_stop{true};
    CGatherWait m_gather;  // ended early by a queue half full and by Stop
    std::atomic<bool> m_active{false};
    std::function<void(const LogFailure&)> m_failureNotice;
    bool m_rollFailureReported = false;

    // Worker thread only (after Start).
    std::string m_logDir;
    std::string m_baseName;
    unsigned m_rollCounter = 0;
    std::int64_t m_currentDay = 0;  // local date as YYYYMMDD; 0 when the time was unavailable
    std::time_t m_lastDayCheck = -1;
    // The store's clock and the time since boot when the date was last looked up: a day
    // change at which the clock moved more than kClockStepSec beyond (or behind) the time
    // since boot comes from a set clock, and removes no old day files.
    std::time_t m_stepWall = 0;
    std::int64_t m_stepBoot = -1;
    std::uint64_t m_taken = 0;
    int m_fd = -1;  // the day file, open for appending
    dev_t m_fileDev = 0;
    ino_t m_fileIno = 0;
    std::string m_pending;            // whole records, line feeds as CR LF, not yet written
    std::vector<std::size_t> m_ends;  // where each record in m_pending ends
    bool m_failing = false;           // writes fail since the last report
    std::string m_failReason;
    std::uint64_t m_lostSinceFailure = 0;
    std::uint64_t m_lostTotal = 0;

    std::atomic<std::uint64_t> m_takenCount{0};
    std::atomic<std::uint64_t> m_failedWrites{0};
    std::atomic<std::uint64_t> m_failedRolls{0};
    std::atomic<std::uint64_t> m_reopened{0};
};
