#include "monitor/headless.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "monitor/capture_task.h"
#include "monitor/config.h"
#include "monitor/headless_output.h"
#include "monitor/line_router.h"
#include "monitor/syslog_forward.h"
#include "platform/dbwin_monitor.h"
#include "platform/instance.h"

int RunHeadless(std::FILE* out, const std::string& syslogOverride) {
    platform::InstanceLock instance("Sirelo_OSTREL");
    if (!instance.TryAcquire()) {
        if (!instance.Problem().empty()) {
            std::fprintf(stderr, "Sirelo: %s\n", instance.Problem().c_str());
            return 2;
        }
        std::fputs("只能运行一个实例\n", stderr);
        return 1;
    }
    // One capturing monitor per user, whatever runtime folder each was given.
    platform::dbwin::MonitorLock channelLock;
    if (const auto state = channelLock.TryAcquire();
        state != platform::dbwin::MonitorLock::State::held) {
        std::fprintf(stderr, "Sirelo: %s\n", channelLock.Problem().c_str());
        return state == platform::dbwin::MonitorLock::State::heldByOther ? 1 : 2;
    }

    // SIGINT, SIGTERM and SIGHUP are taken by sigwait below; every thread started from here
    // on inherits the blocked mask. A closed standard output must not end the monitor.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t oldMask;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &oldMask);
    std::signal(SIGPIPE, SIG_IGN);

    std::fflush(out);
    // Standard output is written by a thread of its own through a bounded queue: a reader
    // that stops reading never holds up the capture, the log store or the stop.
    auto output = std::make_unique<CHeadlessOutput>(::fileno(out));

    // ACE is initialised twice, nested: by the router's filter and for the capture thread.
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
    CHeadlessOutput* lines = output.get();
    CLineFunctionSink printer([lines](std::uint32_t pid, std::string_view text) {
        lines->Put(pid, text.data(), text.size());
    });
    router->AddSink(&printer);
    // Then to the collector, when one is named; its failures are told on standard error.
    std::string forwardError;
    std::unique_ptr<CSyslogSink> forward = CSyslogSink::Create(
        syslogOverride.empty() ? config.Syslog : syslogOverride, forwardError,
        [](const std::string& text) { std::fprintf(stderr, "Sirelo: %s\n", text.c_str()); });
    if (!forwardError.empty()) std::fprintf(stderr, "Sirelo: %s\n", forwardError.c_str());
    if (forward) router->AddSink(forward.get());

    auto captureAce = std::make_unique<CAceInitHolder>();
    auto capture = std::make_unique<CDebugCaptureTask>();
    CLineRouter* r = router.get();
    capture->SetLineHandler([r](std::uint32_t pid, const char* text) { r->RouteLine(pid, text); });
    capture->Start();

    int status = 0;
    const CaptureState started = capture->WaitStartUp();
    if (started == CaptureState::refused || started == CaptureState::openFailed) {
        std::fprintf(stderr, "Sirelo: no capture: %s\n", capture->OpenProblem().c_str());
        status = 2;
    } else {
        int sig = 0;
        while (sigwait(&stopSignals, &sig) != 0) {
        }
    }

    // The capture first, so that a line handed over before the signal is still routed; the
    // last reader removes the channel objects. Then standard output (what it takes at once;
    // the rest is counted), then the log writer (queued lines written) and the filter.
    capture->Stop();
    capture->SetLineHandler(nullptr);
    router->RemoveSink(&printer);
    if (forward) router->RemoveSink(forward.get());
    output->Stop();
    if (forward) forward->Forwarder().Flush(std::chrono::seconds(1));  // what is queued goes out
    forward.reset();
    router.reset();
    capture.reset();
    captureAce.reset();
    output.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return status;
}
