#include "monitor/headless.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "monitor/config.h"
#include "monitor/headless_output.h"
#include "monitor/monitor_engine.h"
#include "platform/dbwin_monitor.h"
#include "platform/instance.h"

int RunHeadless(std::FILE* out, const std::string& syslogOverride) {
    platform::InstanceLock instance("Sirelo_OSTREL");
    if (!instance.TryAcquire()) {
        if (!instance.Problem().empty()) {
            TellSireloMessage(instance.Problem());
            return 2;
        }
        platform::TellOnErrorOutput(STDERR_FILENO, "只能运行一个实例\n", kTellWaitMs);
        return 1;
    }
    // One capturing monitor per user, whatever runtime folder each was given.
    platform::dbwin::MonitorLock channelLock;
    if (const auto state = channelLock.TryAcquire();
        state != platform::dbwin::MonitorLock::State::held) {
        TellSireloMessage(channelLock.Problem());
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
    CHeadlessOutput* lines = output.get();
    CLineFunctionSink printer([lines](std::uint32_t pid, std::string_view text) {
        lines->Put(pid, text.data(), text.size());
    });

    CMonitorEngine::Options options;
    options.syslogOverride = syslogOverride;
    // Every message goes to the error output with a bounded wait: an error output that nobody
    // reads must not hold up the thread that has something to say (the log store's, at a
    // write failure) nor the stop.
    options.notice = [](CMonitorEngine::Topic, const std::string& text) {
        TellSireloMessage(text);
    };
    auto engine = std::make_unique<CMonitorEngine>(std::move(options));
    engine->LoadSettings(GetConfig());
    engine->AddSink(&printer);

    int status = 0;
    const CaptureState started = engine->Start();
    if (started == CaptureState::refused || started == CaptureState::openFailed) {
        status = 2;
    } else {
        int sig = 0;
        while (sigwait(&stopSignals, &sig) != 0) {
        }
    }

    // The engine's stop order (capture, forwarder, log store), then standard output (what it
    // takes at once; the rest is counted).
    engine->Stop();
    engine->RemoveSink(&printer);
    output->Stop();
    engine.reset();
    output.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return status;
}
