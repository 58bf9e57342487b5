// The main frame: tabs, menus and their states, status bar, tray.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include "monitor/ui/log_tools.h"
#include "monitor/ui/mdi_tab_bar.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/tests/app_harness.h"
#include "monitor/ui/tests/ui_test_peers.h"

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
        CMainFrameTestPeer::SetTrayHost(*Frame(), c.host);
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

// Ctrl+C and Ctrl+Insert copy the selected rows: one row as a double-click copies it, a range
// as 另存为 writes it; in a capture window and a stored one alike.
TEST_F(Frame_, CtrlCAndCtrlInsertCopyTheSelectedRows) {
    ASSERT_TRUE(Start());
    CSireloView* capture = Frame()->ActiveView();
    capture->AddLine(42, "称重完成 1\n");
    capture->AddLine(42, "second");
    const QString file = m_folder.Path() + "/Sirelo_2026-01-02.log";
    testkit::WriteFile(file.toStdString(), "[12]\tweigh 1\r\n[13]\ttwo\tcells\r\n");
    ASSERT_NE(Frame()->Tools().OpenStoredLog(file), nullptr);
    CSireloView* stored = Frame()->ActiveView();
    ASSERT_EQ(stored->RowCount(), 2u);
    QApplication::setActiveWindow(Frame());
    struct Case {
        const char* what;
        CSireloView* view;
        long first, last;
        Qt::Key key;
        QString copied;
    } cases[] = {
        {"capture, one row, Ctrl+C", capture, 0, 0, Qt::Key_C, "称重完成 1\n"},
        {"capture, one row, Ctrl+Insert", capture, 1, 1, Qt::Key_Insert, "second"},
        {"stored, one row, Ctrl+C", stored, 1, 1, Qt::Key_C, "two\tcells\n"},
        {"stored, two rows, Ctrl+Insert", stored, 0, 1, Qt::Key_Insert,
         "0\t2026-01-02\t12\tweigh 1\n1\t2026-01-02\t13\ttwo\tcells\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame()->MdiArea()->setActiveSubWindow(CChildFrame::Of(c.view));
        ASSERT_EQ(Frame()->ActiveView(), c.view);
        c.view->setFocus();
        c.view->SetSelectedRow(c.first);
        for (long row = c.first; row < c.last; ++row)
            QTest::keyClick(c.view, Qt::Key_Down, Qt::ShiftModifier);
        ASSERT_EQ(c.view->SelectionLast(), c.last);
        QGuiApplication::clipboard()->setText("before");
        QTest::keyClick(c.view, c.key, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

class RecentFiles : public AppHarness {};

// The files of the list are stored logs; the chooser confirms itself quickly, so a file opened
// as a capture window would show as one rather than hold the test up.
TEST_F(RecentFiles, KeepsTheFourNewestInTheProfileAndReopensThem) {
    ASSERT_TRUE(Start({ChooserAnswer::Kind::leaveAlone}));
    const QString dir = m_folder.Path();
    for (const char* name : {"a.log", "b.log", "c.log", "d.log", "e.log"})
        testkit::WriteFile((dir + "/" + name).toStdString(), std::string("[1]\t") + name);
    for (const char* name : {"a.log", "b.log", "c.log", "d.log", "e.log", "c.log"})
        ASSERT_NE(App().OpenDocumentFile(dir + "/" + name), nullptr) << name;
    const QStringList expected = {dir + "/c.log", dir + "/e.log", dir + "/d.log", dir + "/b.log"};
    EXPECT_EQ(App().RecentFiles(), expected);
    Stop();

    m_app.reset();
    ASSERT_TRUE(Start({ChooserAnswer::Kind::leaveAlone}));
    EXPECT_EQ(App().RecentFiles(), expected);
    // An entry of the list opens its file once more, in a stored window.
    const auto before = Frame()->MdiArea()->subWindowList().size();
    Frame()->ExecuteCommand(cmd::kFileMruFirst + 1);
    EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), before + 1);
    ASSERT_NE(Frame()->ActiveView(), nullptr);
    ASSERT_EQ(Frame()->ActiveView()->Source(), ViewSource::stored);
    EXPECT_EQ(Frame()->ActiveView()->CellText(0, 3), "e.log");
    EXPECT_EQ(App().RecentFiles().front(), dir + "/e.log");
}

// A capture window is open from the start: its file menu offers the list too.
TEST_F(RecentFiles, TheFileMenuListsThemWhileACaptureWindowIsOpen) {
    ASSERT_TRUE(Start());
    const QString file = m_folder.Path() + "/a.log";
    testkit::WriteFile(file.toStdString(), "[1]\ta");
    ASSERT_NE(App().OpenDocumentFile(file), nullptr);
    QMenu* menu = Frame()->MenuBarPopups().value(0);
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
    EXPECT_TRUE(items.contains("打开...\tCtrl+O(&O)")) << items.join("|").toStdString();
    EXPECT_TRUE(items.contains("&1 " + file)) << items.join("|").toStdString();
}

// 打开日志, Ctrl+O and an entry of the list all open a day file as a stored log and put it
// first in the list; an entry whose file is gone says so, opens nothing and leaves the list.
TEST_F(RecentFiles, EveryWayOfOpeningAStoredLogOpensItAndListsIt) {
    ASSERT_TRUE(Start({ChooserAnswer::Kind::leaveAlone}));
    const QString log = m_folder.ModuleDir() + "Log";
    ASSERT_TRUE(QDir().mkpath(log));
    const QString a = log + "/Sirelo_2026-01-02.log";
    const QString b = log + "/Sirelo_2026-01-03.log";
    testkit::WriteFile(a.toStdString(), "[12]\tweigh 1\r\n[13]\tweigh 2\r\n");
    testkit::WriteFile(b.toStdString(), "[14]\tweigh 3\r\n[15]\tweigh 4\r\n");
    // The file dialog, whether it runs a loop of its own or not, picks path. Its answer is
    // given as its open button ends: the file chosen, then the dialog accepted. (Its own
    // accept checks the typed name against the folder it is still reading in the background,
    // and on a busy machine could find no such file and open a box of its own.)
    // It waits for a file dialog: another window (the first chooser closing) may be modal
    // before it.
    auto pick = [](const QString& path) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return;
            timer->stop();
            timer->deleteLater();
            emit dlg->filesSelected(QStringList{path});
            dlg->QDialog::accept();
        });
        timer->start(2);
    };
    struct Way {
        const char* what;
        std::function<void()> open;
        QString file;
        QStringList recent;  // the list begins so (the profile may hold older entries)
    } ways[] = {
        {"打开日志",
         [&] {
             pick(a);
             Frame()->ExecuteCommand(cmd::kOpenLog);
         },
         a,
         {a}},
        {"Ctrl+O",
         [&] {
             pick(b);
             QApplication::setActiveWindow(Frame());
             QTest::keyClick(Frame(), Qt::Key_O, Qt::ControlModifier);
         },
         b,
         {b, a}},
        {"最近的文件", [&] { Frame()->ExecuteCommand(cmd::kFileMruFirst + 1); }, a, {a, b}},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        CSireloView* before = Frame()->ActiveView();
        w.open();
        ASSERT_TRUE(WaitUntil([&] { return Frame()->ActiveView() != before; }));
        CSireloView* view = Frame()->ActiveView();
        EXPECT_EQ(view->Source(), ViewSource::stored);
        EXPECT_EQ(Frame()->ActiveChild()->windowTitle(), QFileInfo(w.file).fileName());
        EXPECT_EQ(view->RowCount(), 2u);
        EXPECT_EQ(App().RecentFiles().mid(0, w.recent.size()), w.recent);
    }

    ASSERT_TRUE(QFile::remove(b));
    const auto windows = Frame()->MdiArea()->subWindowList().size();
    QString said;
    AcceptNextMessageBox(&said);
    Frame()->ExecuteCommand(cmd::kFileMruFirst + 1);
    ASSERT_TRUE(WaitUntil([&] { return !said.isEmpty(); }));
    EXPECT_TRUE(said.contains(b) && said.contains("No such file")) << said.toStdString();
    EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), windows);
    EXPECT_EQ(App().RecentFiles().front(), a);
    EXPECT_FALSE(App().RecentFiles().contains(b));
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

class Menus_ : public AppHarness {};

// The command of a popup's action with the given command id, chosen like a click would.
void ChooseCommand(QWidget* popup, int id) {
    auto* menu = qobject_cast<QMenu*>(popup);
    if (!menu) return;
    for (QAction* a : menu->actions()) {
        if (CommandId(a) == id) {
            menu->setActiveAction(a);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
            return;
        }
    }
    menu->close();
}

TEST_F(Menus_, RightClickOnATabOffersItsWindowsSystemMenu) {
    ASSERT_TRUE(Start());
    CChildFrame* w1 = qobject_cast<CChildFrame*>(Frame()->MdiArea()->currentSubWindow());
    CChildFrame* w2 = NewWindow(Choose(0));
    ASSERT_TRUE(w1 && w2);
    CMdiTabBar* tabs = Frame()->TabBar();
    QStringList offered;
    OnNextPopup([&](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu) return;
        QAction* close = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            offered << a->text();
            close = a;  // the last entry closes the window
        }
        menu->close();
        if (close) close->trigger();
    });
    const QPoint pos = tabs->tabRect(0).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, pos, tabs->mapToGlobal(pos));
    QApplication::sendEvent(tabs, &click);
    EXPECT_EQ(offered.size(), 6) << offered.join("|").toStdString();
    ASSERT_TRUE(WaitUntil([&] { return tabs->count() == 1; }));
    EXPECT_EQ(tabs->TabWindow(0), w2);
}

TEST_F(Menus_, RightClickInAWindowOffersTheOperationMenu) {
    // Bound to this process, which writes nothing: no captured line gets in.
    ASSERT_TRUE(Start(Choose(static_cast<std::uint32_t>(::getpid()))));
    CSireloView* view = Frame()->ActiveView();
    view->AddLine(1, "a row");
    ASSERT_EQ(view->RowCount(), 1u);
    QStringList items;
    OnNextPopup([&](QWidget* popup) {
        for (QAction* a : popup->actions())
            if (!a->isSeparator()) items << a->text() + (a->isEnabled() ? "" : " (off)");
        ChooseCommand(popup, cmd::kClearAll);
    });
    const QPoint pos(20, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(items.join("|"),
              "查找...\tCtrl+F|自动滚动|显示记录|清除全部|高亮 (off)|过滤|自动清除|存储设置|"
              "开机启动");
    EXPECT_EQ(view->RowCount(), 0u);
    EXPECT_EQ(view->m_nLineCount, 1);
}

}  // namespace
}  // namespace uitest
