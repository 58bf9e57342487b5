#include "monitor/headless.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "monitor/capture_task.h"
#include "monitor/headless_router.h"
#include "platform/instance.h"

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
    auto router = std::make_unique<CHeadlessRouter>(fd);
    auto captureAce = std::make_unique<CAceInitHolder>();
    auto capture = std::make_unique<CDebugCaptureTask>();
    CHeadlessRouter* r = router.get();
    capture->SetLineHandler([r](std::uint32_t pid, const char* text) { r->RouteLine(pid, text); });
    capture->Start();

    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }

    capture->SetLineHandler(nullptr);  // later lines are consumed and dropped
    router.reset();                    // log writer (queued lines written), then the filter
    capture->Stop();
    capture.reset();
    captureAce.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return 0;
}
