#pragma once
// The daily log store: a worker thread that appends every queued record to the day file
// Log/Sirelo_YYYY-MM-DD.log beside the executable (local date), moves a file that grew past
// MaxSize aside into roll slot Log/Sirelo_YYYY-MM-DD_N.log, and deletes the files of days
// MaxDay or more days back.
//
// Threads: QueueLine and the settings members may be used from any thread (the router's);
// all file work happens on the worker. ACE must be initialised from Start until Stop
// returned.

#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <string>

class CConfig;

// Where the store reads the time. The default is the system clock; tests move time across
// midnight with their own.
class ILogClock {
public:
    virtual ~ILogClock() = default;
    virtual std::time_t Now() const = 0;
};

class CLogTask : public ACE_Task_Base {
public:
    static constexpr int kSizeCheckInterval = 300;  // records between size checks
    static constexpr int kStopDrainMs = 5000;       // Stop writes queued records this long

    // Settings, read by the worker at its next use. Assign directly or use ApplySettings.
    std::atomic<int> MaxRoll{5};                  // roll slots per day (below 1 used as 1)
    std::atomic<std::int64_t> MaxSize{10485760};  // bytes
    std::atomic<int> MaxDay{7};                   // days of history

    // baseDir: the directory that holds "Log/" and "Sirelo.ini" (with trailing "/"); empty
    // means GetModuleDir(). clock: not owned, must outlive the task; null means the system
    // clock. Creates the "Log" directory (one level, failures ignored) and names today's file.
    explicit CLogTask(const std::string& baseDir = std::string(), const ILogClock* clock = nullptr);
    // Stops and joins the worker when it still runs (as Stop).
    ~CLogTask() override;
    CLogTask(const CLogTask&) = delete;
    CLogTask& operator=(const CLogTask&) = delete;

    // MaxDay, MaxSize (megabytes, scaled to bytes in 64 bits) and MaxRoll from the record.
    void ApplySettings(const CConfig& config);

    // Queues "[pid]" TAB text as one record. False (the line not stored) when memory for
    // the copy cannot be had. Never waits for disk.
    bool QueueLine(int pid, const char* text);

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

private:
    void MakeBaseName();
    bool AppendLine(const std::string& record);
    long long CurrentFileSize() const;
    bool RollCurrentFile();
    void CloseCurrentFile();
    void RemoveOldFiles();
    void DayCheck();
    void WriteTaken(std::deque<std::string>& batch);
    std::time_t Now() const;

    std::string m_baseDir;
    const ILogClock* m_clock;
    ACE_Thread_Mutex m_queueLock;
    std::deque<std::string> m_queue;
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_active{false};
    std::string m_logDir;
    std::string m_baseName;
    unsigned m_rollCounter = 0;
    int m_currentDay = 0;  // local date as YYYYMMDD; 0 when the time was unavailable
    std::uint64_t m_taken = 0;
    std::atomic<std::uint64_t> m_takenCount{0};
    std::FILE* m_openFile = nullptr;  // the day file while a batch is written
};
