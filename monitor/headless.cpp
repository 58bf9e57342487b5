#include "monitor/headless.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/line_filter.h"
#include "monitor/log_task.h"
#include "platform/instance.h"

namespace {

// Writes all of data to fd; gives up on an error other than EINTR.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Prints one kept line as "[pid]" TAB text, with a line feed when the text has none.
void PrintLine(int fd, std::uint32_t pid, const char* text) {
    char buf[32 + CDebugCaptureTask::kLineBufferSize];
    int n = std::snprintf(buf, 32, "[%d]\t", static_cast<int>(pid));
    const std::size_t len = std::strlen(text);
    std::memcpy(buf + n, text, len);
    std::size_t total = static_cast<std::size_t>(n) + len;
    if (len == 0 || text[len - 1] != '\n') buf[total++] = '\n';
    WriteAll(fd, buf, total);
}

// The monitor's engine in the order it is brought up: the filter (which initialises ACE a
// first time), then the log writer; torn down in reverse, so the writer ends before the
// filter releases ACE.
struct Engine {
    CLineFilter filter;
    CLogTask log;

    Engine() {
        CConfig& config = GetConfig();
        config.Load();
        filter.SetLists(config.Include, config.Exclude);
        log.ApplySettings(config);
        log.Start();
    }
    ~Engine() { log.Stop(); }
};

}  // namespace

int RunHeadless(std::FILE* out) {
    platform::InstanceLock instance("Sirelo_OSTREL");
    if (!instance.TryAcquire()) {
        std::fputs("只能运行一个实例\n", stderr);
        return 1;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on
    // inherits the blocked mask. A closed standard output must not end the monitor.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t oldMask;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &oldMask);
    std::signal(SIGPIPE, SIG_IGN);

    std::fflush(out);
    const int fd = ::fileno(out);

    // ACE is initialised twice, nested: by the filter of the engine and for the capture
    // thread; the engine (log writer first) goes before the capture thread ends.
    auto engine = std::make_unique<Engine>();
    auto captureAce = std::make_unique<CAceInitHolder>();
    auto capture = std::make_unique<CDebugCaptureTask>();
    Engine* e = engine.get();
    capture->SetLineHandler([e, fd](std::uint32_t pid, const char* text) {
        if (e->filter.IsFiltered(text)) return;
        e->log.QueueLine(static_cast<int>(pid), text);
        PrintLine(fd, pid, text);
    });
    capture->Start();

    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }

    capture->SetLineHandler(nullptr);  // later lines are consumed and dropped
    engine.reset();                    // log writer (queued lines written), then the filter
    capture->Stop();
    capture.reset();
    captureAce.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return 0;
}
