// sirelo_shots OUTDIR: drives the real windows under an X server and saves screenshots of the
// frame with three capture windows fed by two writer processes (as they open: cascaded), the
// window menu with its list of windows, the chooser, each dialog and the filter dialog
// refusing an invalid pattern (ImageMagick "import -window root"). Run by
// monitor/ui/tests/shots.sh under Xvfb.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <memory>

#include "monitor/ui/commands.h"
#include "monitor/ui/dlg_new.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/run_windowed.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/tests/ui_test_peers.h"
#include "monitor/ui/tests/ui_test_support.h"

namespace {

QString g_out;

void Shoot(const char* name) {
    uitest::ShootScreen(g_out, name);
}

// Opens a capture window bound to pid through the real chooser.
void NewWindow(CMainFrame* frame, std::uint32_t pid, const char* shot) {
    uitest::OnNextModal([pid, shot](QWidget* w) {
        auto* dlg = qobject_cast<CDlgNew*>(w);
        if (!dlg) return;
        CDlgNewTestPeer::SelectPid(*dlg, pid);
        if (shot) Shoot(shot);
        dlg->OnOK();
    });
    const auto before = frame->MdiArea()->subWindowList().size();
    frame->ExecuteCommand(cmd::kFileNew);
    uitest::WaitUntil([&] { return frame->MdiArea()->subWindowList().size() > before; });
}

// Shows the dialog of a command, shoots it and cancels it.
void ShootDialog(CMainFrame* frame, int id, const char* shot) {
    auto done = std::make_shared<bool>(false);
    uitest::OnNextModal([shot, done](QWidget* w) {
        Shoot(shot);
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        *done = true;
    });
    frame->ExecuteCommand(id);
    uitest::WaitUntil([&] { return *done; });
}

}  // namespace

int main(int argc, char** argv) {
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    uitest::CaseFolder folder;
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();

    uitest::DbgoutWriter station;
    uitest::DbgoutWriter camera;
    CSireloApp app;
    uitest::OnNextModal([](QWidget* w) {
        if (auto* dlg = qobject_cast<CDlgNew*>(w)) dlg->OnOK();
    });
    if (!app.InitInstance() || !uitest::WaitUntil([&] { return app.Started(); })) return 1;
    CMainFrame* frame = app.MainFrame();
    frame->move(40, 40);  // the size a user gets at start
    NewWindow(frame, station.Pid(), "chooser");
    NewWindow(frame, camera.Pid(), nullptr);
    uitest::WaitUntil([&] { return app.CaptureTask().State() == CaptureState::running; });

    const char* stationLines[] = {
        "[MZ] 连接仪表 COM1 成功",   "[MZ] 摄像头1登录成功",
        "[MZ] 摄像头2登录成功",      "[MZ] 当前重量: 0 kg",
        "[MZ] 当前重量: 15280 kg",   "[MZ] 重量稳定, 查询磅秤状态",
        "[MZ] 磅秤状态: 1",          "[MZ] 抓拍图片 pic/20261212153012_1.jpg",
        "[MZ] 提交称重单: 15280 kg", "[MZ] 提交成功 code=0"};
    const char* cameraLines[] = {"snapshot 1 ok 48213 bytes", "snapshot 2 ok 51102 bytes",
                                 "digest auth realm=\"camera\"", "preview frame 25 fps"};
    // One line at a time, so that the two writers' lines interleave in the window on all.
    auto send = [&](uitest::DbgoutWriter& w, const char* text) {
        const auto before = app.CaptureTask().DeliveredCount();
        w.WriteLine(text);
        uitest::WaitUntil([&] { return app.CaptureTask().DeliveredCount() > before; });
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            send(station, stationLines[i]);
            if (i % 3 == 0 || i == 9) send(camera, cameraLines[(i / 3) % 4]);
        }
    }
    const int expected = 3 * (10 + 5);
    uitest::WaitUntil(
        [&] { return app.CaptureTask().DeliveredCount() >= static_cast<std::uint64_t>(expected); });
    uitest::WaitUntil([&] { return frame->ActiveView()->m_nLineCount >= 4 * 3; });
    Shoot("frame");

    // The window menu with its list of windows.
    QMenu* windowMenu = frame->MenuBarPopups().value(2);
    QTimer::singleShot(600, [windowMenu] {
        Shoot("window-menu");
        windowMenu->close();
    });
    frame->menuBar()->setActiveAction(windowMenu->menuAction());
    uitest::WaitUntil([&] { return !windowMenu->isVisible(); });

    // The filter dialog refusing a list whose pattern does not compile.
    bool refused = false;
    uitest::OnNextModal([&refused](QWidget* w) {
        auto* dlg = qobject_cast<CDlgFilter*>(w);
        if (!dlg) return;
        dlg->IncludeBox()->setText(QStringLiteral("ERROR;称重(;WARN"));
        uitest::OnNextModal([dlg, &refused](QWidget* box) {
            // Below the dialog, so that both show (there is no window manager to place it).
            box->move(dlg->x(), dlg->frameGeometry().bottom() + 12);
            Shoot("filter-refused");
            if (auto* d = qobject_cast<QDialog*>(box)) d->accept();
            dlg->reject();
            refused = true;
        });
        dlg->OnOK();
    });
    frame->ExecuteCommand(cmd::kFilter);
    uitest::WaitUntil([&] { return refused; });

    ShootDialog(frame, cmd::kFilter, "filter");
    ShootDialog(frame, cmd::kAutoClear, "maxline");
    ShootDialog(frame, cmd::kSaveSettings, "savefile");
    ShootDialog(frame, cmd::kAppAbout, "about");

    // The context menu of a capture window.
    QTimer::singleShot(600, [] {
        Shoot("context-menu");
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    frame->TrackOperationMenu(frame->mapToGlobal(QPoint(300, 300)));

    station.Finish();
    camera.Finish();
    frame->close();
    testkit::qt::RunFor(std::chrono::milliseconds(100));
    return app.ExitInstance(0);
}
