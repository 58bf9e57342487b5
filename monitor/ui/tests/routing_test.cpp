// Routing of captured lines through the real channel: filter, log store, matching windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>

#include "monitor/line_router.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

class Routing : public AppHarness {};

// The texts of a window's rows from the given writers (a window on all processes may also
// show lines that other programs write meanwhile).
std::vector<std::string> RowTexts(const CSireloView* view, std::vector<std::uint32_t> pids) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < view->RowCount(); ++i) {
        const auto pid = static_cast<std::uint32_t>(view->CellText(i, 2).toUInt());
        if (std::find(pids.begin(), pids.end(), pid) != pids.end())
            out.push_back(view->CellText(i, 3).toStdString());
    }
    return out;
}

std::string Record(std::uint32_t pid, const std::string& text) {
    return "[" + std::to_string(pid) + "]\t" + text;
}

TEST_F(Routing, EachLineReachesTheWindowsOfItsProcessAndTheWindowsOnAll) {
    DbgoutWriter a;
    DbgoutWriter b;
    ASSERT_TRUE(a.Started() && b.Started());
    ASSERT_TRUE(Start(Choose(0)));
    CSireloView* all = Frame()->ActiveView();
    CSireloView* a1 = ViewOf(NewWindow(Choose(a.Pid())));
    CSireloView* a2 = ViewOf(NewWindow(Choose(a.Pid())));
    ASSERT_TRUE(all && a1 && a2);
    EXPECT_EQ(a1->m_strTitle, "dbgout(" + std::to_string(a.Pid()) + ")");
    EXPECT_EQ(a1->m_nPid, static_cast<int>(a.Pid()));

    // One line at a time, so that the order across the two writers is known.
    const std::vector<std::uint32_t> ours = {a.Pid(), b.Pid()};
    auto shown = [&](std::size_t n) { return RowTexts(all, ours).size() == n; };
    a.WriteLine("a-one");
    ASSERT_TRUE(WaitUntil([&] { return shown(1); }));
    b.WriteLine("b-one");
    ASSERT_TRUE(WaitUntil([&] { return shown(2); }));
    a.WriteLine("a-two");
    ASSERT_TRUE(WaitUntil([&] { return shown(3) && a2->m_nLineCount == 2; }));

    EXPECT_EQ(RowTexts(all, ours), (std::vector<std::string>{"a-one", "b-one", "a-two"}));
    EXPECT_EQ(RowTexts(all, {b.Pid()}), (std::vector<std::string>{"b-one"}));
    for (CSireloView* v : {a1, a2}) {
        EXPECT_EQ(v->m_nLineCount, 2);
        EXPECT_EQ(RowTexts(v, ours), (std::vector<std::string>{"a-one", "a-two"}));
        EXPECT_EQ(v->RowCount(), 2u);
    }
    // The pane shows the active window's count (the newest window is active).
    EXPECT_EQ(Frame()->ActiveView(), a2);
    EXPECT_EQ(Frame()->LineCountPaneText(), "2 条");
    EXPECT_TRUE(a.Finish());
    EXPECT_TRUE(b.Finish());
}

TEST_F(Routing, ALineTheFilterDropsIsCountedNowhereAndNotLogged) {
    DbgoutWriter a;
    ASSERT_TRUE(Start(Choose(0)));
    CSireloView* all = Frame()->ActiveView();
    CSireloView* mine = ViewOf(NewWindow(Choose(a.Pid())));
    ASSERT_TRUE(all && mine);

    // The filter is set through its dialog; it applies to lines arriving afterwards.
    OnNextModal([](QWidget* w) {
        if (auto* dlg = qobject_cast<CDlgFilter*>(w)) {
            dlg->ExcludeBox()->setText("heartbeat;ping*ok");
            dlg->OnOK();
        }
    });
    Frame()->ExecuteCommand(cmd::kFilter);
    EXPECT_TRUE(WaitUntil([&] { return App().Router().ExcludePattern() == "heartbeat|ping.*ok"; }))
        << App().Router().ExcludePattern();

    const std::uint64_t before = App().CaptureTask().DeliveredCount();
    for (const char* line : {"heartbeat 1", "kept one", "ping is ok", "ping failed"})
        a.WriteLine(line);
    ASSERT_TRUE(WaitUntil([&] { return mine->m_nLineCount == 2; }));
    EXPECT_TRUE(a.Finish());
    EXPECT_EQ(RowTexts(all, {a.Pid()}), (std::vector<std::string>{"kept one", "ping failed"}));
    EXPECT_EQ(RowTexts(mine, {a.Pid()}), (std::vector<std::string>{"kept one", "ping failed"}));
    EXPECT_GE(App().CaptureTask().DeliveredCount() - before, 4u);  // all four were captured

    Stop();  // the log writer writes what it has queued before it ends
    const std::string log = m_folder.LogText();
    EXPECT_NE(log.find(Record(a.Pid(), "kept one")), std::string::npos) << log;
    EXPECT_NE(log.find(Record(a.Pid(), "ping failed")), std::string::npos) << log;
    EXPECT_EQ(log.find("heartbeat"), std::string::npos) << log;
    EXPECT_EQ(log.find("ping is ok"), std::string::npos) << log;
}

TEST_F(Routing, LinesAreLoggedWithNoWindowOpen) {
    DbgoutWriter a;
    ASSERT_TRUE(Start(Choose(0)));
    Frame()->MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(WaitUntil([&] { return App().Documents().empty(); }));
    a.WriteLine("nobody watches");
    a.WriteLine("still logged");
    const std::string expected =
        Record(a.Pid(), "nobody watches") + Record(a.Pid(), "still logged");
    EXPECT_TRUE(WaitUntil([&] { return m_folder.LogText().find(expected) != std::string::npos; }))
        << m_folder.LogText();
    EXPECT_TRUE(a.Finish());
}

TEST_F(Routing, AStoreThatCannotWriteShowsItsFirstFailureInTheStatusBar) {
    // A plain file where the log folder belongs: no record can be written.
    QFile blocker(m_folder.ModuleDir() + "Log");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DbgoutWriter a;
    ASSERT_TRUE(Start(Choose(0)));
    a.WriteLine("not stored");
    EXPECT_TRUE(WaitUntil([&] {
        return Frame()->statusBar()->currentMessage().contains(QStringLiteral("日志写入失败"));
    })) << Frame()->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(Frame()->statusBar()->currentMessage().contains("Sirelo_"));
    EXPECT_TRUE(a.Finish());
}

// A filter the pattern engine rejects in the settings file: every line is still shown and
// stored, and the monitor says why in the status bar and in a message that holds nothing up.
TEST_F(Routing, AnIncludeTheEngineRejectsKeepsEveryLineAndSaysWhy) {
    m_folder.WriteIni(QStringLiteral("[Configure]\nInclude=MARK;a(b\n"));
    DbgoutWriter a;
    ASSERT_TRUE(Start(Choose(0)));
    CSireloView* all = Frame()->ActiveView();
    ASSERT_NE(all, nullptr);
    a.WriteLine("no mark here");
    ASSERT_TRUE(WaitUntil([&] { return RowTexts(all, {a.Pid()}).size() == 1; }));
    EXPECT_TRUE(a.Finish());
    const auto said = [](const QString& text) {
        return text.contains(QStringLiteral("include filter rejected")) &&
               text.contains(QStringLiteral("every line is kept"));
    };
    EXPECT_TRUE(WaitUntil([&] { return said(Frame()->statusBar()->currentMessage()); }))
        << Frame()->statusBar()->currentMessage().toStdString();
    QMessageBox* box = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* b = qobject_cast<QMessageBox*>(w);
            if (b && b->isVisible() && said(b->text())) box = b;
        }
        return box != nullptr;
    }));
    if (box) box->close();
    EXPECT_TRUE(
        WaitUntil([&] { return m_folder.LogText().find("no mark here") != std::string::npos; }));
}

}  // namespace
}  // namespace uitest
