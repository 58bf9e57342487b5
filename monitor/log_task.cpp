#include "monitor/log_task.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>
#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "monitor/config.h"
#include "monitor/log_files.h"
#include "monitor/module_dir.h"
#include "platform/tick.h"

namespace {

class SystemClock : public ILogClock {
public:
    std::time_t Now() const override { return std::time(nullptr); }
};

const SystemClock g_systemClock;

}  // namespace

CLogTask::CLogTask(const std::string& baseDir, const ILogClock* clock)
    : m_baseDir(baseDir.empty() ? GetModuleDir() : baseDir),
      m_clock(clock ? clock : &g_systemClock) {
    if (!m_baseDir.empty() && m_baseDir.back() != '/') m_baseDir += '/';
    m_logDir = m_baseDir + "Log/";
    (void)::mkdir(m_logDir.c_str(), 0755);
    MakeBaseName();
    m_currentDay = logfiles::DateKey(Now());
}

CLogTask::~CLogTask() {
    Stop();
}

void CLogTask::ApplySettings(const CConfig& config) {
    MaxDay = config.MaxDay;
    MaxSize = static_cast<std::int64_t>(config.MaxSize) * 1048576;
    MaxRoll = config.MaxRoll;
}

std::time_t CLogTask::Now() const {
    return m_clock->Now();
}

bool CLogTask::QueueLine(int pid, const char* text) {
    try {
        char head[16];
        const int n = std::snprintf(head, sizeof head, "[%d]\t", pid);
        std::string record;
        record.reserve(static_cast<std::size_t>(n) +
                       (text ? std::char_traits<char>::length(text) : 0));
        record.append(head, static_cast<std::size_t>(n));
        if (text) record.append(text);
        ACE_Guard<ACE_Thread_Mutex> guard(m_queueLock);
        m_queue.push_back(std::move(record));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::size_t CLogTask::QueuedCount() {
    ACE_Guard<ACE_Thread_Mutex> guard(m_queueLock);
    return m_queue.size();
}

void CLogTask::Start() {
    if (m_active.exchange(true)) return;
    m_stop = false;
    if (activate(0, 1, 0, 0, -1) != 0) {
        m_stop = true;
        m_active = false;
    }
}

bool CLogTask::Stop() {
    m_stop = true;
    if (!m_active.exchange(false)) return true;
    return wait() == 0;
}

int CLogTask::svc() {
    RemoveOldFiles();
    std::deque<std::string> batch;
    while (!m_stop.load()) {
        DayCheck();
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_queueLock);
            batch.swap(m_queue);
        }
        if (!batch.empty()) {
            WriteTaken(batch);
        } else {
            ACE_Time_Value pause(0, 10000);
            ACE_OS::sleep(pause);
        }
    }
    // Write what was queued before the stop, for a bounded time.
    const std::uint64_t deadline = platform::TickCount() + kStopDrainMs;
    for (;;) {
        {
            ACE_Guard<ACE_Thread_Mutex> guard(m_queueLock);
            batch.swap(m_queue);
        }
        if (batch.empty() || platform::TickCount() > deadline) break;
        DayCheck();
        WriteTaken(batch);
    }
    m_stop = true;
    return 0;
}

void CLogTask::DayCheck() {
    const int today = logfiles::DateKey(Now());
    if (today == 0 || today == m_currentDay) return;
    m_currentDay = today;
    MakeBaseName();
    CConfig fresh;
    fresh.LoadFrom(m_baseDir + "Sirelo.ini");
    MaxDay = fresh.MaxDay;
    RemoveOldFiles();
}

void CLogTask::WriteTaken(std::deque<std::string>& batch) {
    while (!batch.empty()) {
        if (m_taken % kSizeCheckInterval == 0) {
            CloseCurrentFile();
            if (CurrentFileSize() > MaxSize.load()) RollCurrentFile();
        }
        ++m_taken;
        AppendLine(batch.front());
        batch.pop_front();
        if (batch.empty()) CloseCurrentFile();
        m_takenCount.fetch_add(1, std::memory_order_release);
    }
}

void CLogTask::MakeBaseName() {
    m_baseName = MakeBaseNameFor(Now());
}

std::string CLogTask::MakeBaseNameFor(std::time_t when) {
    return "Sirelo" + logfiles::DateSuffix(when);
}

std::string CLogTask::CurrentFilePath() const {
    return m_logDir + m_baseName + ".log";
}

bool CLogTask::AppendLine(const std::string& record) {
    if (!m_openFile) {
        m_openFile = std::fopen(CurrentFilePath().c_str(), "ab");
        if (!m_openFile) return false;
    }
    // Every line feed is stored as CR LF; nothing is added after the text.
    std::size_t from = 0;
    bool ok = true;
    while (from < record.size()) {
        const std::size_t lf = record.find('\n', from);
        const std::size_t end = lf == std::string::npos ? record.size() : lf;
        if (end > from)
            ok = std::fwrite(record.data() + from, 1, end - from, m_openFile) == end - from && ok;
        if (lf == std::string::npos) break;
        ok = std::fwrite("\r\n", 1, 2, m_openFile) == 2 && ok;
        from = lf + 1;
    }
    return ok;
}

void CLogTask::CloseCurrentFile() {
    if (m_openFile) std::fclose(m_openFile);
    m_openFile = nullptr;
}

long long CLogTask::CurrentFileSize() const {
    struct stat st {};
    if (::stat(CurrentFilePath().c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool CLogTask::RollCurrentFile() {
    int slots = MaxRoll.load();
    if (slots < 1) slots = 1;
    const unsigned n = m_rollCounter % static_cast<unsigned>(slots);
    ++m_rollCounter;
    const std::string target = m_logDir + m_baseName + "_" + std::to_string(n) + ".log";
    // A rename moves the whole file or nothing, so no record is lost when it fails.
    return std::rename(CurrentFilePath().c_str(), target.c_str()) == 0;
}

void CLogTask::RemoveOldFiles() {
    logfiles::RemoveDaysUpTo(m_logDir, Now(), MaxDay.load());
}
