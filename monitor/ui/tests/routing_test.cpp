// Routing of captured lines through the real channel: filter, log store, matching windows.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

class Routing : public AppHarness {};

std::vector<std::string> RowTexts(const CSireloView* view) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < view->RowCount(); ++i)
        out.push_back(view->CellText(i, 3).toStdString());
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

    a.WriteLine("a-one");
    ASSERT_TRUE(WaitUntil([&] { return all->m_nLineCount == 1; }));
    b.WriteLine("b-one");
    ASSERT_TRUE(WaitUntil([&] { return all->m_nLineCount == 2; }));
    a.WriteLine("a-two");
    ASSERT_TRUE(WaitUntil([&] { return all->m_nLineCount == 3; }));

    EXPECT_EQ(RowTexts(all), (std::vector<std::string>{"a-one", "b-one", "a-two"}));
    EXPECT_EQ(all->CellText(1, 2).toStdString(), std::to_string(b.Pid()));
    for (CSireloView* v : {a1, a2}) {
        EXPECT_EQ(v->m_nLineCount, 2);
        EXPECT_EQ(RowTexts(v), (std::vector<std::string>{"a-one", "a-two"}));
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
    EXPECT_EQ(Frame()->Filter().m_excludePattern, "heartbeat|ping.*ok");

    for (const char* line : {"heartbeat 1", "kept one", "ping is ok", "ping failed"})
        a.WriteLine(line);
    ASSERT_TRUE(WaitUntil([&] { return all->m_nLineCount == 2; }));
    EXPECT_TRUE(a.Finish());
    EXPECT_EQ(RowTexts(all), (std::vector<std::string>{"kept one", "ping failed"}));
    EXPECT_EQ(mine->m_nLineCount, 2);
    EXPECT_EQ(App().CaptureTask().DeliveredCount(), 4u);  // all four were captured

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
    ASSERT_TRUE(WaitDelivered(2));
    EXPECT_TRUE(a.Finish());
    Stop();
    const std::string log = m_folder.LogText();
    EXPECT_EQ(log, Record(a.Pid(), "nobody watches") + Record(a.Pid(), "still logged"));
}

}  // namespace
}  // namespace uitest
