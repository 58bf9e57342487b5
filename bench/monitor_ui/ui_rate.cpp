// The resident memory of ten capture windows of 50,000 rows each, filled through the real
// application object (frame, router, view feed, capture thread) from one dbgout writer.
// Throughput of the program a user runs is measured by bench_monitor_e2e.
//
//   QT_QPA_PLATFORM=offscreen bench_monitor_ui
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

// A running monitor with `windows` capture windows on all processes.
struct UiMonitor {
    explicit UiMonitor(int windows) : app(CSireloApp::Options{std::chrono::milliseconds(1)}) {
        ok = app.InitInstance();
        // The choosers answer themselves (after a tick) from the event loop.
        while (ok && !app.Started()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int i = 1; ok && i < windows; ++i) app.OnFileNew();
        while (ok && (app.CaptureTask().State() != CaptureState::running ||
                      Views().size() < static_cast<std::size_t>(windows)))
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
