// The monitor's dialogs while it runs: each opens over the frame and leaves its event loop
// running, its answer reaches what it was opened for, and a stop or a closed frame while one
// is open ends the monitor as the program does (status 0, the log store's total on standard
// error, nothing applied).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

#include "monitor/line_router.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/tests/app_harness.h"
#include "monitor/ui/tests/ui_test_peers.h"
#include "platform/qt/stop_signals.h"
#include "testkit/testkit.h"

namespace uitest {
namespace {

class Modal : public AppHarness {
protected:
    // Starts on a window bound to the writer.
    bool StartOnWriter() { return m_writer.Started() && Start(Choose(m_writer.Pid())); }
    std::size_t WindowCount() const { return Frame()->MdiArea()->subWindowList().size(); }

    DbgoutWriter m_writer;
};

// What one of the frame's commands opens, and how it is answered.
struct DialogCase {
    const char* what;
    int command;
    // Fills the dialog in and confirms it.
    std::function<void(QWidget* dialog, std::uint32_t writer)> answer;
};

const DialogCase kDialogs[] = {
    {"自动清除", cmd::kAutoClear,
     [](QWidget* w, std::uint32_t) {
         auto* dlg = qobject_cast<CDlgMaxLine*>(w);
         ASSERT_NE(dlg, nullptr);
         dlg->MaxLineBox()->setText("200");
         dlg->OnOK();
     }},
    {"过滤", cmd::kFilter,
     [](QWidget* w, std::uint32_t) {
         auto* dlg = qobject_cast<CDlgFilter*>(w);
         ASSERT_NE(dlg, nullptr);
         dlg->ExcludeBox()->setText("heartbeat");
         dlg->OnOK();
     }},
    {"存储设置", cmd::kSaveSettings,
     [](QWidget* w, std::uint32_t) {
         auto* dlg = qobject_cast<CDlgSaveFile*>(w);
         ASSERT_NE(dlg, nullptr);
         dlg->MaxDayBox()->setText("12");
         dlg->OnOK();
     }},
    {"新建", cmd::kFileNew,
     [](QWidget* w, std::uint32_t writer) {
         auto* dlg = qobject_cast<CDlgNew*>(w);
         ASSERT_NE(dlg, nullptr);
         ASSERT_TRUE(CDlgNewTestPeer::SelectPid(*dlg, writer));
         dlg->OnOK();
     }},
    {"新建窗口", cmd::kWindowNew,
     [](QWidget* w, std::uint32_t) {
         auto* dlg = qobject_cast<CDlgNew*>(w);
         ASSERT_NE(dlg, nullptr);
         dlg->OnOK();
     }},
    {"关于", cmd::kAppAbout,
     [](QWidget* w, std::uint32_t) {
         auto* dlg = qobject_cast<QDialog*>(w);
         ASSERT_NE(dlg, nullptr);
         ASSERT_TRUE(dlg->windowTitle().contains("Sirelo"));
         dlg->accept();
     }},
};

// Each dialog: the command returns with the dialog open (nothing runs inside a loop of its
// own), and the answer takes effect.
TEST_F(Modal, EachDialogLeavesTheLoopToTheFrameAndItsAnswerTakesEffect) {
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartOnWriter());
        CSireloView* first = Frame()->ActiveView();
        ASSERT_NE(first, nullptr);
        const std::size_t windows = WindowCount();

        // A dialog that runs a loop of its own is answered from inside it, so that the
        // command returns at all.
        bool returned = false;
        bool nested = false;
        QPointer<QWidget> dialog;
        OnNextModal([&](QWidget* w) {
            dialog = w;
            if (returned) return;
            nested = true;
            if (auto* dlg = qobject_cast<QDialog*>(w)) dlg->reject();
        });
        Frame()->ExecuteCommand(c.command);
        returned = true;
        EXPECT_FALSE(nested) << "the command waited for its dialog";
        if (!nested) {
            ASSERT_TRUE(WaitUntil([&] { return !dialog.isNull(); }));
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            c.answer(dialog, m_writer.Pid());
            EXPECT_TRUE(WaitUntil([&] { return dialog.isNull(); })) << "the dialog stays";

            switch (c.command) {
                case cmd::kAutoClear:
                    EXPECT_EQ(first->m_nMaxLine, 200);
                    break;
                case cmd::kFilter:
                    EXPECT_EQ(App().Router().ExcludePattern(), "heartbeat");
                    break;
                case cmd::kSaveSettings:
                    EXPECT_EQ(App().Router().LogTask().MaxDay.load(), 12);
                    break;
                case cmd::kFileNew:
                    ASSERT_EQ(WindowCount(), windows + 1);
                    EXPECT_NE(Frame()->ActiveView()->GetDocument(), first->GetDocument());
                    EXPECT_EQ(Frame()->ActiveView()->m_nPid, static_cast<int>(m_writer.Pid()));
                    break;
                case cmd::kWindowNew:
                    ASSERT_EQ(WindowCount(), windows + 1);
                    EXPECT_EQ(Frame()->ActiveView()->GetDocument(), first->GetDocument());
                    break;
                default:
                    EXPECT_EQ(WindowCount(), windows);
                    break;
            }
        }
        Stop();
        m_app.reset();
    }
}

// How the monitor is stopped while a dialog is open: one of the stop signals, or its frame
// closes.
enum class StopBy { sigterm, sighup, sigint, frameClose };

// A stop while a dialog (or a message over one) is open, lines arriving and the log store
// failing: the loop ends with status 0, the dialog goes with the frame, its window's values
// stay as they were, and the shutdown gives the store's total on standard error.
TEST_F(Modal, AStopWhileADialogIsOpenEndsTheMonitorCleanly) {
    struct Open {
        const char* what;
        int command;
        // Leaves the dialog open, or opens a message over it; null: nothing more.
        void (*then)(QWidget* dialog);
    };
    const Open opens[] = {
        {"自动清除", cmd::kAutoClear, nullptr},
        {"过滤", cmd::kFilter, nullptr},
        {"存储设置", cmd::kSaveSettings, nullptr},
        {"新建", cmd::kFileNew, nullptr},
        {"新建窗口", cmd::kWindowNew, nullptr},
        {"关于", cmd::kAppAbout, nullptr},
        // The pattern does not compile: OK says why in a message over the dialog.
        {"过滤, its message", cmd::kFilter,
         [](QWidget* w) {
             auto* dlg = qobject_cast<CDlgFilter*>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->IncludeBox()->setText("a(b");
             dlg->OnOK();
         }},
        {"自动清除, its message", cmd::kAutoClear,
         [](QWidget* w) {
             auto* dlg = qobject_cast<CDlgMaxLine*>(w);
             ASSERT_NE(dlg, nullptr);
             dlg->MaxLineBox()->setText("7");
             dlg->OnOK();
         }},
    };
    const struct {
        StopBy by;
        int signal;
    } stops[] = {{StopBy::sigterm, SIGTERM},
                 {StopBy::sighup, SIGHUP},
                 {StopBy::sigint, SIGINT},
                 {StopBy::frameClose, 0}};
    for (const Open& open : opens) {
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(open.what) + ", signal " + std::to_string(stop.signal));
            // The day file cannot be written: a file stands where the log folder goes.
            testkit::WriteFile((m_folder.ModuleDir() + "Log").toStdString(), "not a folder");
            ASSERT_TRUE(StartOnWriter());
            CSireloView* first = Frame()->ActiveView();
            ASSERT_NE(first, nullptr);
            const int maxLine = first->m_nMaxLine;
            const std::size_t windows = WindowCount();
            const std::string exclude = App().Router().ExcludePattern();

            // As the program runs: the stop signals end the frame's loop.
            platform::StopSignals stopSignals([] { QCoreApplication::exit(0); });
            QPointer<QWidget> dialog;
            bool opened = false;
            bool sawLine = false;
            bool sawNotice = false;
            auto* watch = new QTimer(qApp);
            const std::int64_t before = first->m_nLineCount;
            OnNextModal([&](QWidget* w) {
                dialog = w;
                opened = true;
                // While it is open: a line arrives, the store fails and says so; then the stop.
                QObject::connect(watch, &QTimer::timeout, watch, [&] {
                    sawLine = sawLine || first->m_nLineCount > before;
                    sawNotice = sawNotice || Frame()->statusBar()->currentMessage().contains(
                                                 QStringLiteral("日志写入失败"));
                    if (!sawLine || !sawNotice) return;
                    watch->stop();
                    if (stop.by == StopBy::frameClose) {
                        Frame()->close();
                    } else {
                        ::kill(::getpid(), stop.signal);
                    }
                });
                watch->start(5);
                m_writer.WriteLine("while the dialog is open");
                if (open.then) open.then(w);
            });
            // Ends the loop should the stop never come.
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(3); });
            deadline.start(std::chrono::seconds(30));
            QTimer::singleShot(0, Frame(),
                               [this, &open] { Frame()->ExecuteCommand(open.command); });
            const int status = QApplication::exec();
            delete watch;
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(sawLine);
            EXPECT_TRUE(sawNotice);
            ASSERT_TRUE(opened);

            // The values of the dialog left open were never applied.
            if (stop.by != StopBy::frameClose) {
                EXPECT_EQ(first->m_nMaxLine, maxLine);
                EXPECT_EQ(WindowCount(), windows);
            }
            EXPECT_EQ(App().Router().ExcludePattern(), exclude);

            testing::internal::CaptureStderr();
            App().ExitInstance(status);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(dialog.isNull());
            EXPECT_NE(said.find("records were lost in all"), std::string::npos) << said;
            m_app.reset();
            QFile::remove(m_folder.ModuleDir() + "Log");
        }
    }
}

}  // namespace
}  // namespace uitest
