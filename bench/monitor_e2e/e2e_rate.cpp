// The monitor a user runs, end to end: the real Sirelo executable, headless and windowed
// (offscreen, one capture window on all processes, default settings), against a stand-alone
// reader with the same capture loop (copy, spin, hand-back) in the same run.
//
//   bench_monitor_e2e [runs] [scale]
//
// A second stand-alone reader ("rdr+file") also stores every line it takes, as the monitor's
// log store records it, in 64 KB writes on its capture thread: its share is what storing alone
// costs on this machine, the most a monitor that stores every line can reach here.
//
// For 40, 400 and 4000-byte lines and 1 and 4 writer processes, each side takes the same
// lines (200,000 / 100,000 / 20,000 in all, times scale). The readers take them runs times
// before the monitors and runs times after them. Per side it prints lines per second
// (min / median / max over its runs) and the median's share of the reader's; lines lost,
// summed over the runs (the reader's from its own count, the monitor's counted from its day
// and roll files, never left out of the figures); the CPU time and the context switches per
// line of the reader or monitor process, and the writers' context switches per line.
//
// The time of a run is from the writers' start until the writers ended (reader) or until the
// last record was in the log files (monitor), so a monitor that takes lines faster than it
// stores them is not counted faster than it is. When that was is told by the files' sizes;
// they are read and their records counted only once the sizes have settled, so the bench
// takes no CPU time from the monitor while the lines flow and the reading is not counted as
// the monitor's time.
//
// Then, for the monitors, the CPU time per line of each of their threads, read from /proc
// before and after each run.
//
// Last, the time a headless monitor takes to end on SIGTERM right after a burst of lines,
// without forwarding and while forwarding to a collector that never reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/monitor_e2e/e2e_procs.h"
#include "platform/paths.h"
#include "testkit/silent_collector.h"

namespace {

using Clock = std::chrono::steady_clock;

double Secs(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct Sample {
    double rate = 0;
    long lost = 0;
    double cpuPerLine = 0;  // seconds
    double switchesPerLine = 0;
    double writerSwitchesPerLine = 0;
    // A monitor's CPU time per line by thread, in the columns of kThreadColumns (seconds).
    std::vector<double> threadCpuPerLine;
};

// The monitor's threads in the second table, by the name each gives itself; "main" is the
// process's first thread (the window's in the windowed monitor), "other" every other thread.
struct ThreadColumn {
    const char* title;
    const char* name;
};
constexpr ThreadColumn kThreadColumns[] = {{"capture", "sirelo-capture"},
                                           {"store", "sirelo-store"},
                                           {"stdout", "sirelo-stdout"},
                                           {"main", "Sirelo"},
                                           {"other", nullptr}};

std::vector<double> ThreadCpuPerLine(const std::map<std::string, double>& before,
                                     const std::map<std::string, double>& after, long lines) {
    std::vector<double> columns(std::size(kThreadColumns), 0.0);
    for (const auto& [name, seconds] : after) {
        const auto was = before.find(name);
        const double spent = seconds - (was == before.end() ? 0.0 : was->second);
        std::size_t c = 0;
        while (kThreadColumns[c].name && name != kThreadColumns[c].name) ++c;
        columns[c] += spent / static_cast<double>(std::max(lines, 1L));
    }
    return columns;
}

struct Row {
    std::size_t size;
    int writers;
    const char* side;
    std::vector<Sample> samples;
};

// The sides of the table, in the order they are printed.
constexpr const char* kSides[] = {"reader", "rdr+file", "headless", "windowed"};

int g_tag = 0;
std::string NextTag() {
    return "E2E" + std::to_string(++g_tag) + "_";
}

Sample ReaderRun(e2e::StandAloneReader& reader, int writers, long total, std::size_t size) {
    const std::string tag = NextTag();
    reader.Arm(tag);
    const e2e::Usage before = e2e::ProcessUsage(reader.Pid());
    e2e::Usage writerUsage;
    long handed = 0;
    const auto start = Clock::now();
    {
        e2e::Writers run(writers, total / writers, size, tag);
        run.Finish(&writerUsage, &handed);
    }
    const auto end = Clock::now();
    // The last line may still be in the reader's handler when its writer has ended.
    long got = reader.Count();
    for (auto last = Clock::now(); got < total && Secs(last, Clock::now()) < 1.0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const long now = reader.Count();
        if (now != got) last = Clock::now();
        got = now;
    }
    const e2e::Usage after = e2e::ProcessUsage(reader.Pid());
    Sample s;
    s.rate = static_cast<double>(got) / Secs(start, end);
    s.lost = total - got;
    s.cpuPerLine = (after.cpu - before.cpu) / static_cast<double>(std::max(got, 1L));
    s.switchesPerLine = static_cast<double>(after.switches - before.switches) /
                        static_cast<double>(std::max(got, 1L));
    s.writerSwitchesPerLine =
        static_cast<double>(writerUsage.switches) / static_cast<double>(std::max(got, 1L));
    return s;
}

Sample MonitorRun(e2e::Monitor& monitor, int writers, long total, std::size_t size) {
    const std::string tag = NextTag();
    monitor.Arm(tag);
    const e2e::Usage before = e2e::ProcessUsage(monitor.Pid());
    const auto threadsBefore = e2e::ThreadCpu(monitor.Pid());
    e2e::Usage writerUsage;
    long handed = 0;
    const auto start = Clock::now();
    {
        e2e::Writers run(writers, total / writers, size, tag);
        run.Finish(&writerUsage, &handed);
    }
    auto end = Clock::now();
    // The run ends when the last record is in the log files: when their sizes last changed,
    // seen by polling a stat of each every millisecond. Counting the records means reading
    // the files (40 MB after a run of 4000-byte lines), which takes the bench long enough to
    // matter beside a run of 50 ms, so it is done only once the sizes have settled for
    // kSettle, and again after each later change; a run that still misses records ends when
    // nothing changed for 3 s.
    constexpr auto kSettle = std::chrono::milliseconds(50);
    std::uint64_t bytes = monitor.Bytes();
    auto changed = Clock::now();
    long stored = 0;
    for (bool counted = false;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::uint64_t now = monitor.Bytes();
        if (now != bytes) {
            bytes = now;
            changed = Clock::now();
            counted = false;
            continue;
        }
        if (counted || Clock::now() - changed < kSettle) {
            if (Secs(changed, Clock::now()) >= 3.0) break;
            continue;
        }
        stored = monitor.Stored();
        counted = true;
        if (stored >= total) break;
    }
    end = std::max(end, changed);
    const e2e::Usage after = e2e::ProcessUsage(monitor.Pid());
    Sample s;
    s.threadCpuPerLine = ThreadCpuPerLine(threadsBefore, e2e::ThreadCpu(monitor.Pid()), stored);
    s.rate = static_cast<double>(stored) / Secs(start, end);
    s.lost = total - stored;
    s.cpuPerLine = (after.cpu - before.cpu) / static_cast<double>(std::max(stored, 1L));
    s.switchesPerLine = static_cast<double>(after.switches - before.switches) /
                        static_cast<double>(std::max(stored, 1L));
    s.writerSwitchesPerLine =
        static_cast<double>(writerUsage.switches) / static_cast<double>(std::max(stored, 1L));
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
std::vector<double> Field(const Row& r, F f) {
    std::vector<double> v;
    for (const Sample& s : r.samples) v.push_back(f(s));
    return v;
}

void Print(const std::vector<Row>& rows) {
    std::printf("%6s %3s %-9s %9s %9s %9s %6s %6s %8s %7s %7s\n", "bytes", "wr", "side", "min l/s",
                "med l/s", "max l/s", "share", "lost", "cpu us/l", "cs/l", "wr cs/l");
    double readerMedian = 0;
    for (const Row& r : rows) {
        const auto rates = Field(r, [](const Sample& s) { return s.rate; });
        const double med = Median(rates);
        if (std::string(r.side) == "reader") readerMedian = med;
        long lost = 0;
        for (const Sample& s : r.samples) lost += s.lost;
        std::printf("%6zu %3d %-9s %9.0f %9.0f %9.0f %5.0f%% %6ld %8.2f %7.2f %7.2f\n", r.size,
                    r.writers, r.side, *std::min_element(rates.begin(), rates.end()), med,
                    *std::max_element(rates.begin(), rates.end()),
                    readerMedian > 0 ? 100.0 * med / readerMedian : 0.0, lost,
                    1e6 * Median(Field(r, [](const Sample& s) { return s.cpuPerLine; })),
                    Median(Field(r, [](const Sample& s) { return s.switchesPerLine; })),
                    Median(Field(r, [](const Sample& s) { return s.writerSwitchesPerLine; })));
    }

    // Where a monitor's CPU time goes. The capture's includes its spin, which gives way to any
    // other thread ready on its processor.
    std::printf("\nmonitor CPU us per line by thread (median over runs):\n%6s %3s %-9s", "bytes",
                "wr", "side");
    for (const ThreadColumn& c : kThreadColumns) std::printf(" %8s", c.title);
    std::printf("\n");
    for (const Row& r : rows) {
        if (r.samples.empty() || r.samples.front().threadCpuPerLine.empty()) continue;
        std::printf("%6zu %3d %-9s", r.size, r.writers, r.side);
        for (std::size_t c = 0; c < std::size(kThreadColumns); ++c)
            std::printf(
                " %8.2f",
                1e6 * Median(Field(r, [c](const Sample& s) { return s.threadCpuPerLine[c]; })));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string sirelo = platform::GetModuleDir() + "Sirelo";
    if (!std::filesystem::exists(sirelo)) {
        std::fprintf(stderr, "Sirelo not found at %s\n", sirelo.c_str());
        return 1;
    }
    struct Size {
        std::size_t bytes;
        long lines;
    };
    const std::vector<Size> sizes = {{40, 200000}, {400, 100000}, {4000, 20000}};
    std::vector<Row> rows;
    for (const Size& size : sizes) {
        // Multiples of 4, so 1 and 4 writers hand over the same number of lines.
        const long total =
            std::max(4L, static_cast<long>(static_cast<double>(size.lines) * scale) / 4 * 4);
        std::vector<Row> block;
        for (int writers : {1, 4})
            for (const char* side : kSides) block.push_back({size.bytes, writers, side, {}});
        auto row = [&](int writers, const char* side) -> Row& {
            for (Row& r : block)
                if (r.writers == writers && std::string(r.side) == side) return r;
            return block.front();
        };
        // The readers run before and after the monitors, so that their figures span the same
        // stretch of time as theirs on a machine whose speed drifts; one at a time, as the
        // channel lets one of them capture.
        auto readerRuns = [&] {
            for (auto [storing, side] : {std::pair{false, "reader"}, std::pair{true, "rdr+file"}}) {
                e2e::StandAloneReader reader(storing);
                if (!reader.Ok()) {
                    std::fprintf(stderr, "the stand-alone reader (%s) did not start\n", side);
                    return false;
                }
                for (int writers : {1, 4})
                    for (int i = 0; i < runs; ++i)
                        row(writers, side)
                            .samples.push_back(ReaderRun(reader, writers, total, size.bytes));
            }
            return true;
        };
        if (!readerRuns()) return 1;
        for (auto [mode, side] : {std::pair{e2e::Monitor::Mode::headless, "headless"},
                                  std::pair{e2e::Monitor::Mode::windowed, "windowed"}}) {
            e2e::Monitor monitor(sirelo, mode);
            if (!monitor.Ok()) {
                std::fprintf(stderr, "Sirelo (%s) did not start\n", side);
                return 1;
            }
            for (int writers : {1, 4})
                for (int i = 0; i < runs; ++i)
                    row(writers, side)
                        .samples.push_back(MonitorRun(monitor, writers, total, size.bytes));
        }
        if (!readerRuns()) return 1;
        for (int writers : {1, 4})
            for (const char* side : kSides) rows.push_back(row(writers, side));
        std::fflush(stdout);
    }
    Print(rows);

    // How long a headless monitor takes to end on SIGTERM right after a burst of lines, on its
    // own and while it forwards to a collector that takes nothing (its queue full, a write
    // waiting for room).
    std::printf("\nheadless end on SIGTERM after %ld lines of 400 bytes (ms):\n",
                static_cast<long>(20000 * scale));
    std::printf("%-28s %7s %7s %7s\n", "", "min", "median", "max");
    testkit::SilentCollector collector;
    const std::string address = "127.0.0.1:" + std::to_string(collector.Port());
    for (const auto& [what, args] : {std::pair{"no forwarding", std::vector<std::string>{}},
                                     std::pair{"forwarding, silent collector",
                                               std::vector<std::string>{"--syslog", address}}}) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            e2e::Monitor monitor(sirelo, e2e::Monitor::Mode::headless, args);
            if (!monitor.Ok()) {
                std::fprintf(stderr, "Sirelo (headless) did not start\n");
                return 1;
            }
            { e2e::Writers burst(1, static_cast<long>(20000 * scale), 400, NextTag()); }
            ms.push_back(1000 * monitor.Stop());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-28s %7.0f %7.0f %7.0f\n", what, ms.front(), ms[ms.size() / 2], ms.back());
    }
    return 0;
}
