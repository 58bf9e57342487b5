// The monitor engine's costs per line: the filter with a cached and with a per-line compiled
// pattern, and the log writer's lines and bytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/headless_output.h"
#include "monitor/line_filter.h"
#include "monitor/line_router.h"
#include "monitor/log_task.h"
#include "monitor/module_dir.h"
#include "monitor/regex/regex_matcher.h"
#include "platform/dbwin.h"

namespace {

const std::vector<std::string> kLines = {
    "[MZ] weight 12340 kg stable, reading 7 of 10",
    "[MZ] heartbeat from indicator on /dev/ttyS0",
    "ERROR camera 2 capture failed: timeout after 3000 ms",
    "[MZ] ping to service ok, 12 ms",
};

struct Lists {
    const char* name;
    const char* include;
    const char* exclude;
};

const Lists kLists[] = {
    {"default", "*", ""},
    {"typical", "[MZ]*weight;ERROR;WARN", "heartbeat;ping*ok"},
};

// The filter as the monitor runs it: patterns compiled once, reused for every line.
void BM_FilterCached(benchmark::State& state) {
    const Lists& l = kLists[state.range(0)];
    CLineFilter filter;
    filter.SetLists(l.include, l.exclude);
    std::size_t i = 0, kept = 0;
    for (auto _ : state) {
        kept += !filter.IsFiltered(kLines[i++ % kLines.size()].c_str());
    }
    benchmark::DoNotOptimize(kept);
    state.SetLabel(l.name);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterCached)->Arg(0)->Arg(1);

// The same decision with every pattern compiled (and JIT-compiled) anew for each line.
void BM_FilterCompiledPerLine(benchmark::State& state) {
    const Lists& l = kLists[state.range(0)];
    const std::string inc = CLineFilter::ConvertList(l.include);
    const std::string exc = CLineFilter::ConvertList(l.exclude);
    std::size_t i = 0, kept = 0;
    for (auto _ : state) {
        const std::string& line = kLines[i++ % kLines.size()];
        const bool drop = !CRegexMatcher::MatchUncached(inc, line) ||
                          (!exc.empty() && CRegexMatcher::MatchUncached(exc, line));
        kept += !drop;
    }
    benchmark::DoNotOptimize(kept);
    state.SetLabel(l.name);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterCompiledPerLine)->Arg(0)->Arg(1);

// Lines queued, then written by the worker until the last one is on disk. Argument: bytes
// of text per line.
void BM_LogWriter(benchmark::State& state) {
    CAceInitHolder ace;
    const std::string text(static_cast<std::size_t>(state.range(0)) - 1, 'x');
    const std::string line = text + "\n";
    constexpr int kBatch = 20000;
    char tmpl[] = "/tmp/sirelo-logbench-XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir + "Log");
        {
            CLogTask task(dir);
            task.MaxSize = std::int64_t{1} << 40;  // no rolls in the measurement
            for (int i = 0; i < kBatch; ++i) task.QueueLine(1234, line.c_str());
            state.ResumeTiming();
            task.Start();
            while (task.TakenCount() < kBatch) {
            }
            task.Stop();
        }
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch *
                            static_cast<std::int64_t>(line.size() + 8));
}
BENCHMARK(BM_LogWriter)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The headless monitor's work per captured line on the capture thread: filter, queue for the
// log writer (running meanwhile), the standard output's queue (written to /dev/null).
// Default settings.
void BM_RouteLine(benchmark::State& state) {
    char tmpl[] = "/tmp/sirelo-routebench-XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    SetModuleDirOverride(dir);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        CHeadlessOutput output(devNull);
        CLineRouter router;
        CConfig& config = GetConfig();
        config.Load();
        router.ApplySettings(config);
        router.Start();
        CLineFunctionSink printer([&output](std::uint32_t pid, std::string_view text) {
            output.Put(pid, text.data(), text.size());
        });
        router.AddSink(&printer);
        std::size_t i = 0;
        for (auto _ : state) router.RouteLine(4321, kLines[i++ % kLines.size()].c_str());
    }
    ::close(devNull);
    SetModuleDirOverride("");
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteLine);

// How long Stop takes while another reader of the channel waits on the same signal (it may
// take every line; the capture thread sees the stop through its own polling). Uses the
// per-user channel: run it where no other reader is active.
void BM_CaptureStopWithCompetingReader(benchmark::State& state) {
    CAceInitHolder ace;
    std::atomic<bool> otherStop{false};
    std::atomic<bool> otherOpen{false};
    std::thread other([&] {
        platform::dbwin::Reader reader;
        if (!reader.Open()) return;
        otherOpen = true;
        char buf[platform::dbwin::kBufferSize];
        for (;;) {
            reader.SignalBufferReady();
            if (reader.WaitData(otherStop) != platform::dbwin::Reader::Wait::data) break;
            reader.CopyText(buf, sizeof buf);
        }
    });
    while (!otherOpen.load()) std::this_thread::yield();
    for (auto _ : state) {
        CDebugCaptureTask task;
        task.Start();
        while (task.State() != CaptureState::running) std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        task.Stop();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    otherStop = true;
    other.join();
}
BENCHMARK(BM_CaptureStopWithCompetingReader)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
