// Opening a stored day file of 20 MB (the largest a day file grows): the time until its last
// rows are painted in a window, the memory the window holds against the file's size, and one
// find step across all its rows (plain text with and without case, and a pattern) against
// the goals (1 s, 100 ms, twice the file). The file is written by the real log store.
//
//   QT_QPA_PLATFORM=offscreen bench_stored_log_open [MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "monitor/log_task.h"
#include "monitor/regex/regex_matcher.h"
#include "monitor/ui/document.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/row_finder.h"
#include "monitor/ui/sirelo_view.h"
#include "testkit/testkit.h"

namespace {

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long Status(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1) * 1024;
    }
    return 0;
}

// Starts the peak of the resident set anew from the current size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long long FileSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return static_cast<long long>(f.tellg());
}

// Lines as a weighbridge station writes them: mostly short, some Chinese, now and then a
// failure, rarely a long dump.
std::string LineText(long i) {
    static const char* const kinds[] = {
        "称重 稳定 重量=%ld kg 车号=京A%05ld",
        "HTTP POST /api/weigh order=%ld status=200 elapsed=%ld ms",
        "camera 2 frame %ld saved to /var/lib/vemora/snap/%ld.jpg",
        "上传订单 %ld 失败: 连接超时 (重试 %ld)",
        "serial COM1 read 18 bytes: 02 2B 30 30 31 32 %ld %ld 03",
    };
    char buf[256];
    std::snprintf(buf, sizeof buf, kinds[i % 5], i, i * 7 % 100000);
    std::string text = buf;
    if (i % 997 == 0) text += " " + std::string(3000, 'd');
    return text + "\n";
}

double Ms(QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 20;
    QApplication app(argc, argv);
    CAceInitHolder ace;
    testkit::TempDir dir;

    // The day file, written through the log store (no roll: one file).
    std::string path;
    {
        CLogTask store(dir.Path() + "/");
        store.MaxSize = 1LL << 40;
        store.Start();
        long long bytes = 0;
        for (long i = 0; bytes < megabytes * 1048576; ++i) {
            const std::string text = LineText(i);
            bytes += static_cast<long long>(text.size()) + 8;
            store.QueueLine(1000 + static_cast<int>(i % 4), text);
        }
        store.Stop();
        path = dir.Path() + "/Log/" + CLogTask::MakeBaseNameFor(std::time(nullptr)) + ".log";
    }
    const long long fileSize = FileSize(path);

    // The capture window beside it: Qt's fonts and styles are loaded before the measurement,
    // as they are in the monitor.
    auto* captureView = new CSireloView(nullptr, nullptr, 0, "capture");
    CChildFrame capture(captureView);
    capture.setAttribute(Qt::WA_DeleteOnClose, false);
    capture.resize(1000, 700);
    capture.show();
    (void)captureView->viewport()->grab();

    // Open: rows read into a stored window, the window shown with its last rows painted.
    ResetPeak();
    const long long rssBefore = Status("VmRSS");
    QElapsedTimer open;
    open.start();
    auto* view = new CSireloView(nullptr, nullptr, 0, "bench", ViewSource::stored);
    CChildFrame child(view);
    child.setAttribute(Qt::WA_DeleteOnClose, false);
    std::string reason;
    if (!CLogTools::LoadStoredLog(*view, QString::fromStdString(path), &reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), reason.c_str());
        return 1;
    }
    const double readMs = Ms(open);
    child.resize(1000, 700);
    child.show();
    const QImage shown = view->viewport()->grab().toImage();
    const double shownMs = Ms(open);
    const long long rssAfter = Status("VmRSS");
    const long long rssPeak = Status("VmHWM");
    const long rows = static_cast<long>(view->RowCount());
    const bool lastShown = view->FirstVisibleRow() + view->VisibleRowCount() >= rows;

    std::printf("file: %.1f MB, %ld rows\n", static_cast<double>(fileSize) / 1048576.0, rows);
    std::printf(
        "open: rows read in %.0f ms, last rows painted after %.0f ms (goal 1000 ms: "
        "%.2f of it)%s\n",
        readMs, shownMs, shownMs / 1000.0, lastShown ? "" : " [last rows NOT shown]");
    const auto mb = [](long long b) { return static_cast<double>(b) / 1048576.0; };
    std::printf(
        "memory: rows hold %.1f MB; resident grew %.1f MB = %.2f x the file (goal at "
        "most 2), at its peak %.1f MB = %.2f x\n",
        mb(static_cast<long long>(view->Rows().BytesHeld())), mb(rssAfter - rssBefore),
        static_cast<double>(rssAfter - rssBefore) / static_cast<double>(fileSize),
        mb(rssPeak - rssBefore),
        static_cast<double>(rssPeak - rssBefore) / static_cast<double>(fileSize));

    // One find step across every row: the first search of a text (all rows examined), then a
    // step between the matches found.
    struct Case {
        const char* name;
        SearchSpec spec;
    } cases[] = {
        {"plain, case", {"失败", true, false}},
        {"plain, no case", {"STATUS=200", false, false}},
        {"pattern", {"order=\\d*6 status=2\\d\\d", false, true}},
        {"pattern, no match", {"车号=沪", false, true}},
    };
    CRowFinder finder(view->Rows());
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        finder.SetSpec(c.spec);
        const double scanMs = Ms(t);
        t.restart();
        const CRowFinder::Step step = finder.Next(rows / 2);
        const double stepUs = Ms(t) * 1000.0;
        std::printf(
            "find %-18s all rows in %6.1f ms (goal 100 ms: %.2f of it), %zu matches; "
            "next step %.1f us (row %ld)\n",
            c.name, scanMs, scanMs / 100.0, finder.Matches().size(), stepUs, step.row);
    }
    (void)shown;
    return 0;
}
