// Throughput of the monitor with its windows, in one run with the raw channel rate and
// "Sirelo --headless", and the resident memory of ten capture windows of 50,000 rows.
//
//   QT_QPA_PLATFORM=offscreen bench_monitor_ui [lines] [runs]
//
// One writer process (dbgout reading a file of 100-byte lines) hands `lines` lines to:
//   raw       a minimal reader in this process that only copies each line (the ceiling);
//   headless  a copy of Sirelo --headless in a temporary folder (standard output to /dev/null);
//   ui 1, 10  the real application object in this process (frame, filter, log store, capture
//             thread and the synchronous hand-off), with 1 or 10 capture windows on all
//             processes, every line shown in every window.
// Time runs from the writer's start to the last line counted (raw, ui) or the writer's end
// (headless). Then ten windows with MaxLine 50000 take 50,000 lines each, and the growth of
// the resident set is printed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/module_dir.h"
#include "monitor/ui/document.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/run_windowed.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"
#include "platform/dbwin.h"
#include "platform/paths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string g_bin;    // folder of Sirelo and dbgout
std::string g_lines;  // file of the lines to write

double Secs(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Starts "dbgout -" reading the line file; returns its pid.
pid_t StartWriter() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, g_lines.c_str(), O_RDONLY, 0);
    const std::string exe = g_bin + "dbgout";
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("-"), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool WriterEnded(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

double RawRate(long lines) {
    platform::dbwin::Reader reader;
    if (!reader.Open()) return -1;
    std::atomic<bool> stop{false};
    std::atomic<long> got{0};
    std::atomic<std::uint32_t> writerPid{0};
    const auto start = Clock::now();
    std::thread t([&] {
        char buf[platform::dbwin::kBufferSize];
        for (;;) {
            reader.SignalBufferReady();
            if (reader.WaitData(stop, 50, platform::dbwin::kReaderSpin) != platform::dbwin::Reader::Wait::data) break;
            reader.CopyText(buf, sizeof buf);
            // Lines of other programs on the channel are not counted.
            if (reader.Pid() == writerPid.load()) got.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const pid_t writer = StartWriter();
    writerPid = static_cast<std::uint32_t>(writer);
    bool ended = false;
    while (got.load() < lines && !ended) {
        ended = WriterEnded(writer);
        std::this_thread::yield();
    }
    const double secs = Secs(start);
    stop = true;
    t.join();
    reader.Close();
    if (!ended) ::waitpid(writer, nullptr, 0);
    return got.load() == lines ? static_cast<double>(lines) / secs : -1;
}

double HeadlessRate(long lines) {
    char tmpl[] = "/tmp/sirelo-uibench-XXXXXX";
    if (!::mkdtemp(tmpl)) return -1;
    const std::string dir = std::string(tmpl) + "/";
    fs::copy_file(g_bin + "Sirelo", dir + "Sirelo");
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
    while (!platform::dbwin::WriteLine(1, "probe", 5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    const pid_t writer = StartWriter();
    ::waitpid(writer, nullptr, 0);
    const double secs = Secs(start);
    ::kill(monitor, SIGTERM);
    ::waitpid(monitor, nullptr, 0);
    fs::remove_all(dir);
    return static_cast<double>(lines) / secs;
}

// A running monitor with `windows` capture windows on all processes.
struct UiMonitor {
    explicit UiMonitor(int windows) : app(CSireloApp::Options{std::chrono::milliseconds(1)}) {
        ok = app.InitInstance();
        for (int i = 1; ok && i < windows; ++i) app.OnFileNew();
        while (ok && app.CaptureTask().State() != CaptureState::running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~UiMonitor() {
        if (app.MainFrame()) app.MainFrame()->close();
        app.ExitInstance(0);
    }
    std::vector<CSireloView*> Views() {
        std::vector<CSireloView*> out;
        for (const auto& d : app.Documents())
            for (CSireloView* v : d->Views()) out.push_back(v);
        return out;
    }
    // Feeds the line file once; true when every window counted `lines` more lines.
    double Feed(long lines) {
        std::vector<CSireloView*> views = Views();
        std::vector<int> target;
        for (CSireloView* v : views) target.push_back(v->m_nLineCount + static_cast<int>(lines));
        const auto start = Clock::now();
        const pid_t writer = StartWriter();
        auto done = [&] {
            for (std::size_t i = 0; i < views.size(); ++i)
                if (views[i]->m_nLineCount < target[i]) return false;
            return true;
        };
        bool ended = false;
        auto endedAt = Clock::now();
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!ended && WriterEnded(writer)) {
                ended = true;
                endedAt = Clock::now();
            }
            if (ended && Secs(endedAt) > 5) return -1;  // lines went to another reader
        }
        const double secs = Secs(start);
        while (!ended && !WriterEnded(writer)) QCoreApplication::processEvents();
        return static_cast<double>(lines) / secs;
    }
    CSireloApp app;
    bool ok = false;
};

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value >> unit;
            return value;
        }
        std::getline(in, unit);
    }
    return -1;
}

// Median of the runs that lost no line (-1 marks a run whose lines went partly to another
// reader of the channel).
double Median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void WriteLineFile(long lines) {
    std::ofstream out(g_lines, std::ios::trunc);
    char prefix[32];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(prefix, sizeof prefix, "[MZ] %08ld ", i);
        std::string line(prefix);
        line.resize(100, 'x');
        out << line << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 20000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    g_bin = platform::GetModuleDir();
    const fs::path work =
        fs::temp_directory_path() / ("sirelo-uibench-" + std::to_string(::getpid()));
    fs::create_directories(work / "app");
    fs::create_directories(work / "config");
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    // Only the benchmark's own lines reach the windows (others may write to the channel).
    {
        std::ofstream ini(work / "app" / "Sirelo.ini");
        ini << "[Configure]\nInclude=^\\[MZ\\] \\d{8} x\n";
    }
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    SetModuleDirOverride((work / "app").string());
    g_lines = (work / "lines.txt").string();

    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();

    WriteLineFile(lines);
    std::vector<double> raw, headless, ui1, ui10;
    for (int r = 0; r < runs; ++r) {
        raw.push_back(RawRate(lines));
        headless.push_back(HeadlessRate(lines));
        {
            UiMonitor m(1);
            ui1.push_back(m.ok ? m.Feed(lines) : -1);
        }
        {
            UiMonitor m(10);
            ui10.push_back(m.ok ? m.Feed(lines) : -1);
        }
        std::printf("run %d: raw %.0f, headless %.0f, 1 window %.0f, 10 windows %.0f lines/s\n", r,
                    raw.back(), headless.back(), ui1.back(), ui10.back());
        std::fflush(stdout);
    }
    std::printf("%ld lines of 100 bytes, one writer, median of %d runs (lines/s)\n", lines, runs);
    std::printf("  raw channel      %10.0f\n", Median(raw));
    std::printf("  Sirelo headless  %10.0f\n", Median(headless));
    std::printf("  windows: 1       %10.0f\n", Median(ui1));
    std::printf("  windows: 10      %10.0f\n", Median(ui10));

    // Memory: ten windows that keep 50,000 rows each.
    {
        std::ofstream ini(work / "app" / "Sirelo.ini");
        ini << "[Configure]\nInclude=^\\[MZ\\] \\d{8} x\nMaxLine=50000\n";
    }
    const long full = 50000;
    WriteLineFile(full);
    {
        UiMonitor m(10);
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        const long before = RssKb();
        const double rate = m.Feed(full);
        const long after = RssKb();
        std::size_t rows = 0;
        for (CSireloView* v : m.Views()) rows += v->RowCount();
        std::printf("10 windows x 50,000 rows of 100 bytes: %zu rows, %.0f lines/s while filling\n",
                    rows, rate);
        std::printf(
            "  resident set: %ld KiB before, %ld KiB after, growth %.1f MiB (%.0f bytes/row)\n",
            before, after, (after - before) / 1024.0,
            rows ? (after - before) * 1024.0 / static_cast<double>(rows) : 0.0);
    }
    fs::remove_all(work);
    return 0;
}
