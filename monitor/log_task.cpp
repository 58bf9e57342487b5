#include "monitor/log_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "monitor/config.h"
#include "monitor/log_files.h"
#include "monitor/module_dir.h"

namespace {

class SystemClock : public ILogClock {
public:
    std::time_t Now() const override { return std::time(nullptr); }
};

const SystemClock g_systemClock;

std::string SystemReason(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

CLogTask::CLogTask(const std::string& baseDir, const ILogClock* clock)
    : m_baseDir(baseDir.empty() ? GetModuleDir() : baseDir),
      m_clock(clock ? clock : &g_systemClock) {
    if (!m_baseDir.empty() && m_baseDir.back() != '/') m_baseDir += '/';
    m_logDir = m_baseDir + "Log/";
    // The channel is private to its user, and so are its records.
    (void)::mkdir(m_logDir.c_str(), 0700);
    MakeBaseName();
    m_currentDay = logfiles::DateKey(Now());
}

CLogTask::~CLogTask() {
    Stop();
    CloseCurrentFile();
}

void CLogTask::ApplySettings(const CConfig& config) {
    MaxDay = config.MaxDay;
    MaxSize = static_cast<std::int64_t>(config.MaxSize) * 1048576;
    MaxRoll = config.MaxRoll;
}

void CLogTask::SetFailureNotice(std::function<void(const LogFailure&)> notice) {
    m_failureNotice = std::move(notice);
}

std::time_t CLogTask::Now() const {
    return m_clock->Now();
}

bool CLogTask::QueueLine(int pid, const char* text) {
    return QueueLine(pid, std::string_view(text ? text : ""));
}

bool CLogTask::QueueLine(int pid, std::string_view text) {
    std::string record;
    try {
        record.reserve(16 + text.size());
        logfiles::AppendRecordHead(record, pid);
        record.append(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::unique_lock guard(m_queueLock);
    auto full = [&] {
        return m_queue.size() >= kMaxQueuedRecords ||
               (!m_queue.empty() && m_queuedBytes + record.size() > kMaxQueuedBytes);
    };
    if (full()) {
        if (!m_running) return false;
        m_fullWaits.fetch_add(1, std::memory_order_relaxed);
        m_notFull.wait(guard, [&] { return !full() || !m_running; });
        if (full()) return false;
    }
    m_queuedBytes += record.size();
    m_queue.push_back(std::move(record));
    const bool wake = (m_workerIdle && m_queue.size() == 1) || m_queue.size() == kWakeBatch;
    guard.unlock();
    if (wake) m_notEmpty.notify_one();
    return true;
}

std::size_t CLogTask::QueuedCount() {
    std::lock_guard guard(m_queueLock);
    return m_queue.size();
}

void CLogTask::Start() {
    if (m_active.exchange(true)) return;
    m_stop = false;
    {
        std::lock_guard guard(m_queueLock);
        m_running = true;
    }
    if (activate(0, 1, 0, 0, -1) != 0) {
        m_stop = true;
        m_active = false;
        std::lock_guard guard(m_queueLock);
        m_running = false;
    }
}

bool CLogTask::Stop() {
    {
        std::lock_guard guard(m_queueLock);
        m_stop = true;
    }
    m_notEmpty.notify_all();
    if (!m_active.exchange(false)) return true;
    return wait() == 0;
}

bool CLogTask::TakeBatch(std::deque<std::string>& batch, bool wait) {
    std::unique_lock guard(m_queueLock);
    if (wait) {
        if (m_queue.empty()) {
            m_workerIdle = true;
            m_notEmpty.wait(guard, [&] { return !m_queue.empty() || m_stop.load(); });
            m_workerIdle = false;
        }
        m_notEmpty.wait_for(guard, std::chrono::milliseconds(kGatherMs),
                            [&] { return m_queue.size() >= kWakeBatch || m_stop.load(); });
    }
    if (m_queue.empty()) return false;
    batch.swap(m_queue);
    m_queuedBytes = 0;
    guard.unlock();
    m_notFull.notify_all();
    return true;
}

int CLogTask::svc() {
    ContinueRollRotation();
    RemoveOldFiles();
    std::deque<std::string> batch;
    while (!m_stop.load()) {
        if (TakeBatch(batch, true)) WriteTaken(batch);
    }
    // Write what was queued before the stop, for a bounded time; producers no longer wait.
    {
        std::lock_guard guard(m_queueLock);
        m_running = false;
    }
    m_notFull.notify_all();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopDrainMs);
    while (std::chrono::steady_clock::now() < deadline && TakeBatch(batch, false))
        WriteTaken(batch);
    CloseCurrentFile();
    m_stop = true;
    return 0;
}

void CLogTask::DayCheck() {
    const std::time_t now = Now();
    if (now == m_lastDayCheck) return;  // the date is looked up once a second at most
    m_lastDayCheck = now;
    const std::int64_t today = logfiles::DateKey(now);
    if (today == 0 || today == m_currentDay) return;
    m_currentDay = today;
    CloseCurrentFile();
    MakeBaseName();
    CConfig fresh;
    fresh.LoadFrom(m_baseDir + "Sirelo.ini");
    MaxDay = fresh.MaxDay;
    RemoveOldFiles();
}

void CLogTask::WriteTaken(std::deque<std::string>& batch) {
    while (!batch.empty()) {
        DayCheck();
        if (m_taken % kSizeCheckInterval == 0 && CurrentFileSize() > MaxSize.load())
            RollCurrentFile();
        ++m_taken;
        if (!AppendLine(batch.front())) m_failedWrites.fetch_add(1, std::memory_order_relaxed);
        batch.pop_front();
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
    if (m_fd < 0) {
        const std::string path = CurrentFilePath();
        m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            ReportFailure(LogFailure::Kind::write, SystemReason(path));
            return false;
        }
    }
    // Every line feed is stored as CR LF; nothing is added after the text.
    m_writeBuf.clear();
    std::string_view rest(record);
    for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
        m_writeBuf.append(rest.data(), lf);
        m_writeBuf += "\r\n";
        rest.remove_prefix(lf + 1);
    }
    m_writeBuf.append(rest.data(), rest.size());
    // One write per record; a short write (a full disk) is completed or reported.
    const char* p = m_writeBuf.data();
    std::size_t left = m_writeBuf.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ReportFailure(LogFailure::Kind::write, SystemReason(CurrentFilePath()));
            CloseCurrentFile();  // the next record opens the file again
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void CLogTask::CloseCurrentFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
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
    CloseCurrentFile();
    // A rename moves the whole file or nothing, so no record is lost when it fails.
    if (std::rename(CurrentFilePath().c_str(), target.c_str()) == 0) return true;
    m_failedRolls.fetch_add(1, std::memory_order_relaxed);
    ReportFailure(LogFailure::Kind::roll, SystemReason(target));
    return false;
}

void CLogTask::ContinueRollRotation() {
    // A monitor started again on the same day goes on after the newest roll slot of today,
    // so its first roll takes the oldest copy instead of one written minutes ago.
    int slots = MaxRoll.load();
    if (slots < 1) slots = 1;
    std::int64_t newest = -1;
    for (int n = 0; n < slots; ++n) {
        struct stat st {};
        const std::string path = m_logDir + m_baseName + "_" + std::to_string(n) + ".log";
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::int64_t stamp =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (stamp >= newest) {
            newest = stamp;
            m_rollCounter = static_cast<unsigned>(n) + 1;
        }
    }
}

void CLogTask::RemoveOldFiles() {
    logfiles::RemoveDaysUpTo(m_logDir, Now(), MaxDay.load());
}

void CLogTask::ReportFailure(LogFailure::Kind kind, const std::string& reason) {
    if (m_failureReported) return;
    m_failureReported = true;
    if (m_failureNotice) m_failureNotice(LogFailure{kind, reason});
}
