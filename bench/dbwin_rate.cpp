// The raw rate of the debug channel and what the reader pays for it: one or four writer
// processes, a reader that runs the capture thread's loop (wait with or without the spin,
// copy and stamp, offer the buffer at once).
//
//   bench_dbwin_rate [lines] [runs] [sparse|pin]
//     sparse: only the idle and sparse figures; pin: reader on CPU 0, writers on CPU 1
//
// Prints, for 40-byte and 4000-byte lines, without and with the reader's spin, the minimum,
// median and maximum lines per second over the runs of the stamped take (the rate is
// two-moded: it depends on whether writer and reader share a CPU), the median of a take
// without the stamp's time and name in runs taken in turn with those, their ratio, and the
// reader's CPU time per line of each; then the reader's CPU use when idle and at 1,000 sparse
// lines per second.
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbwin.h"

namespace {

using std::chrono::microseconds;

int g_writerCpu = -1;  // "pin": reader on CPU 0, writer on CPU 1

void Pin(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// How the reader takes each line.
enum class Take { plain, stamped };

// A writer process: lines of the given size, back to back or (intervalUs > 0) one every
// intervalUs microseconds on the monotonic clock.
pid_t StartWriter(std::size_t bytes, long lines, long intervalUs, microseconds writerSpin) {
    const std::string text(bytes, 'x');
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    Pin(g_writerCpu);
    platform::dbwin::SetWriterSpin(writerSpin);
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < lines; ++i) {
        if (intervalUs > 0) {
            next.tv_nsec += intervalUs * 1000;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        if (!platform::dbwin::WriteLine(1, text.c_str(), text.size())) _exit(1);
    }
    _exit(0);
}

struct Run {
    bool ok = false;
    double linesPerSec = 0;
    double cpuUsPerLine = 0;  // reader
    double cpuShare = 0;      // reader CPU time / wall time
};

// The reader side on this thread, from the first line to the last.
Run ReadAll(platform::dbwin::Reader& reader, const std::vector<pid_t>& writers, long lines,
            microseconds spin, Take take) {
    std::atomic<bool> stop{false};
    char buf[platform::dbwin::kBufferSize];
    auto stamped = std::make_unique<platform::dbwin::TakenLine>();
    long got = 0;
    double wall0 = 0, cpu0 = 0;
    while (got < lines) {
        if (reader.WaitData(stop, 2000, spin) != platform::dbwin::Reader::Wait::data) break;
        if (got == 0) {  // measured from the first line, not from the fork
            wall0 = WallSeconds();
            cpu0 = ThreadCpuSeconds();
        }
        if (take == Take::stamped) {
            reader.Take(stamped.get());
        } else {
            std::uint32_t pid = 0;
            reader.TakeLine(&pid, buf, sizeof buf);
        }
        ++got;
    }
    Run r;
    const double wall = WallSeconds() - wall0, cpu = ThreadCpuSeconds() - cpu0;
    r.ok = got == lines;
    for (const pid_t writer : writers) {
        int status = 0;
        ::waitpid(writer, &status, 0);
        r.ok = r.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    r.linesPerSec = static_cast<double>(lines - 1) / wall;
    r.cpuUsPerLine = cpu * 1e6 / static_cast<double>(lines - 1);
    r.cpuShare = cpu / wall;
    return r;
}

Run RunOnce(std::size_t bytes, long lines, long intervalUs, microseconds spin,
            microseconds writerSpin = microseconds(0), int writers = 1, Take take = Take::stamped) {
    platform::dbwin::Reader reader;
    if (!reader.Open()) {
        std::fprintf(stderr, "%s\n", reader.Problem().c_str());
        return {};
    }
    reader.SignalBufferReady();
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w)
        pids.push_back(StartWriter(bytes, lines / writers, intervalUs, writerSpin));
    Run r = ReadAll(reader, pids, lines / writers * writers, spin, take);
    reader.Close();
    return r;
}

// The reader's CPU share while nothing is written for seconds.
double IdleShare(double seconds) {
    platform::dbwin::Reader reader;
    if (!reader.Open()) return -1;
    reader.SignalBufferReady();
    std::atomic<bool> stop{false};
    double share = 0;
    std::thread t([&] {
        auto line = std::make_unique<platform::dbwin::TakenLine>();
        const double wall0 = WallSeconds(), cpu0 = ThreadCpuSeconds();
        while (
            reader.WaitData(stop, platform::dbwin::kReaderPollMs, platform::dbwin::kReaderSpin) ==
            platform::dbwin::Reader::Wait::data) {
            reader.Take(line.get());
        }
        share = (ThreadCpuSeconds() - cpu0) / (WallSeconds() - wall0);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    t.join();
    reader.Close();
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string mode = argc > 3 ? argv[3] : "";
    const bool sparseOnly = mode == "sparse";
    if (mode == "pin") {
        Pin(0);
        g_writerCpu = 1;
    }
    struct Config {
        std::size_t bytes;
        microseconds spin;
        microseconds writerSpin;
        int writers;
    };
    const microseconds none(0), spin = platform::dbwin::kReaderSpin;
    const Config configs[] = {{40, none, none, 1},   {40, spin, none, 1},   {40, spin, spin, 1},
                              {40, spin, none, 4},   {4000, none, none, 1}, {4000, spin, none, 1},
                              {4000, spin, spin, 1}, {4000, spin, none, 4}};
    std::printf("%-6s %-9s %-2s %10s %10s %10s %10s %7s %9s %9s\n", "bytes", "spin r/w", "w",
                "min l/s", "median", "max l/s", "plain med", "ratio", "us/line", "plain us");
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (const Config& c : configs) {
        if (sparseOnly) break;
        std::vector<double> rates, cpu, plainRates, plainCpu;
        for (int r = 0; r < runs; ++r) {
            // Taken in turn, so that both see the same machine.
            const Run run = RunOnce(c.bytes, lines, 0, c.spin, c.writerSpin, c.writers);
            const Run plain =
                RunOnce(c.bytes, lines, 0, c.spin, c.writerSpin, c.writers, Take::plain);
            if (!run.ok || !plain.ok) {
                std::fprintf(stderr, "run lost lines (another reader on the channel?)\n");
                return 1;
            }
            rates.push_back(run.linesPerSec);
            cpu.push_back(run.cpuUsPerLine);
            plainRates.push_back(plain.linesPerSec);
            plainCpu.push_back(plain.cpuUsPerLine);
        }
        std::sort(rates.begin(), rates.end());
        const std::string spins =
            std::to_string(c.spin.count()) + "/" + std::to_string(c.writerSpin.count()) + "us";
        std::printf("%-6zu %-9s %-2d %10.0f %10.0f %10.0f %10.0f %7.2f %9.2f %9.2f\n", c.bytes,
                    spins.c_str(), c.writers, rates.front(), median(rates), rates.back(),
                    median(plainRates), median(rates) / median(plainRates), median(cpu),
                    median(plainCpu));
    }
    const double idle = IdleShare(5.0);
    std::printf("idle reader: %.4f %% of a core over 5 s\n", idle * 100);
    for (const microseconds readerSpin : {none, spin}) {
        const Run sparse = RunOnce(40, 5000, 1000, readerSpin);
        if (!sparse.ok) return 1;
        std::printf(
            "1,000 sparse lines/s, reader spin %ldus: reader %.3f %% of a core, %.2f us/line\n",
            static_cast<long>(readerSpin.count()), sparse.cpuShare * 100, sparse.cpuUsPerLine);
    }
    return 0;
}
