#include "monitor/log_task.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "monitor/config.h"
#include "monitor/log_files.h"
#include "monitor/module_dir.h"
#include "monitor/record_reuse.h"

namespace {

class SystemClock : public ILogClock {
public:
    std::time_t Now() const override { return std::time(nullptr); }
    std::int64_t SinceBootSec() const override {
        timespec ts{};
        return ::clock_gettime(CLOCK_BOOTTIME, &ts) == 0 ? ts.tv_sec : -1;
    }
};

const SystemClock g_systemClock;

// "+400 days 0 h 5 min", "-3 h 0 min".
std::string DescribeStep(std::int64_t seconds) {
    const char sign = seconds < 0 ? '-' : '+';
    std::uint64_t s =
        seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    const std::uint64_t days = s / 86400;
    s %= 86400;
    std::string out(1, sign);
    if (days > 0) out += std::to_string(days) + " days ";
    out += std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
    return out;
}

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
    m_stepWall = Now();
    m_stepBoot = m_clock->SinceBootSec();
    m_currentDay = logfiles::DateKey(m_stepWall);
    recordreuse::Apply(m_queue);
    m_gather.EndAtHalf(m_queue);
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
    return QueueRecord(0, pid, text);  // dated by the store's clock when written
}

bool CLogTask::QueueLine(const LineStamp& stamp, std::string_view text) {
    const std::time_t when = StampSeconds(stamp);
    return QueueRecord(when == 0 ? 1 : when, static_cast<int>(stamp.pid), text);
}

bool CLogTask::QueueRecord(std::time_t when, int pid, std::string_view text) {
    Record record;
    m_queue.TakeSpare(record);  // a written record's storage, when there is one
    try {
        record.when = when;
        record.text.clear();
        record.text.reserve(16 + text.size());
        logfiles::AppendRecordHead(record.text, pid);
        record.text.append(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return Queue(std::move(record));
}

bool CLogTask::Queue(Record record) {
    using Pushed = decltype(m_queue)::Pushed;
    const bool running = m_running.load(std::memory_order_acquire);
    // A worker that does not run makes no room: the record is refused rather than waited for.
    if (!running) return m_queue.TryPush(std::move(record)) == Pushed::queued;
    return m_queue.Push(std::move(record)) == Pushed::queued;
}

std::size_t CLogTask::QueuedCount() {
    return m_queue.Size();
}

void CLogTask::Start() {
    if (m_active.exchange(true)) return;
    m_stop = false;
    m_running.store(true);
    if (activate(0, 1, 0, 0, -1) != 0) {
        m_stop = true;
        m_active = false;
        m_running.store(false);
    }
}

bool CLogTask::Stop() {
    m_stop = true;
    m_gather.End();
    // The worker writes what was queued before the close (for kStopDrainMs at most); a
    // producer waiting for room returns at once.
    m_queue.Close();
    if (!m_active.exchange(false)) return true;
    return wait() == 0;
}

int CLogTask::svc() {
    ::pthread_setname_np(::pthread_self(), "sirelo-store");  // as ps -L and top -H show it
    ContinueRollRotation();
    RemoveOldFiles();
    std::vector<Record> batch;
    std::vector<Record> more;
    while (m_queue.WaitTake(batch)) {
        // A stream of records gathers for a moment, so a busy channel costs one wake-up and one
        // write per batch rather than per record.
        if (batch.size() < kGatherRecords && !m_stop.load()) GatherMore(batch, more);
        WriteTaken(batch);
        if (m_stop.load()) break;
    }
    m_running.store(false);
    // What was queued before the stop, for a bounded time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopDrainMs);
    while (std::chrono::steady_clock::now() < deadline && m_queue.TakeAll(batch, 4096))
        WriteTaken(batch);
    const std::uint64_t abandoned = m_queue.Size();
    if (abandoned > 0) {
        m_queue.TakeAll(batch);
        CountLost(abandoned, "the store was stopped before it could write them");
    }
    CloseCurrentFile();
    if (m_lostTotal > 0)
        Notify(LogFailure{LogFailure::Kind::write, m_failReason, LogFailure::Phase::total,
                          m_lostTotal});
    m_stop = true;
    return 0;
}

void CLogTask::GatherMore(std::vector<Record>& batch, std::vector<Record>& more) {
    m_gather.Wait(std::chrono::milliseconds(GatherMs.load()));
    if (m_queue.TakeAll(more))
        batch.insert(batch.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
}

void CLogTask::DayCheck(std::time_t when) {
    if (when == m_lastDayCheck) return;  // the date is looked up once a second at most
    m_lastDayCheck = when;
    // How far the store's clock moved beyond what passed since the last look. (The date
    // itself is the record's: a record keeps the day it was captured on.)
    const std::time_t now = Now();
    const std::int64_t boot = m_clock->SinceBootSec();
    const std::int64_t step =
        boot >= 0 && m_stepBoot >= 0
            ? (static_cast<std::int64_t>(now) - m_stepWall) - (boot - m_stepBoot)
            : 0;
    m_stepWall = now;
    m_stepBoot = boot;
    const std::int64_t day = logfiles::DateKey(when);
    if (day == 0 || day == m_currentDay) return;
    FlushPending();
    m_currentDay = day;
    CloseCurrentFile();
    m_baseName = MakeBaseNameFor(when);
    CConfig fresh;
    fresh.LoadFrom(m_baseDir + "Sirelo.ini");
    MaxDay = fresh.MaxDay;
    if (step > kClockStepSec || step < -kClockStepSec) {
        // The clock was set (by hand, or a time service's step): the new date says nothing of
        // how old the day files are, and a clock set ahead would delete them all. They are
        // looked at again at the next day change that passes as days do.
        Notify(LogFailure{LogFailure::Kind::clockStep, DescribeStep(step),
                          LogFailure::Phase::started, 0});
        return;
    }
    RemoveOldFiles();
}

void CLogTask::WriteTaken(std::vector<Record>& batch) {
    CheckOpenFile();
    for (Record& record : batch) {
        if (record.when == 0) {
            // Dated by the store's clock: what is pending goes out first, so the clock is
            // read with every record before it on disk.
            FlushPending();
            DayCheck(Now());
        } else {
            DayCheck(record.when);
        }
        if (m_taken % kSizeCheckInterval == 0) {
            FlushPending();
            if (CurrentFileSize() > MaxSize.load()) RollCurrentFile();
        }
        ++m_taken;
        AddToPending(record.text);
        if (m_pending.size() >= kWriteChunk) {
            FlushPending();
            // A long batch gives way between chunks to whatever else is ready on this
            // processor (the capture above all), so it never holds up a hand-over of the
            // channel for a whole time slice.
            ::sched_yield();
        } else if (record.when == 0) {
            FlushPending();
        }
        m_takenCount.fetch_add(1, std::memory_order_release);
    }
    FlushPending();
    m_queue.GiveBack(batch);  // the records' text storage, for the producer to fill again
}

void CLogTask::AddToPending(const std::string& text) {
    // Every line feed is stored as CR LF; nothing is added after the text.
    std::string_view rest(text);
    for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
        m_pending.append(rest.data(), lf);
        m_pending += "\r\n";
        rest.remove_prefix(lf + 1);
    }
    m_pending.append(rest.data(), rest.size());
    m_ends.push_back(m_pending.size());
}

void CLogTask::FlushPending() {
    if (m_ends.empty()) return;
    const std::size_t records = m_ends.size();
    if (m_fd < 0 && !OpenCurrentFile()) {
        CountLost(records, m_failReason);
        m_pending.clear();
        m_ends.clear();
        return;
    }
    struct stat st {};
    const off_t start = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    const char* p = m_pending.data();
    std::size_t left = m_pending.size();
    std::size_t done = 0;
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
        done += static_cast<std::size_t>(n);
    }
    if (left == 0) {
        if (m_failing) {
            m_failing = false;
            Notify(LogFailure{LogFailure::Kind::write, m_failReason, LogFailure::Phase::recovered,
                              m_lostSinceFailure});
            m_lostSinceFailure = 0;
        }
    } else {
        const std::string reason = SystemReason(CurrentFilePath());
        // Cut back to the last whole record: no cut record stays in the file.
        std::size_t whole = 0;
        std::size_t kept = 0;
        for (std::size_t end : m_ends) {
            if (end > done) break;
            whole = end;
            ++kept;
        }
        if (whole < done && start >= 0) (void)!::ftruncate(m_fd, start + static_cast<off_t>(whole));
        CloseCurrentFile();  // the next batch opens the file again
        CountLost(records - kept, reason);
    }
    m_pending.clear();
    m_ends.clear();
}

void CLogTask::CountLost(std::uint64_t records, const std::string& reason) {
    if (records == 0) return;
    m_failedWrites.fetch_add(records, std::memory_order_relaxed);
    m_lostTotal += records;
    m_lostSinceFailure += records;
    if (!m_failing) {
        m_failing = true;
        m_failReason = reason;
        Notify(LogFailure{LogFailure::Kind::write, reason, LogFailure::Phase::started, 0});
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

bool CLogTask::OpenCurrentFile() {
    const std::string path = CurrentFilePath();
    const auto open = [&] {
        return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    };
    m_fd = open();
    // The log folder was removed under the store (a clean-up): it is made again as at start
    // (one level, the user's only), rather than every record being lost from now on.
    if (m_fd < 0 && errno == ENOENT && (::mkdir(m_logDir.c_str(), 0700) == 0 || errno == EEXIST))
        m_fd = open();
    if (m_fd < 0) {
        if (!m_failing) m_failReason = SystemReason(path);
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        m_fileDev = st.st_dev;
        m_fileIno = st.st_ino;
    }
    return true;
}

void CLogTask::CheckOpenFile() {
    if (m_fd < 0) return;
    // Deleted (no link left) or replaced (the name leads to another file): a new one.
    struct stat open {};
    struct stat named {};
    const bool deleted = ::fstat(m_fd, &open) == 0 && open.st_nlink == 0;
    const bool replaced = !deleted && (::stat(CurrentFilePath().c_str(), &named) != 0 ||
                                       named.st_dev != m_fileDev || named.st_ino != m_fileIno);
    if (deleted || replaced) {
        CloseCurrentFile();
        m_reopened.fetch_add(1, std::memory_order_relaxed);
    }
}

void CLogTask::CloseCurrentFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

long long CLogTask::CurrentFileSize() const {
    struct stat st {};
    if (m_fd >= 0) {
        if (::fstat(m_fd, &st) != 0) return -1;
    } else if (::stat(CurrentFilePath().c_str(), &st) != 0) {
        return -1;
    }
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
    if (m_rollFailureReported) return;
    m_rollFailureReported = true;
    Notify(LogFailure{kind, reason, LogFailure::Phase::started, 0});
}

void CLogTask::Notify(const LogFailure& failure) {
    if (m_failureNotice) m_failureNotice(failure);
}
