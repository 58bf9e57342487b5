#include "monitor/headless.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/line_router.h"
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

// "[pid]" TAB text, with a line feed added when the text has none, in one write.
void WriteRecord(int fd, std::uint32_t pid, std::string_view text) {
    char buf[32 + CDebugCaptureTask::kLineBufferSize];
    const int head = std::snprintf(buf, 32, "[%d]\t", static_cast<int>(pid));
    const std::size_t room = sizeof buf - static_cast<std::size_t>(head) - 1;
    const std::size_t copied = text.size() < room ? text.size() : room;
    std::memcpy(buf + head, text.data(), copied);
    std::size_t total = static_cast<std::size_t>(head) + copied;
    if (copied == 0 || text[copied - 1] != '\n') buf[total++] = '\n';
    WriteAll(fd, buf, total);
}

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

    // ACE is initialised twice, nested: by the router's filter and for the capture thread;
    // the router (log writer first) goes before the capture thread ends.
    auto router = std::make_unique<CLineRouter>();
    CConfig& config = GetConfig();
    config.Load();
    router->ApplySettings(config);
    router->LogTask().SetFailureNotice([](const LogFailure& failure) {
        std::fprintf(stderr, "Sirelo: %s: %s\n",
                     failure.kind == LogFailure::Kind::write ? "日志写入失败" : "日志滚动失败",
                     failure.reason.c_str());
    });
    router->Start();
    // Every kept line goes to standard output with this one call.
    CLineFunctionSink output(
        [fd](std::uint32_t pid, std::string_view text) { WriteRecord(fd, pid, text); });
    router->AddSink(&output);

    auto captureAce = std::make_unique<CAceInitHolder>();
    auto capture = std::make_unique<CDebugCaptureTask>();
    CLineRouter* r = router.get();
    capture->SetLineHandler([r](std::uint32_t pid, const char* text) { r->RouteLine(pid, text); });
    capture->Start();

    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }

    capture->SetLineHandler(nullptr);  // later lines are consumed and dropped
    router->RemoveSink(&output);
    router.reset();  // log writer (queued lines written), then the filter
    capture->Stop();
    capture.reset();
    captureAce.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return 0;
}
