// The raw rate of the debug channel: lines per second from one writer process to a minimal
// reader that only copies the text and sets buffer-ready. This is the ceiling for any monitor.
//
//   bench_dbwin_rate [lines] [runs]
//
// Prints, for 40-byte and 4000-byte lines and with and without a short spin before blocking
// on each side, the median of the runs in lines per second and MB per second.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dbwin.h"

namespace {

struct Config {
    std::size_t bytes;
    int readerSpin;
    int writerSpin;
};

// One run: returns lines per second, or a negative value when lines were lost.
double RunOnce(const Config& c, long lines) {
    platform::dbwin::Reader reader;
    if (!reader.Open()) return -1;
    reader.SignalBufferReady();
    pid_t writer = ::fork();
    if (writer == 0) {
        platform::dbwin::SetWriterSpin(c.writerSpin);
        const std::string text(c.bytes, 'x');
        for (long i = 0; i < lines; ++i)
            if (!platform::dbwin::WriteLine(1, text.c_str(), text.size())) _exit(1);
        _exit(0);
    }
    std::atomic<bool> stop{false};
    char buf[platform::dbwin::kBufferSize];
    long got = 0;
    auto start = std::chrono::steady_clock::now();
    bool first = true;
    while (got < lines) {
        if (reader.WaitData(stop, 1000, c.readerSpin) != platform::dbwin::Reader::Wait::data) break;
        if (first) {  // time from the first line, not from the fork
            start = std::chrono::steady_clock::now();
            first = false;
        }
        reader.CopyText(buf, sizeof buf);
        reader.SignalBufferReady();
        ++got;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    ::waitpid(writer, &status, 0);
    reader.Close();
    if (got != lines || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(lines - 1) / secs;
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const Config configs[] = {
        {40, 0, 0}, {40, 50, 50}, {40, 200, 200}, {40, 1000, 1000},
        {4000, 0, 0}, {4000, 200, 200},
    };
    std::printf("%-8s %-12s %14s %10s\n", "bytes", "spin r/w", "lines/s", "MB/s");
    for (const Config& c : configs) {
        std::vector<double> rates;
        for (int r = 0; r < runs; ++r) {
            double rate = RunOnce(c, lines);
            if (rate < 0) {
                std::fprintf(stderr, "run lost lines (another reader on the channel?)\n");
                return 1;
            }
            rates.push_back(rate);
        }
        std::sort(rates.begin(), rates.end());
        const double median = rates[rates.size() / 2];
        std::printf("%-8zu %4d/%-7d %14.0f %10.1f\n", c.bytes, c.readerSpin, c.writerSpin, median,
                    median * static_cast<double>(c.bytes) / 1e6);
    }
    return 0;
}
