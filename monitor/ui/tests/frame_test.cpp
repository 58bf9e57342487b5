// The main frame: tabs, menus and their states, status bar, tray.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>

#include "monitor/ui/mdi_tab_bar.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

class Frame_ : public AppHarness {};

TEST_F(Frame_, TabsFollowTheWindowsInOpeningOrder) {
    ASSERT_TRUE(Start());
    CMdiTabBar* tabs = Frame()->TabBar();
    auto* w1 = qobject_cast<CChildFrame*>(Frame()->MdiArea()->currentSubWindow());
    CChildFrame* w2 = NewWindow(Choose(0));
    CChildFrame* w3 = NewWindow(Choose(0));
    ASSERT_TRUE(w1 && w2 && w3);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_EQ(tabs->TabWindow(0), w1);
    EXPECT_EQ(tabs->TabWindow(1), w2);
    EXPECT_EQ(tabs->TabWindow(2), w3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(tabs->tabText(0), "全部");

    // Activation through the MDI area selects the tab; a tab click activates the window.
    Frame()->MdiArea()->setActiveSubWindow(w1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(Frame()->MdiArea()->currentSubWindow(), w2);

    // Closing the middle window removes only its tab.
    w2->close();
    ASSERT_TRUE(WaitUntil([&] { return tabs->count() == 2; }));
    EXPECT_EQ(tabs->TabWindow(0), w1);
    EXPECT_EQ(tabs->TabWindow(1), w3);

    // A double-click on the strip maximises the selected tab's window.
    tabs->setCurrentIndex(1);
    const QPointF pos = tabs->tabRect(1).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, tabs->mapToGlobal(pos), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &dbl);
    EXPECT_TRUE(w3->isMaximized());
    EXPECT_EQ(Frame()->windowTitle(), " Sirelo 调试信息监视器");  // the caption never changes

    // No window: no strip, and menu 128.
    Frame()->MdiArea()->closeAllSubWindows();
    ASSERT_TRUE(WaitUntil([&] { return tabs->count() == 0; }));
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_FALSE(Frame()->ShowsDocumentMenu());
    EXPECT_EQ(Frame()->MenuBarPopups().size(), 3);
}

TEST_F(Frame_, NewWindowOnTheActiveDocumentNumbersTheCaptions) {
    ASSERT_TRUE(Start());
    CChildFrame* first = qobject_cast<CChildFrame*>(Frame()->MdiArea()->currentSubWindow());
    CChildFrame* second = NewWindow(Choose(0), cmd::kWindowNew);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(App().Documents().size(), 1u);
    EXPECT_EQ(first->windowTitle(), "全部:1");
    EXPECT_EQ(second->windowTitle(), "全部:2");
    EXPECT_EQ(Frame()->TabBar()->tabText(1), "全部:2");
    second->close();
    ASSERT_TRUE(WaitUntil([&] { return App().Documents().at(0)->Views().size() == 1; }));
    EXPECT_EQ(first->windowTitle(), "全部");
    EXPECT_EQ(Frame()->TabBar()->tabText(0), "全部");
}

TEST_F(Frame_, CommandStatesWithAWindowActive) {
    ASSERT_TRUE(Start());
    struct Case {
        int id;
        bool enabled;
        bool checked;
    } cases[] = {
        {cmd::kHighlight, false, false},     {cmd::kViewToolbar, false, false},
        {cmd::kAutoScroll, true, true},      {cmd::kShowRecord, true, true},
        {cmd::kAutoRun, true, true},         {cmd::kViewStatusBar, true, true},
        {cmd::kFilter, true, false},         {cmd::kSaveSettings, true, false},
        {cmd::kAutoClear, true, false},      {cmd::kClearAll, true, false},
        {cmd::kWindowNew, true, false},      {cmd::kFileNew, true, false},
        {cmd::kViewLargeIcon, false, false}, {cmd::kViewAutoArrange, false, false},
        {cmd::kEditCopy, false, false},      {cmd::kFileMruFirst, false, false},
    };
    for (const Case& c : cases) {
        const CmdUi ui = Frame()->QueryCommand(c.id);
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.checked, c.checked) << c.id;
    }
    // The menu shows the same states when it opens.
    QMenu* op = Frame()->MenuBarPopups().at(3);
    emit op->aboutToShow();
    for (QAction* a : CommandActions(op)) {
        if (CommandId(a) == cmd::kHighlight) {
            EXPECT_FALSE(a->isEnabled());
        }
        if (CommandId(a) == cmd::kAutoScroll) {
            EXPECT_TRUE(a->isChecked());
        }
    }
    // The status bar switch.
    Frame()->ExecuteCommand(cmd::kViewStatusBar);
    EXPECT_TRUE(Frame()->statusBar()->isHidden());
    EXPECT_FALSE(Frame()->QueryCommand(cmd::kViewStatusBar).checked);
}

TEST_F(Frame_, MinimisingHidesTheFrameOnlyWithATrayToBringItBack) {
    ASSERT_TRUE(Start());
    struct Case {
        TrayHost host;
        bool hidden;
    } cases[] = {{TrayHost::present, true}, {TrayHost::absent, false}};
    for (const Case& c : cases) {
        Frame()->SetTrayHost(c.host);
        Frame()->showNormal();
        Frame()->showMinimized();
        // One pass of the event loop carries out a deferred hide.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame()->isHidden(), c.hidden) << static_cast<int>(c.host);
        if (!c.hidden) {
            EXPECT_TRUE(Frame()->isMinimized());
        }
        Frame()->RestoreFromTray();
        EXPECT_TRUE(Frame()->isVisible());
        EXPECT_FALSE(Frame()->isMinimized());
    }
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

class RecentFiles : public AppHarness {};

TEST_F(RecentFiles, KeepsTheFourNewestInTheProfileAndReopensThem) {
    ASSERT_TRUE(Start());
    const QString dir = m_folder.Path();
    for (const char* name : {"a.log", "b.log", "c.log", "d.log", "e.log", "c.log"}) {
        AnswerNextChooser(Choose(0));
        ASSERT_NE(App().OpenDocumentFile(dir + "/" + name), nullptr) << name;
    }
    const QStringList expected = {dir + "/c.log", dir + "/e.log", dir + "/d.log", dir + "/b.log"};
    EXPECT_EQ(App().RecentFiles(), expected);
    Stop();

    m_app.reset();
    ASSERT_TRUE(Start());
    EXPECT_EQ(App().RecentFiles(), expected);
    // An entry of the list opens one more capture window.
    const auto before = Frame()->MdiArea()->subWindowList().size();
    AnswerNextChooser(Choose(0));
    Frame()->ExecuteCommand(cmd::kFileMruFirst + 1);
    EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), before + 1);
    EXPECT_EQ(App().RecentFiles().front(), dir + "/e.log");
}

}  // namespace
}  // namespace uitest
