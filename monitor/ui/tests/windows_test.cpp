// Capture windows: where and how large they open, their titles, and the window list of the
// "窗口" menu.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include "monitor/ui/mdi_tab_bar.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

class Windows : public AppHarness {};

TEST_F(Windows, NewWindowsShowAllFourColumnsAndOpenCascaded) {
    ASSERT_TRUE(Start());
    auto* first = qobject_cast<CChildFrame*>(Frame()->MdiArea()->currentSubWindow());
    CChildFrame* second = NewWindow(Choose(0));
    CChildFrame* third = NewWindow(Choose(0));
    ASSERT_TRUE(first && second && third);
    const QSize area = Frame()->MdiArea()->viewport()->size();
    for (CChildFrame* w : {first, second, third}) {
        // About three quarters of the area, the first window too (made before the frame was
        // shown, when the tab strip did not take its row yet).
        EXPECT_NEAR(w->width(), area.width() * 3 / 4, area.width() / 20);
        EXPECT_NEAR(w->height(), area.height() * 3 / 4, area.height() / 20);
        // The "Debug Infomation" column starts well inside the list.
        CSireloView* view = ViewOf(w);
        EXPECT_GT(view->viewport()->width(), view->Header()->sectionPosition(3) + 200);
    }
    // Each one a title bar further down and right than the one before.
    const int step = second->x() - first->x();
    EXPECT_GT(step, 10);
    EXPECT_EQ(second->y() - first->y(), step);
    EXPECT_EQ(third->pos(), second->pos() + QPoint(step, step));
    EXPECT_EQ(first->pos(), QPoint(0, 0));
}

TEST_F(Windows, TitlesKeepAnyProcessName) {
    struct Case {
        std::string name;
        int pid;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"p%1", 23124, "p%1(23124)"},
        {"%2%1", 7, "%2%1(7)"},
        {"100%%", 42, "100%%(42)"},
        {"称重服务.exe", 1234, "称重服务.exe(1234)"},
        {"", 99, "(99)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSireloApp::WindowTitle(c.name, c.pid), c.title) << c.name;

    // The same names as window captions with a second window on the document, and tabs.
    ASSERT_TRUE(Start());
    CSireloView* view = Frame()->ActiveView();
    ASSERT_NE(NewWindow(Choose(0), cmd::kWindowNew), nullptr);
    for (const auto& c : cases) {
        view->GetDocument()->SetTitle(c.title);
        const auto windows = Frame()->MdiArea()->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(windows.size(), 2);
        EXPECT_EQ(windows[0]->windowTitle().toStdString(), c.title + ":1");
        EXPECT_EQ(windows[1]->windowTitle().toStdString(), c.title + ":2");
        EXPECT_TRUE(WaitUntil([&] {
            return Frame()->TabBar()->tabText(0).toStdString() == c.title + ":1";
        })) << c.title;
    }
}

TEST_F(Windows, TheWindowMenuListsTheWindowsAndActivatesTheChosenOne) {
    ASSERT_TRUE(Start(Choose(0)));
    CChildFrame* second = NewWindow(Choose(static_cast<std::uint32_t>(::getpid())));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(NewWindow(Choose(0)), nullptr);
    QMenu* windowMenu = Frame()->MenuBarPopups().value(2);
    ASSERT_NE(windowMenu, nullptr);
    EXPECT_EQ(windowMenu->title(), "窗口(&W)");
    auto list = [&] {
        Frame()->UpdateMenuStates(windowMenu);
        std::vector<std::string> items;
        for (QAction* a : windowMenu->actions()) {
            const int id = CommandId(a);
            if (id < cmd::kWindowListFirst) continue;
            items.push_back((a->isChecked() ? "* " : "  ") + a->text().toStdString());
        }
        return items;
    };
    const std::string mine = ViewOf(second)->m_strTitle;  // this test program's name and id
    EXPECT_NE(mine.find("(" + std::to_string(::getpid()) + ")"), std::string::npos) << mine;
    // The newest window is active; the list is numbered in opening order.
    EXPECT_EQ(list(), (std::vector<std::string>{"  &1 全部", "  &2 " + mine, "* &3 全部"}));
    EXPECT_EQ(list().size(), 3u);  // shown again: not listed twice

    // Choosing an item activates its window and selects its tab.
    for (QAction* a : windowMenu->actions())
        if (CommandId(a) == cmd::kWindowListFirst + 1) a->trigger();
    const auto windows = Frame()->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(Frame()->MdiArea()->activeSubWindow(), windows[1]);
    EXPECT_EQ(Frame()->TabBar()->currentIndex(), 1);
    EXPECT_EQ(list(), (std::vector<std::string>{"  &1 全部", "* &2 " + mine, "  &3 全部"}));
}

}  // namespace
}  // namespace uitest
