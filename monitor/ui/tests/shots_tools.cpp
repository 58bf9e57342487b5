// sirelo_shots_tools OUTDIR: screenshots of the capture windows' tools, driven through the
// real windows under an X server: the find bar stepping through matches and refusing an
// invalid pattern, the colour rules dialog, the open-log dialog in the monitor's Log folder,
// a stored day file opened beside the capture window, and the save dialog. Run by
// monitor/ui/tests/shots.sh under Xvfb (ImageMagick "import -window root").
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMdiArea>
#include <QTableWidget>

#include <QTimer>
#include <vector>

#include <ctime>

#include "monitor/log_task.h"
#include "monitor/module_dir.h"
#include "monitor/ui/commands.h"
#include "monitor/ui/dlg_highlight.h"
#include "monitor/ui/dlg_new.h"
#include "monitor/ui/document.h"
#include "monitor/ui/find_bar.h"
#include "monitor/ui/highlight_rules.h"
#include "monitor/ui/log_tools.h"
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

// A store clock fixed at one moment.
class FixedClock : public ILogClock {
public:
    explicit FixedClock(std::time_t t) : m_t(t) {}
    std::time_t Now() const override { return m_t; }

private:
    std::time_t m_t;
};

// Yesterday's day file and one roll of it, written by the log store.
void WriteYesterday() {
    const FixedClock yesterday(std::time(nullptr) - 86400);
    CLogTask store(GetModuleDir(), &yesterday);
    store.MaxSize = 2000;
    store.Start();
    for (int i = 0; i < 400; ++i) {
        const std::string text =
            i % 25 == 7 ? "[MZ] 上传称重单 " + std::to_string(1000 + i) + " 失败: 连接超时\n"
            : i % 5 == 0 ? "[MZ] 提交成功 order=" + std::to_string(1000 + i) + "\n"
                         : "[MZ] 当前重量: " + std::to_string(15000 + i * 7) + " kg\n";
        store.QueueLine(4242, text);
    }
    store.Stop();
}

// The dialog a command opened without a loop of its own.
template <typename T>
T* Opened(CMainFrame* frame) {
    T* dlg = nullptr;
    uitest::WaitUntil([&] { return (dlg = frame->findChild<T*>()) && dlg->isVisible(); });
    return dlg;
}

}  // namespace

int main(int argc, char** argv) {
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    uitest::CaseFolder folder;
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpApplicationLook();

    uitest::DbgoutWriter station;
    CSireloApp app;
    uitest::OnNextModal([&station](QWidget* w) {
        auto* dlg = qobject_cast<CDlgNew*>(w);
        if (!dlg) return;
        CDlgNewTestPeer::SelectPid(*dlg, station.Pid());
        dlg->OnOK();
    });
    if (!app.InitInstance() || !uitest::WaitUntil([&] { return app.Started(); })) return 1;
    CMainFrame* frame = app.MainFrame();
    frame->move(40, 40);
    uitest::WaitUntil([&] { return app.CaptureTask().State() == CaptureState::running; });
    CSireloView* view = frame->ActiveView();
    frame->ActiveChild()->showMaximized();

    const char* lines[] = {"[MZ] 连接仪表 COM1 成功",
                           "[MZ] 摄像头1登录成功",
                           "[MZ] 当前重量: 15280 kg",
                           "[MZ] 重量稳定, 查询磅秤状态",
                           "[MZ] 抓拍图片 pic/20261212153012_1.jpg",
                           "[MZ] 提交称重单: 15280 kg",
                           "[MZ] 提交失败: HTTP error 502",
                           "[MZ] 重新提交称重单: 15280 kg",
                           "[MZ] 提交成功 code=0",
                           "[MZ] 摄像头2 抓拍异常: timeout"};
    for (int round = 0; round < 3; ++round) {
        for (const char* l : lines) station.WriteLine(l);
    }
    uitest::WaitUntil([&] { return view->m_nLineCount >= 30; });

    // Find: "称重" steps to its second match.
    frame->ExecuteCommand(cmd::kFind);
    CFindBar* bar = frame->ActiveChild()->FindBar();
    bar->SetSpec({"称重单", false, false});
    bar->FindNext();
    Shoot("find");
    bar->SetSpec({"提交(失败|成功", false, true});
    Shoot("find-invalid");
    bar->SetSpec({"提交(失败|成功)", false, true});
    bar->Close();

    // The colour rules: the shipped ones and a background rule of a user's.
    std::vector<HighlightRule> rules = CHighlightRules::Defaults();
    rules.insert(rules.begin(), {"摄像头\\d", true, QColor(), QColor(255, 240, 160)});
    CHighlightRules::Shared().SetRules(rules);
    frame->ExecuteCommand(cmd::kHighlightRules);
    if (auto* dlg = Opened<CDlgHighlight>(frame)) {
        dlg->Table()->clearSelection();
        Shoot("highlight-rules");
        dlg->accept();
    }

    // 文件 → 打开日志... in the Log folder, then yesterday's file beside the capture window.
    WriteYesterday();
    frame->ExecuteCommand(cmd::kOpenLog);
    if (auto* files = Opened<QFileDialog>(frame)) {
        Shoot("open-log");
        files->reject();
    }
    const std::string day = CLogTask::MakeBaseNameFor(std::time(nullptr) - 86400);
    frame->Tools().OpenStoredLog(QString::fromStdString(GetModuleDir() + "Log/" + day + ".log"));
    frame->MdiArea()->tileSubWindows();
    frame->ExecuteCommand(cmd::kFind);
    frame->ActiveChild()->FindBar()->SetSpec({"失败", false, false});
    Shoot("stored-log");

    // 文件 → 另存为... for the stored window.
    frame->ExecuteCommand(cmd::kSaveRowsAs);
    if (auto* save = Opened<QFileDialog>(frame)) {
        Shoot("save-as");
        save->reject();
    }

    station.Finish();
    frame->close();
    testkit::qt::RunFor(std::chrono::milliseconds(100));
    return app.ExitInstance(0);
}
