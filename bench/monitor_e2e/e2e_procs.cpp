/*
 * Helpers for end-to-end runs that drive the debug channel from separate processes and measure the
 * readers. Writers forks children that each write lines starting with a tag and report, through
 * one pipe, how many were taken; Finish reaps them, sums their CPU time and context switches, and
 * reads those counts. StandAloneReader forks a process that runs a capture task and answers
 * one-byte commands on a pair of pipes, counting lines that carry the armed tag and optionally
 * storing every line. Monitor runs a copy of Sirelo in a temporary folder; Arm records where each
 * log file ends, and Stored counts the tagged records written after that point.
 */
#include "bench/monitor_e2e/e2e_procs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/log_files.h"
#include "monitor/regex/regex_matcher.h"
#include "platform/dbwin.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, which StatCpu then turns into an empty name.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stored uses these bytes to tell files apart under a reused inode; a head shorter than this is
// taken again as the file grows.
constexpr std::size_t kHeadBytes = 64;

// The first kHeadBytes bytes of a file (fewer when it is shorter).
std::string Head(const std::string& path) {
    std::string head(kHeadBytes, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // pread reads from offset 0 without moving any file position; an empty file or a failed read
    // gives an empty head.
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}

// Loops because a read on a pipe may return fewer bytes than asked; end of file (every writer
// closed) or an error gives false with buf partly filled.
bool ReadFull(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

void WriteFull(int fd, const void* buf, std::size_t n) {
    (void)!::write(fd, buf, n);
}

}  // namespace

namespace {

// The name and the CPU time (seconds) in a /proc stat text: "pid (name) state ... utime stime".
std::pair<std::string, double> StatCpu(const std::string& stat) {
    // The name lies between the first '(' and the last ')', since a name may itself hold spaces or
    // parentheses; text without them gives an empty name, which callers skip.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields are counted from 3 (the state after ") "); 14 is user time and 15 system time, in
    // clock ticks. With 100 ticks a second, utime 200 and stime 50 give 2.5 s. Text that ends
    // sooner leaves them zero.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return {stat.substr(open + 1, close - open - 1),
            static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK))};
}

}  // namespace

std::map<std::string, double> ThreadCpu(pid_t pid) {
    std::map<std::string, double> cpu;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    // Threads with the same name are summed into one entry, so the map is keyed by role rather
    // than by thread.
    if (DIR* d = ::opendir(base.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            // Skips "." and "..".
            if (e->d_name[0] == '.') continue;
            const std::string task = base + e->d_name;
            auto [name, seconds] = StatCpu(ReadAll(task + "/stat"));
            if (name.empty()) continue;
            // schedstat gives the time on a processor in nanoseconds; stat only in clock ticks,
            // too coarse for a run of a few tens of milliseconds.
            std::istringstream precise(ReadAll(task + "/schedstat"));
            // When schedstat can be read, its first field replaces the tick-based figure for this
            // thread.
            if (unsigned long long ns = 0; precise >> ns) seconds = static_cast<double>(ns) / 1e9;
            cpu[name] += seconds;
        }
        ::closedir(d);
    }
    return cpu;
}

// The CPU time comes from the process's own stat (all its threads, in ticks); the switches are
// summed over every thread's voluntary and nonvoluntary counts.
Usage ProcessUsage(pid_t pid) {
    Usage u;
    const std::string base = "/proc/" + std::to_string(pid);
    u.cpu = StatCpu(ReadAll(base + "/stat")).second;
    if (DIR* d = ::opendir((base + "/task").c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::istringstream in(ReadAll(base + "/task/" + e->d_name + "/status"));
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                    line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    u.switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
        ::closedir(d);
    }
    return u;
}

Writers::Writers(int writers, long lines, std::size_t size, const std::string& tag) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // In each child, snprintf puts the tag, the writer's index and the line's index at the front
    // of this copy before every write.
    std::string line(size, 'x');  // made before fork: the children do not allocate
    for (int w = 0; w < writers; ++w) {
        const pid_t p = ::fork();
        if (p == 0) {
            ::close(fds[0]);
            const auto pid = static_cast<std::uint32_t>(::getpid());
            long ok = 0;
            for (long i = 0; i < lines; ++i) {
                const int n = std::snprintf(line.data(), size, "%s%d %ld ", tag.c_str(), w, i);
                if (n > 0 && static_cast<std::size_t>(n) < size) line[n] = 'x';
                ok += platform::dbwin::WriteLine(pid, line.data(), size);
            }
            WriteFull(fds[1], &ok, sizeof ok);
            _exit(0);
        }
        m_pids.push_back(p);
        // A failed fork (-1) counts as ended, so Running never waits on it.
        m_ended.push_back(p <= 0);
    }
    ::close(fds[1]);
    // The parent closed its write end first, so reads here reach end of file once every child has
    // exited.
    m_results = fds[0];
}

// Reaps the children when Finish was never called, discarding their results.
Writers::~Writers() {
    if (!m_finished) {
        long handed = 0;
        Usage usage;
        Finish(&usage, &handed);
    }
}

bool Writers::Running() {
    bool running = false;
    for (std::size_t i = 0; i < m_pids.size(); ++i) {
        if (m_ended[i]) continue;
        struct rusage ru {};
        int status = 0;
        // WNOHANG keeps this from blocking; each child's rusage is added once, at the call that
        // reaps it.
        if (::wait4(m_pids[i], &status, WNOHANG, &ru) == m_pids[i]) {
            m_ended[i] = true;
            m_usage.cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
            m_usage.switches += static_cast<std::uint64_t>(ru.ru_nvcsw + ru.ru_nivcsw);
        } else {
            running = true;
        }
    }
    return running;
}

// Polls every millisecond until every child is reaped, then reads one count per child until end of
// file; a child that died before writing adds nothing.
void Writers::Finish(Usage* usage, long* handed) {
    while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_finished = true;
    *usage = m_usage;
    *handed = 0;
    long ok = 0;
    while (m_results >= 0 && ReadFull(m_results, &ok, sizeof ok)) *handed += ok;
    if (m_results >= 0) ::close(m_results);
    m_results = -1;
}

// ---- the stand-alone reader ----------------------------------------------------------------

namespace {

// Commands on the pipe to the reader: 'A' + length + tag (reply 'k'), 'C' (reply the count),
// 'Q' (ends).
//
// With a store file the handler also appends every line to it as the monitor's log store
// records it (its pid head, then the text) in writes of 64 KB, on the capture thread itself:
// the least a reader that stores every line has to do, without a thread or a queue. Arm
// empties the file, so each run writes into a fresh one like the monitor's day file.
[[noreturn]] void ReaderMain(int in, int out, const std::string& storeFile) {
    constexpr std::size_t kChunk = 64 * 1024;
    CAceInitHolder ace;
    // Shared by the capture thread's handler and this command loop, which both touch tag, count
    // and pending.
    std::mutex lock;
    std::string tag = "\x01";
    long count = 0;
    const int fd =
        storeFile.empty()
            ? -1
            : ::open(storeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    std::string pending;
    pending.reserve(2 * kChunk);
    // Writes until the whole buffer is out, since write may take part of it; on an error the rest
    // is dropped.
    auto flush = [&] {
        for (std::size_t done = 0; done < pending.size();) {
            const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        pending.clear();
    };
    CDebugCaptureTask capture;
    capture.SetLineHandler([&](std::uint32_t pid, const char* text) {
        std::lock_guard guard(lock);
        // A line counts when its text begins with the current tag.
        if (std::strncmp(text, tag.c_str(), tag.size()) == 0) ++count;
        if (fd < 0) return;
        logfiles::AppendRecordHead(pending, static_cast<int>(pid));
        pending += text;
        if (pending.size() >= kChunk) flush();
    });
    capture.Start();
    // Waits until the capture task has left notStarted, so the state sent below is its outcome.
    while (capture.State() == CaptureState::notStarted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const char ready =
        capture.State() == CaptureState::running && (storeFile.empty() || fd >= 0) ? 'k' : 'x';
    WriteFull(out, &ready, 1);
    for (;;) {
        char cmd = 0;
        // End of file on the command pipe, as when the parent has gone, also ends the loop.
        if (!ReadFull(in, &cmd, 1) || cmd == 'Q') break;
        if (cmd == 'A') {
            std::uint32_t n = 0;
            // After 'A' come a 4-byte length and that many bytes of tag.
            ReadFull(in, &n, sizeof n);
            std::string t(n, '\0');
            ReadFull(in, t.data(), n);
            {
                std::lock_guard guard(lock);
                tag = t;
                count = 0;
                if (fd >= 0) {
                    // Pending text and the file are both emptied under the lock; with O_APPEND
                    // later writes start at the new end.
                    pending.clear();
                    (void)!::ftruncate(fd, 0);
                }
            }
            WriteFull(out, "k", 1);
        } else if (cmd == 'C') {
            long c = 0;
            {
                std::lock_guard guard(lock);
                c = count;
            }
            WriteFull(out, &c, sizeof c);
        }
    }
    capture.SetLineHandler(nullptr);
    capture.Stop();
    if (fd >= 0) ::close(fd);
    // _exit skips the exit handlers and static destructors this child inherited through fork.
    _exit(0);
}

}  // namespace

StandAloneReader::StandAloneReader(bool storing) {
    std::string storeFile;
    if (storing) {
        char tmpl[] = "/tmp/sirelo-e2e-reader-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        m_dir = tmpl;
        storeFile = m_dir + "/store.log";
    }
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    const pid_t p = ::fork();
    if (p == 0) {
        ::close(down[1]);
        ::close(up[0]);
        // ReaderMain never returns, so the child never reaches the parent's code below.
        ReaderMain(down[0], up[1], storeFile);
    }
    ::close(down[0]);
    ::close(up[1]);
    m_toReader = down[1];
    m_fromReader = up[0];
    char ready = 0;
    // m_pid is set only when the child reports 'k'; otherwise the reader counts as not started.
    if (p > 0 && ReadFull(m_fromReader, &ready, 1) && ready == 'k') m_pid = p;
}

StandAloneReader::~StandAloneReader() {
    // 'Q' followed by waitpid makes the child stop capturing and close its file before the folder
    // is removed.
    if (m_toReader >= 0) WriteFull(m_toReader, "Q", 1);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    if (m_toReader >= 0) ::close(m_toReader);
    if (m_fromReader >= 0) ::close(m_fromReader);
    std::error_code ec;
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
}

// Blocks until the child answers, so lines written after Arm returns are counted under the new tag
// from zero.
void StandAloneReader::Arm(const std::string& tag) {
    const auto n = static_cast<std::uint32_t>(tag.size());
    WriteFull(m_toReader, "A", 1);
    WriteFull(m_toReader, &n, sizeof n);
    WriteFull(m_toReader, tag.data(), n);
    char ok = 0;
    ReadFull(m_fromReader, &ok, 1);
}

long StandAloneReader::Count() {
    WriteFull(m_toReader, "C", 1);
    long c = 0;
    ReadFull(m_fromReader, &c, sizeof c);
    return c;
}

// ---- Sirelo --------------------------------------------------------------------------------

Monitor::Monitor(const std::string& sirelo, Mode mode, const std::vector<std::string>& extraArgs) {
    char tmpl[] = "/tmp/sirelo-e2e-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    m_dir = std::string(tmpl) + "/";
    fs::copy_file(sirelo, m_dir + "Sirelo");
    ::chmod((m_dir + "Sirelo").c_str(), 0755);
    for (const char* sub : {"run", "config"}) ::mkdir((m_dir + sub).c_str(), 0700);
    // Settings for the copy, placed beside its executable in the temporary folder.
    std::ofstream(m_dir + "Sirelo.ini") << "[Configure]\nMaxSize=20\nMaxRoll=10\n";

    const std::string exe = m_dir + "Sirelo";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    // Inherited values of these three are dropped so each is set once, to the temporary folder or
    // offscreen.
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            v.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("XDG_RUNTIME_DIR=" + m_dir + "run");
    env.push_back("XDG_CONFIG_HOME=" + m_dir + "config");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    if (mode == Mode::headless) argv.push_back(const_cast<char*>("--headless"));
    for (const std::string& a : extraArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return;
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // The probe returns true once a reader has taken it, which shows the monitor is capturing.
    while (!platform::dbwin::WriteLine(1, "probe", 5)) {
        // Gives up after 40 seconds or when waitpid reports the process gone, killing it; m_pid -1
        // then makes Stop return 0.
        if (std::chrono::steady_clock::now() > deadline ||
            ::waitpid(m_pid, nullptr, WNOHANG) != 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Monitor::~Monitor() {
    Stop();
    if (!m_dir.empty()) fs::remove_all(m_dir);
}

// Returns the seconds from SIGTERM until the process has exited; a second call returns 0.
double Monitor::Stop() {
    if (m_pid <= 0) return 0;
    const auto start = std::chrono::steady_clock::now();
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Monitor::Arm(const std::string& tag) {
    // A record's text follows the closing bracket of its head and a tab, so this mark matches each
    // tagged record once.
    m_mark = "]\t" + tag;
    m_stored = 0;
    m_files.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_dir + "Log", ec)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0) continue;
        // Keyed by inode, so a file keeps its offset when renamed while rolling.
        Scan& scan = m_files[st.st_ino];
        scan.offset = static_cast<std::uint64_t>(st.st_size);
        scan.head = Head(e.path().string());
    }
}

std::uint64_t Monitor::Bytes() const {
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_dir + "Log", ec)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return bytes;
}

// Reads each file from its recorded offset in 1 MB reads; a file not seen by Arm starts at offset
// 0. m_stored grows across calls until the next Arm.
long Monitor::Stored() {
    std::error_code ec;
    std::vector<char> buf(1 << 20);
    for (const auto& e : fs::directory_iterator(m_dir + "Log", ec)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        Scan& scan = m_files[st.st_ino];
        const std::string head = Head(e.path().string());
        // The kept head is refreshed while shorter than kHeadBytes (the file was still growing); a
        // non-empty head that no longer matches means another file took this inode, so its scan
        // starts over.
        if (scan.head.size() < kHeadBytes || head.compare(0, scan.head.size(), scan.head) != 0) {
            if (!scan.head.empty() && head.compare(0, scan.head.size(), scan.head) != 0)
                scan = Scan{};  // another file under a reused inode
            scan.head = head;
        }
        for (;;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(scan.offset));
            if (n <= 0) break;
            scan.offset += static_cast<std::uint64_t>(n);
            std::string text = scan.carry;
            text.append(buf.data(), static_cast<std::size_t>(n));
            // Searching from p + 1 also counts marks that overlap.
            for (auto p = text.find(m_mark); p != std::string::npos; p = text.find(m_mark, p + 1))
                ++m_stored;
            // Keeps the last mark.size() - 1 bytes so a mark split across two reads is found next
            // time; a whole mark never fits in the carry, so none is counted twice. A 3-byte mark
            // keeps 2 bytes.
            const std::size_t keep = std::min(text.size(), m_mark.size() - 1);
            scan.carry = text.substr(text.size() - keep);
        }
        ::close(fd);
    }
    return m_stored;
}

}  // namespace e2e
