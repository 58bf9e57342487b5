#pragma once
// A running monitor in the test process: its own folder, the real application object with
// its frame, windows and capture thread, and capture windows opened through the real chooser.

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitor/ui/dlg_new.h"
#include "monitor/ui/document.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/tests/ui_test_support.h"

namespace uitest {

// How a chooser is answered.
struct ChooserAnswer {
    enum class Kind { okNoSelection, selectPid, cancel, leaveAlone } kind = Kind::okNoSelection;
    std::uint32_t pid = 0;
};

inline ChooserAnswer Choose(std::uint32_t pid) {
    return {ChooserAnswer::Kind::selectPid, pid};
}

class AppHarness : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the monitor; the first chooser is answered by first. With leaveAlone the
    // chooser's tick is short, so it confirms itself quickly. Waits for the capture thread.
    bool Start(ChooserAnswer first = {}, std::chrono::milliseconds tick = std::chrono::hours(1));
    // Closes the frame and runs the shutdown.
    void Stop();

    // Opens a capture window with the command 57600 (or 57648), answered by answer.
    CChildFrame* NewWindow(ChooserAnswer answer, int command = cmd::kFileNew);

    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CSireloApp& App() const { return *m_app; }
    // The view of a child window.
    static CSireloView* ViewOf(CChildFrame* child) { return child ? child->View() : nullptr; }

    // Waits until the capture thread has handed over `lines` lines in total.
    bool WaitDelivered(std::uint64_t lines);

    CaseFolder m_folder;
    std::unique_ptr<CSireloApp> m_app;
};

// Arranges for the next chooser to be answered.
void AnswerNextChooser(ChooserAnswer answer);

// True when some other reader holds the debug channel (its lines would be split with it).
bool OtherChannelReader();

}  // namespace uitest
