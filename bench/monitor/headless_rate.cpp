// Throughput of "Sirelo --headless" against the raw rate of the debug channel, in one run.
//
//   bench_monitor_headless [lines-per-writer] [runs]
//
// For 1 and 4 writer processes (40-byte lines) it measures, median of the runs:
//   raw       a minimal reader process that only copies each line and offers the buffer
//             again (the ceiling);
//   headless  a copy of Sirelo in a temporary folder, default settings (include "*"), log
//             store on, standard output to /dev/null.
// Lines are counted as they arrive: by the raw reader, and for the monitor as the records in
// its day file after it stopped (it writes what it queued before it ends). A run that loses
// a line is reported.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbwin.h"
#include "platform/paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLine(40, 'x');

// Forks writers that each hand `lines` lines to the channel; returns the seconds until all
// ended and the number of lines they handed over.
double RunWriters(int writers, long lines, long* handed) {
    std::vector<pid_t> pids;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const auto start = Clock::now();
    for (int w = 0; w < writers; ++w) {
        pid_t p = ::fork();
        if (p == 0) {
            long ok = 0;
            for (long i = 0; i < lines; ++i)
                ok += platform::dbwin::WriteLine(static_cast<std::uint32_t>(::getpid()),
                                                 kLine.data(), kLine.size());
            (void)!::write(fds[1], &ok, sizeof ok);
            _exit(0);
        }
        pids.push_back(p);
    }
    ::close(fds[1]);
    *handed = 0;
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    long ok = 0;
    while (::read(fds[0], &ok, sizeof ok) == sizeof ok) *handed += ok;
    ::close(fds[0]);
    return secs;
}

std::atomic<bool> g_readerStop{false};  // lock-free, so the signal handler may set it
void OnReaderStop(int) {
    g_readerStop.store(true);
}

// Lines per second through a reader process that does nothing but copy (the same reader
// loop as the monitor's capture thread: offer the buffer, spin briefly, then wait).
double RawRate(int writers, long lines, long* lost) {
    int ready[2], count[2];
    if (::pipe(ready) != 0 || ::pipe(count) != 0) return -1;
    const pid_t reader = ::fork();
    if (reader == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnReaderStop;
        ::sigaction(SIGTERM, &sa, nullptr);
        platform::dbwin::Reader r;
        const char ok = r.Open() ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        char buf[platform::dbwin::kBufferSize];
        long got = 0;
        while (!g_readerStop.load()) {
            r.SignalBufferReady();
            const auto w = r.WaitData(g_readerStop, 50, platform::dbwin::kReaderSpin);
            if (w == platform::dbwin::Reader::Wait::failed) break;
            if (w != platform::dbwin::Reader::Wait::data) continue;
            r.CopyText(buf, sizeof buf);
            ++got;
        }
        r.Close();
        (void)!::write(count[1], &got, sizeof got);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(count[1]);
    char ok = 0;
    if (::read(ready[0], &ok, 1) != 1 || !ok) return -1;
    long handed = 0;
    const double secs = RunWriters(writers, lines, &handed);
    ::kill(reader, SIGTERM);
    long got = 0;
    if (::read(count[0], &got, sizeof got) != sizeof got) got = 0;
    ::waitpid(reader, nullptr, 0);
    ::close(ready[0]);
    ::close(count[0]);
    *lost = static_cast<long>(writers) * lines - got;
    return static_cast<double>(got) / secs;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines per second through a copy of Sirelo --headless.
double HeadlessRate(const std::string& sirelo, int writers, long lines, long* lost,
                    double* drainSecs) {
    char tmpl[] = "/tmp/sirelo-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return -1;
    const std::string dir = std::string(tmpl) + "/";
    std::filesystem::copy_file(sirelo, dir + "Sirelo");
    ::chmod((dir + "Sirelo").c_str(), 0755);
    ::mkdir((dir + "run").c_str(), 0700);

    const std::string exe = dir + "Sirelo";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + dir + "run");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--headless"), nullptr};
    pid_t monitor = -1;
    if (::posix_spawn(&monitor, exe.c_str(), &fa, nullptr, argv, envp.data()) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);

    // Ready when a line is taken by a reader (the monitor is the only one).
    const std::string probe = "probe";
    while (!platform::dbwin::WriteLine(1, probe.data(), probe.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    long handed = 0;
    const double secs = RunWriters(writers, lines, &handed);
    const auto stopAt = Clock::now();
    ::kill(monitor, SIGTERM);
    ::waitpid(monitor, nullptr, 0);
    *drainSecs = std::chrono::duration<double>(Clock::now() - stopAt).count();

    long stored = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "Log")) {
        const std::string text = ReadAll(e.path());
        for (std::size_t p = text.find("]\t" + kLine); p != std::string::npos;
             p = text.find("]\t" + kLine, p + 1))
            ++stored;
    }
    std::filesystem::remove_all(dir);
    *lost = static_cast<long>(writers) * lines - stored;
    return static_cast<double>(stored) / secs;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string sirelo = platform::GetModuleDir() + "../bin/Sirelo";
    if (!std::filesystem::exists(sirelo)) {
        std::fprintf(stderr, "Sirelo not found at %s\n", sirelo.c_str());
        return 1;
    }
    std::printf("%-8s %14s %14s %8s %10s\n", "writers", "raw lines/s", "headless l/s", "ratio",
                "stop (s)");
    for (int writers : {1, 4}) {
        std::vector<double> raw, headless, drains;
        for (int r = 0; r < runs; ++r) {
            long lostRaw = 0, lostHeadless = 0;
            double drain = 0;
            raw.push_back(RawRate(writers, lines, &lostRaw));
            headless.push_back(HeadlessRate(sirelo, writers, lines, &lostHeadless, &drain));
            drains.push_back(drain);
            if (lostRaw != 0 || lostHeadless != 0)
                std::fprintf(stderr, "run %d with %d writers lost lines: raw %ld, headless %ld\n",
                             r, writers, lostRaw, lostHeadless);
        }
        const double rr = Median(raw), hr = Median(headless);
        std::printf("%-8d %14.0f %14.0f %7.0f%% %10.3f\n", writers, rr, hr, 100.0 * hr / rr,
                    Median(drains));
    }
    return 0;
}
