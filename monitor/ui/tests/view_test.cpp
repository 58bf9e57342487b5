// The capture window's list: counting, display switch, clearing, scrolling, copying and its
// own maximum, with lines from the real channel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMouseEvent>

#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

// The windows are bound to the test's writer, so lines other programs may write meanwhile
// stay out of them.
class View : public AppHarness {
protected:
    bool StartOnWriter() { return Start(Choose(m_writer.Pid())); }
    // Sends count lines "prefix N" and waits until the view has counted them.
    bool Feed(CSireloView* view, const std::string& prefix, int count) {
        // The target comes from the count before any line is written. The wait is for at least
        // that count, since the view counts every line, whether or not it is shown.
        const auto target = view->m_nLineCount + count;
        for (int i = 0; i < count; ++i) m_writer.WriteLine(prefix + " " + std::to_string(i));
        return WaitUntil([&] { return view->m_nLineCount >= target; });
    }
    // Closes dbgout's input and waits for it to end before the harness tears the windows down.
    void TearDown() override {
        m_writer.Finish();
        AppHarness::TearDown();
    }
    DbgoutWriter m_writer;
};

TEST_F(View, TheLineAfterTheMaximumEmptiesTheListAndBecomesRowZero) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    ASSERT_EQ(view->m_nMaxLine, 1000);
    ASSERT_TRUE(Feed(view, "line", 1000));
    EXPECT_EQ(view->RowCount(), 1000u);
    EXPECT_EQ(view->CellText(999, 0), "999");
    ASSERT_TRUE(Feed(view, "more", 1));
    ASSERT_EQ(view->RowCount(), 1u);
    EXPECT_EQ(view->CellText(0, 0), "0");
    EXPECT_EQ(view->CellText(0, 3), "more 0");
    EXPECT_EQ(view->m_nLineCount, 1001);
    EXPECT_EQ(Frame()->LineCountPaneText(), "1001 条");
}

// With display off, the rows stay at 3 while the count reaches 3 + 4 = 7. Turning display back on
// shows only new lines, so the next line is row 3. Clear all empties the rows but keeps the count
// at 8, and numbering starts again at 0.
TEST_F(View, DisplayOffStillCountsAndClearAllKeepsTheCount) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    ASSERT_TRUE(Feed(view, "shown", 3));

    Frame()->ExecuteCommand(cmd::kShowRecord);
    EXPECT_FALSE(view->m_bShowRecord);
    EXPECT_FALSE(Frame()->QueryCommand(cmd::kShowRecord).checked);
    ASSERT_TRUE(Feed(view, "hidden", 4));
    EXPECT_EQ(view->RowCount(), 3u);
    EXPECT_EQ(Frame()->LineCountPaneText(), "7 条");

    Frame()->ExecuteCommand(cmd::kShowRecord);  // on again: hidden lines stay unshown
    ASSERT_TRUE(Feed(view, "back", 1));
    EXPECT_EQ(view->RowCount(), 4u);
    EXPECT_EQ(view->CellText(3, 3), "back 0");

    Frame()->ExecuteCommand(cmd::kClearAll);
    EXPECT_EQ(view->RowCount(), 0u);
    EXPECT_EQ(view->m_nLineCount, 8);
    EXPECT_EQ(Frame()->LineCountPaneText(), "8 条");
    ASSERT_TRUE(Feed(view, "after", 1));
    EXPECT_EQ(view->CellText(0, 0), "0");
    EXPECT_EQ(view->CellText(0, 3), "after 0");

    // The count goes on past 2^31 (a window left open for months at a busy site).
    view->m_nLineCount = 2147483647;
    // From 2147483647, one more line must show as 2147483648, so the count must hold values beyond
    // a 32-bit signed int.
    ASSERT_TRUE(Feed(view, "past", 1));
    EXPECT_EQ(Frame()->LineCountPaneText(), "2147483648 条");
}

// With auto scroll off, 200 rows leave row 0 at the top. Once auto scroll is back on, one more
// line must bring row 200 into view, so the first visible row plus the visible count must reach at
// least 201.
TEST_F(View, AutoScrollOffAppendsWithoutMovingTheVisibleRows) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    Frame()->ExecuteCommand(cmd::kAutoScroll);
    EXPECT_FALSE(Frame()->QueryCommand(cmd::kAutoScroll).checked);
    ASSERT_TRUE(Feed(view, "row", 200));
    EXPECT_EQ(view->RowCount(), 200u);
    EXPECT_EQ(view->FirstVisibleRow(), 0);

    Frame()->ExecuteCommand(cmd::kAutoScroll);
    ASSERT_TRUE(Feed(view, "tail", 1));
    EXPECT_GE(view->FirstVisibleRow() + view->VisibleRowCount(), 201);
}

TEST_F(View, DoubleClickCopiesTheSelectedRowsTextOrNothing) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    ASSERT_TRUE(Feed(view, "中文 text", 3));
    QClipboard* clipboard = QApplication::clipboard();
    struct Case {
        const char* what;
        int y;  // where the press lands in the list, in rows (-1: below the rows)
        QString copied;
    } cases[] = {
        {"second row", 1, QStringLiteral("中文 text 1")},
        {"first row", 0, QStringLiteral("中文 text 0")},
        {"empty part", -1, QString()},
    };
    for (const Case& c : cases) {
        // Resetting the clipboard to "before" means each case passes only through its own copy; in
        // the empty-part case the clipboard must end empty.
        clipboard->setText("before");
        // Row 10 lies below the three rows, so that press hits no row; otherwise the press lands
        // in the middle of row y.
        const int rowY = c.y < 0 ? view->RowHeight() * 10 : view->RowHeight() * c.y;
        const QPointF pos(30, rowY + view->RowHeight() / 2);
        // A press comes before the double click, as with a real mouse, so the row is selected
        // first.
        QMouseEvent press(QEvent::MouseButtonPress, pos, view->viewport()->mapToGlobal(pos),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, view->viewport()->mapToGlobal(pos),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QApplication::sendEvent(view->viewport(), &dbl);
        EXPECT_EQ(clipboard->text(), c.copied) << c.what;
    }
}

// The maximum dialog is answered by OnNextModal before the command opens it. The command acts on
// the active window, which is the second one, so only its maximum becomes 100, the first keeps
// 1000, and a window made later starts at 100.
TEST_F(View, ChangingTheMaximumAffectsOnlyThatWindowAndLaterOnes) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* first = Frame()->ActiveView();
    CSireloView* second = ViewOf(NewWindow(Choose(m_writer.Pid())));
    ASSERT_TRUE(first && second);
    OnNextModal([](QWidget* w) {
        if (auto* dlg = qobject_cast<CDlgMaxLine*>(w)) {
            dlg->MaxLineBox()->setText("100");
            dlg->OnOK();
        }
    });
    Frame()->ExecuteCommand(cmd::kAutoClear);  // on the active window: the second
    EXPECT_TRUE(WaitUntil([&] { return second->m_nMaxLine == 100; }));
    EXPECT_EQ(first->m_nMaxLine, 1000);
    CSireloView* third = ViewOf(NewWindow(Choose(m_writer.Pid())));
    EXPECT_EQ(third->m_nMaxLine, 100);

    ASSERT_TRUE(Feed(first, "n", 101));
    EXPECT_EQ(first->RowCount(), 101u);
    EXPECT_EQ(second->RowCount(), 1u);
}

}  // namespace
}  // namespace uitest
