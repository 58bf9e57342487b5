#pragma once
// The daily log store: a worker thread that appends every queued record to the day file
// Log/Sirelo_YYYY-MM-DD.log beside the executable (local date), moves a file that grew past
// MaxSize aside into roll slot Log/Sirelo_YYYY-MM-DD_N.log, and deletes the files of days
// MaxDay or more days back.
//
// Durability: the day file is held open for appending and each record goes to it with one
// write, so the file is complete after every record (a crash of the monitor loses no record
// the worker has taken). Failed writes and rolls are counted; the first one is reported once
// through the failure notice.
//
// Queue: at most kMaxQueuedRecords records or kMaxQueuedBytes bytes wait (besides the batch
// the worker is writing). When it is full, QueueLine waits for room while the worker runs, so
// the routing thread is held back and no record is lost; a task whose worker is not running
// refuses the record instead (QueueLine returns false).
//
// Threads: QueueLine, the settings members and the counters may be used from any thread; all
// file work happens on the worker, which blocks on its queue while idle. ACE must be
// initialised from Start until Stop returned.

#include <ace/Task.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class CConfig;

// Where the store reads the time. The default is the system clock; tests move time across
// midnight with their own.
class ILogClock {
public:
    virtual ~ILogClock() = default;
    virtual std::time_t Now() const = 0;
};

// A failure of the store, as reported once by the failure notice.
struct LogFailure {
    enum class Kind { write, roll };
    Kind kind;
    std::string reason;  // the path and the system's message
};

class CLogTask : public ACE_Task_Base {
public:
    static constexpr int kSizeCheckInterval = 300;  // records between size checks
    static constexpr int kStopDrainMs = 5000;       // Stop writes queued records this long
    static constexpr std::size_t kMaxQueuedRecords = 8192;
    static constexpr std::size_t kMaxQueuedBytes = 8u << 20;
    // A worker woken by a record waits up to kGatherMs for kWakeBatch records before it
    // writes, so a busy channel costs a wake-up per batch rather than per record; an idle
    // worker blocks without a time-out.
    static constexpr std::size_t kWakeBatch = 64;
    static constexpr int kGatherMs = 1;

    // Settings, read by the worker at its next use. Assign directly or use ApplySettings.
    std::atomic<int> MaxRoll{5};                  // roll slots per day (below 1 used as 1)
    std::atomic<std::int64_t> MaxSize{10485760};  // bytes
    std::atomic<int> MaxDay{7};                   // days of history (below 1 used as 1)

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

    // Queues "[pid]" TAB text as one record; waits while the queue is full and the worker
    // runs. False (the record not stored) when the worker does not run and the queue is
    // full, or memory for the copy cannot be had. Never waits for disk.
    bool QueueLine(int pid, std::string_view text);
    bool QueueLine(int pid, const char* text);

    // Called once, on the worker thread, with the first failed write or roll; set before
    // Start. Later failures are only counted.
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
    std::uint64_t FullWaits() const { return m_fullWaits.load(); }

private:
    void MakeBaseName();
    bool AppendLine(const std::string& record);
    long long CurrentFileSize() const;
    bool RollCurrentFile();
    void CloseCurrentFile();
    void RemoveOldFiles();
    void ContinueRollRotation();
    void DayCheck();
    void WriteTaken(std::deque<std::string>& batch);
    bool TakeBatch(std::deque<std::string>& batch, bool wait);
    void ReportFailure(LogFailure::Kind kind, const std::string& reason);
    std::time_t Now() const;

    std::string m_baseDir;
    const ILogClock* m_clock;

    std::mutex m_queueLock;  // guards the queue, its byte count and m_running
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<std::string> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_workerIdle = false;  // the worker blocks until a record arrives
    bool m_running = false;     // the worker takes records (QueueLine may wait for room)

    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_active{false};
    std::function<void(const LogFailure&)> m_failureNotice;
    bool m_failureReported = false;

    // Worker thread only (after Start).
    std::string m_logDir;
    std::string m_baseName;
    unsigned m_rollCounter = 0;
    std::int64_t m_currentDay = 0;  // local date as YYYYMMDD; 0 when the time was unavailable
    std::time_t m_lastDayCheck = -1;
    std::uint64_t m_taken = 0;
    int m_fd = -1;           // the day file, open for appending
    std::string m_writeBuf;  // one record with its line feeds as CR LF

    std::atomic<std::uint64_t> m_takenCount{0};
    std::atomic<std::uint64_t> m_failedWrites{0};
    std::atomic<std::uint64_t> m_failedRolls{0};
    std::atomic<std::uint64_t> m_fullWaits{0};
};
