// Start-up and shutdown of the whole monitor in the test process.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStatusBar>

#include "monitor/config.h"
#include "monitor/ui/mdi_tab_bar.h"
#include "monitor/ui/tests/app_harness.h"
#include "platform/dbwin_monitor.h"
#include "platform/paths.h"

namespace uitest {
namespace {

class AppStart : public AppHarness {};

// Each case starts a fresh app. The all-processes row, cancel and self-confirmation all give pid 0
// titled "全部", while choosing this process gives a title with the name followed by "(pid)".
TEST_F(AppStart, FirstWindowComesFromTheChooser) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    struct Case {
        const char* what;
        ChooserAnswer answer;
        int pid;
        bool titleAll;
    } cases[] = {
        {"all-processes row", Choose(0), 0, true},
        {"cancel", {ChooserAnswer::Kind::cancel, 0}, 0, true},
        {"left alone: confirms itself", {ChooserAnswer::Kind::leaveAlone, 0}, 0, true},
        {"this process", Choose(self), static_cast<int>(self), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This destroys the previous case's app, already stopped at the end of the loop, before
        // the next one starts.
        m_app.reset();
        ASSERT_TRUE(Start(c.answer));
        CSireloView* view = Frame()->ActiveView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_nPid, c.pid);
        const std::string title = view->GetDocument()->GetTitle();
        if (c.titleAll) {
            EXPECT_EQ(title, "全部");
        } else {
            EXPECT_EQ(title, view->m_strTitle);
            EXPECT_NE(title.find("(" + std::to_string(self) + ")"), std::string::npos) << title;
            // rfind("(", 0) returns 0 only when the title begins with "(". A non-zero result shows
            // that the name stands before the id.
            EXPECT_NE(title.rfind("(", 0), 0u) << "the name stands before the id: " << title;
        }
        EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), 1);
        EXPECT_EQ(Frame()->windowTitle(), " Sirelo 调试信息监视器");
        EXPECT_TRUE(Frame()->isVisible());
        EXPECT_TRUE(Frame()->ShowsDocumentMenu());
        // The pane shows the view's count followed by "条", so it must match m_nLineCount exactly.
        EXPECT_EQ(Frame()->LineCountPaneText(), QString("%1 条").arg(view->m_nLineCount));
        Stop();
    }
}

TEST_F(AppStart, AutostartIsOnAtTheFirstStartAndTheUsersChoiceIsKept) {
    ASSERT_TRUE(Start());
    QFile entry(m_folder.AutostartEntry());
    ASSERT_TRUE(entry.exists());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    // A plain run names the executable itself.
    const QByteArray self = QByteArray::fromStdString(platform::GetModulePath());
    // The Exec value is quoted and TryExec is not, so each key is checked in its own form.
    EXPECT_TRUE(text.contains("\nExec=\"" + self + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nTryExec=" + self + "\n")) << text.toStdString();
    entry.close();
    EXPECT_TRUE(Frame()->QueryCommand(cmd::kAutoRun).checked);

    // Toggling off removes the entry file at once, not at shutdown.
    Frame()->ExecuteCommand(cmd::kAutoRun);
    EXPECT_FALSE(entry.exists());
    EXPECT_FALSE(Frame()->QueryCommand(cmd::kAutoRun).checked);
    Stop();

    // Turned off, it stays off across starts, also when something wrote the entry meanwhile
    // (a desktop's own autostart settings); turned on again, it stays on.
    struct Run {
        const char* what;
        bool entryBefore;
        bool on;
        bool toggle;
    } runs[] = {
        {"restart after off", false, false, false},
        {"restart with an entry written meanwhile", true, false, true},
        {"restart after on again", false, true, false},
    };
    for (const Run& s : runs) {
        SCOPED_TRACE(s.what);
        // This entry is written while the monitor is stopped. The stored off choice wins at the
        // next start, which removes it. Toggling then turns it back on.
        if (s.entryBefore) {
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\n");
            entry.close();
        }
        m_app.reset();
        ASSERT_TRUE(Start());
        EXPECT_EQ(entry.exists(), s.on);
        EXPECT_EQ(Frame()->QueryCommand(cmd::kAutoRun).checked, s.on);
        if (s.toggle) {
            Frame()->ExecuteCommand(cmd::kAutoRun);
            EXPECT_EQ(entry.exists(), !s.on);
        }
        Stop();
    }
    // The last run left the choice on, so the settings file must hold AutoRun=1.
    QFile file(QString::fromStdString(CConfig::FilePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("AutoRun=1")) << "the choice is kept in Sirelo.ini";
}

// The launcher is named only when it is a full path to an executable called sirelo. In the three
// other cases, the entry names the module path.
TEST_F(AppStart, AnInstalledRunNamesItsLauncherInTheAutostartEntry) {
    const QString bin = m_folder.Path() + "/usr/bin/";
    QDir().mkpath(bin);
    struct Case {
        QString launcher;  // $VEMORA_LAUNCHER
        bool executable;
        bool named;  // the entry names the launcher (else the executable)
    };
    const Case cases[] = {
        {bin + "sirelo", true, true},
        {bin + "sirelo", false, false},  // not a program
        {bin + "vemora", true, false},   // another program's launcher
        {"sirelo", true, false},         // not a full path
    };
    for (const Case& c : cases) {
        // The relative "sirelo" case still gets a real script under bin, so only the path form
        // differs from the first case.
        QFile script(c.launcher.startsWith('/') ? c.launcher : bin + c.launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n");
        script.close();
        script.setPermissions(c.executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
        ::setenv("VEMORA_LAUNCHER", c.launcher.toUtf8().constData(), 1);
        ASSERT_TRUE(Start());
        QFile entry(m_folder.AutostartEntry());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        const QByteArray expected =
            c.named ? c.launcher.toUtf8() : QByteArray::fromStdString(platform::GetModulePath());
        EXPECT_TRUE(text.contains("\nExec=\"" + expected + "\"\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nTryExec=" + expected + "\n")) << text.toStdString();
        Stop();
        // The app is dropped before the variable is unset, so the next Start creates the entry
        // afresh under the next case's launcher.
        m_app.reset();
        ::unsetenv("VEMORA_LAUNCHER");
    }
}

// A second application object is created while the first runs. The message box is accepted
// automatically, and its text is recorded.
TEST_F(AppStart, ASecondInstanceIsRefusedAndTheFirstGoesOn) {
    ASSERT_TRUE(Start());
    CSireloApp second;
    QString message;
    AcceptNextMessageBox(&message);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_TRUE(WaitUntil([&] { return !message.isEmpty(); }));
    // A refused instance must still run its shutdown without touching the first one.
    second.ExitInstance(1);
    EXPECT_EQ(message, "只能运行一个实例");
    EXPECT_EQ(second.MainFrame(), nullptr);
    EXPECT_EQ(App().CaptureTask().State(), CaptureState::running);
    EXPECT_TRUE(Frame()->isVisible());
}

// Another monitor of this user already captures (here a lock held by the test itself, which
// counts as another holder): this one opens its windows without capture and says why.
TEST_F(AppStart, AnotherCapturingMonitorLeavesThisOneWithoutCapture) {
    // The test process takes the lock itself, so the application finds it held by another holder.
    platform::dbwin::MonitorLock other;
    ASSERT_EQ(other.TryAcquire(), platform::dbwin::MonitorLock::State::held);
    m_app = std::make_unique<CSireloApp>();
    AnswerNextChooser({});
    ASSERT_TRUE(m_app->InitInstance());
    // The wait is only for Started, because capture never reaches running in this case.
    ASSERT_TRUE(WaitUntil([&] { return App().Started(); }));
    EXPECT_EQ(App().ChannelLock().GetState(), platform::dbwin::MonitorLock::State::heldByOther);
    EXPECT_EQ(App().CaptureTask().State(), CaptureState::notStarted);
    const QString shown = Frame()->statusBar()->currentMessage();
    // The status message names the holder's process, which is the test's own pid here.
    EXPECT_TRUE(shown.contains(QString("process %1").arg(::getpid()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains("nothing is captured")) << shown.toStdString();
    EXPECT_TRUE(Frame()->isVisible());
    Stop();
    m_app.reset();
    // Once the other one has gone, a monitor captures again.
    other.Release();
    ASSERT_TRUE(Start());
    EXPECT_EQ(App().ChannelLock().GetState(), platform::dbwin::MonitorLock::State::held);
}

TEST_F(AppStart, QuitWhileLinesArriveEndsBothThreadsCleanly) {
    ASSERT_TRUE(Start());
    // This window takes every process's lines, so all of the writer's output is routed to it.
    NewWindow(Choose(0));
    // A writer that never stops: every line of an endless loop goes into the channel.
    QProcess writer;
    writer.start(ProgramPath("dbgout"), {"--run", "--", "/bin/sh", "-c",
                                         "i=0; while :; do echo line $i; i=$((i+1)); done"});
    ASSERT_TRUE(writer.waitForStarted(10000));
    // Two hundred delivered lines show that capture is busy when the quit begins.
    ASSERT_TRUE(WaitDelivered(200));
    CSireloView* view = Frame()->ActiveView();
    ASSERT_NE(view, nullptr);
    // The window takes its lines in batches from the feed.
    EXPECT_TRUE(WaitUntil([&] { return view->m_nLineCount > 0; }));

    Frame()->close();
    App().ExitInstance(0);  // must not hang while the capture thread holds a line
    // After ExitInstance, the frame is gone, capture has stopped, and some log text has been
    // stored.
    EXPECT_EQ(App().MainFrame(), nullptr);
    EXPECT_NE(App().CaptureTask().State(), CaptureState::running);
    EXPECT_FALSE(m_folder.LogText().empty());

    // The writer is killed only after shutdown, so lines were still flowing while the monitor
    // quit.
    writer.kill();
    writer.waitForFinished(10000);
}

}  // namespace
}  // namespace uitest
