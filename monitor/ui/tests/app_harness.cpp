/*
 * Drives the real application from tests. AnswerNextChooser queues a handler for the next modal,
 * which answers the process chooser. Start builds the app, answers its first chooser and waits
 * until the capture thread runs. NewWindow opens one more capture window through a frame command
 * plus a chooser answer. Stop and TearDown close the frame and run the shutdown, and TearDown then
 * drops the app. An answer must be queued before the step that shows the chooser, because the
 * handler acts only on the next modal.
 */
#include "monitor/ui/tests/app_harness.h"
#include "monitor/ui/tests/ui_test_peers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dbwin.h"

namespace uitest {

void AnswerNextChooser(ChooserAnswer answer) {
    // leaveAlone queues nothing, so the chooser keeps running on its own tick until it confirms
    // itself.
    if (answer.kind == ChooserAnswer::Kind::leaveAlone) return;
    OnNextModal([answer](QWidget* w) {
        // A modal that is not a chooser is left unanswered.
        auto* dlg = qobject_cast<CDlgNew*>(w);
        if (!dlg) return;
        switch (answer.kind) {
            case ChooserAnswer::Kind::okNoSelection:
                dlg->OnOK();
                break;
            case ChooserAnswer::Kind::selectPid:
                CDlgNewTestPeer::SelectPid(*dlg, answer.pid);
                dlg->OnOK();
                break;
            case ChooserAnswer::Kind::cancel:
                dlg->reject();
                break;
            case ChooserAnswer::Kind::leaveAlone:
                break;
        }
    });
}

bool OtherChannelReader() {
    const int fd = ::open(platform::dbwin::ReaderPresencePath().c_str(), O_RDONLY);
    if (fd < 0) return false;
    // An exclusive non-blocking lock fails while another process holds it. A lock that this call
    // did get is released at once, so the check leaves no holder.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

bool AppHarness::Start(ChooserAnswer first, std::chrono::milliseconds tick) {
    // With leaveAlone, the default one-hour tick would stall start-up until self-confirmation, so
    // a tick over a second is cut to 2 ms.
    if (first.kind == ChooserAnswer::Kind::leaveAlone && tick > std::chrono::seconds(1))
        tick = std::chrono::milliseconds(2);
    if (OtherChannelReader())
        std::fprintf(stderr, "note: another reader of the debug channel is running\n");
    m_app = std::make_unique<CSireloApp>(CSireloApp::Options{tick});
    AnswerNextChooser(first);
    if (!m_app->InitInstance()) return false;
    // Both conditions must hold: the app has started and the capture thread is running.
    return WaitUntil([this] {
        return m_app->Started() && m_app->CaptureTask().State() == CaptureState::running;
    });
}

void AppHarness::Stop() {
    if (!m_app) return;
    if (CMainFrame* frame = m_app->MainFrame()) frame->close();
    m_app->ExitInstance(0);
}

void AppHarness::TearDown() {
    Stop();
    m_app.reset();
}

CChildFrame* AppHarness::NewWindow(ChooserAnswer answer, int command) {
    const std::size_t before = Frame()->MdiArea()->subWindowList().size();
    AnswerNextChooser(answer);
    Frame()->ExecuteCommand(command);
    // The window comes with the chooser's answer.
    WaitUntil([&] {
        return static_cast<std::size_t>(Frame()->MdiArea()->subWindowList().size()) > before;
    });
    const QList<QMdiSubWindow*> windows = Frame()->MdiArea()->subWindowList();
    // WaitUntil's result is ignored. If no window appeared before the timeout, or more than one
    // did, the count check returns null.
    if (static_cast<std::size_t>(windows.size()) != before + 1) return nullptr;
    return qobject_cast<CChildFrame*>(windows.back());
}

bool AppHarness::WaitDelivered(std::uint64_t lines) {
    // DeliveredCount is a running total since start, so lines counts every delivered line and not
    // just those since the last call.
    return WaitUntil([&] { return m_app->CaptureTask().DeliveredCount() >= lines; });
}

}  // namespace uitest
