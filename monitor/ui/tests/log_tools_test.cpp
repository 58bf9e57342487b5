// The tools of the capture windows in a running monitor: colour rules kept across a restart,
// a stored day file opened in a window of its own, and rows saved as text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include "monitor/ui/dlg_highlight.h"
#include "monitor/ui/find_bar.h"
#include "monitor/ui/highlight_rules.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/tests/app_harness.h"

namespace uitest {
namespace {

const QColor kYellow(255, 255, 0);

class LogTools : public AppHarness {
protected:
    bool StartOnWriter() { return Start(Choose(m_writer.Pid())); }
    bool Feed(CSireloView* view, const std::string& text) {
        const auto target = view->m_nLineCount + 1;
        m_writer.WriteLine(text);
        return WaitUntil([&] { return view->m_nLineCount >= target; });
    }
    void TearDown() override {
        m_writer.Finish();
        AppHarness::TearDown();
        CHighlightRules::Shared().SetRules(CHighlightRules::Defaults());
    }
    // True when most of the row's band is painted in colour.
    static bool RowPainted(CSireloView* view, long row, const QColor& colour) {
        view->EnsureVisible(row);
        QApplication::processEvents();
        view->viewport()->repaint();
        const QImage shot = view->viewport()->grab().toImage();
        const int y = static_cast<int>(row - view->FirstVisibleRow()) * view->RowHeight() +
                      view->RowHeight() / 2;
        int hits = 0;
        for (int x = 0; x < shot.width(); ++x) hits += shot.pixelColor(x, y) == colour;
        return hits > shot.width() / 2;
    }
    // The dialog a command opened without a loop of its own.
    template <typename T>
    T* OpenedDialog() {
        T* dlg = nullptr;
        WaitUntil([&] {
            for (T* d : Frame()->findChildren<T*>())
                if (d->isVisible()) dlg = d;
            return dlg != nullptr;
        });
        return dlg;
    }
    DbgoutWriter m_writer;
};

TEST_F(LogTools, AColourRuleColoursExistingAndNewRowsAndSurvivesARestart) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    ASSERT_TRUE(Feed(view, "weigh one"));
    ASSERT_TRUE(Feed(view, "other"));
    EXPECT_FALSE(RowPainted(view, 0, kYellow));

    // 视图 → 高亮规则...: a rule "weigh" on a yellow background.
    Frame()->ExecuteCommand(cmd::kHighlightRules);
    auto* dlg = OpenedDialog<CDlgHighlight>();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->Rules(), CHighlightRules::Defaults());  // shipped on
    auto click = [&](const char* text) {
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(text)) b->click();
    };
    click("添加");
    const int row = dlg->Table()->rowCount() - 1;
    dlg->Table()->item(row, 0)->setText("weigh");
    click("背景颜色...");
    QColorDialog* picker = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (picker = dlg->findChild<QColorDialog*>()); }));
    picker->setCurrentColor(kYellow);
    picker->accept();
    dlg->accept();
    EXPECT_TRUE(RowPainted(view, 0, kYellow));
    EXPECT_FALSE(RowPainted(view, 1, kYellow));
    ASSERT_TRUE(Feed(view, "weigh two"));
    EXPECT_TRUE(RowPainted(view, 2, kYellow));
    EXPECT_TRUE(m_folder.ReadIni().contains("[Highlight]"));

    Stop();
    CHighlightRules::Shared().SetRules(CHighlightRules::Defaults());  // nothing kept in memory
    ASSERT_TRUE(StartOnWriter());
    view = Frame()->ActiveView();
    ASSERT_EQ(CHighlightRules::Shared().Rules().size(), CHighlightRules::Defaults().size() + 1);
    EXPECT_EQ(CHighlightRules::Shared().Rules().back().background, kYellow);
    ASSERT_TRUE(Feed(view, "weigh three"));
    EXPECT_TRUE(RowPainted(view, 0, kYellow));
}

TEST_F(LogTools, AStoredDayFileOpensReadOnlyAndSavesWhatItShows) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* capture = Frame()->ActiveView();
    const std::vector<std::string> lines = {"称重失败 1", "plain\ttext", "成功"};
    for (const std::string& l : lines) ASSERT_TRUE(Feed(capture, l));
    // The monitor's own store has written them (each without a line feed, all on one line).
    ASSERT_TRUE(WaitUntil([&] { return m_folder.LogText().find("成功") != std::string::npos; }));

    // 文件 → 打开日志... starts in the monitor's Log folder.
    Frame()->ExecuteCommand(cmd::kOpenLog);
    auto* files = OpenedDialog<QFileDialog>();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->directory().absolutePath(), QDir(m_folder.ModuleDir() + "Log").absolutePath());
    const QString date = QDate::currentDate().toString("yyyy-MM-dd");
    const QString name = "Sirelo_" + date + ".log";
    files->selectFile(name);
    static_cast<QDialog*>(files)->accept();  // as the dialog's open button does
    ASSERT_TRUE(WaitUntil([&] { return Frame()->ActiveView() != capture; }));
    CSireloView* stored = Frame()->ActiveView();
    EXPECT_EQ(stored->Source(), ViewSource::stored);
    EXPECT_EQ(Frame()->ActiveChild()->windowTitle(), name);
    ASSERT_EQ(stored->RowCount(), lines.size());

    // A file that cannot be read opens no window and says why.
    const auto windows = Frame()->MdiArea()->subWindowList().size();
    QString error;
    const QString missing = m_folder.Path() + "/Log/Sirelo_2020-01-01.log";
    EXPECT_EQ(Frame()->Tools().OpenStoredLog(missing, &error), nullptr);
    EXPECT_TRUE(error.contains(missing) && error.contains("No such file")) << error.toStdString();
    EXPECT_EQ(Frame()->MdiArea()->subWindowList().size(), windows);
    auto* box = OpenedDialog<QMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), error);
    box->accept();
    EXPECT_EQ(Frame()->ActiveView(), stored);

    // Captured lines never reach it; its rows stay as read.
    ASSERT_TRUE(Feed(capture, "later"));
    EXPECT_EQ(stored->RowCount(), lines.size());
    EXPECT_FALSE(Frame()->QueryCommand(cmd::kClearAll).enabled);

    // Find works in it as in a capture window.
    Frame()->ExecuteCommand(cmd::kFind);
    CFindBar* bar = Frame()->ActiveChild()->FindBar();
    ASSERT_TRUE(bar->IsOpen());
    bar->SetSpec({"成功", false, false});
    EXPECT_EQ(stored->SelectedRow(), 2);
    EXPECT_EQ(bar->StatusText(), "第 1/1 条");

    // 文件 → 另存为...: every row as shown, the day in the date column.
    Frame()->ExecuteCommand(cmd::kSaveRowsAs);
    auto* save = OpenedDialog<QFileDialog>();
    ASSERT_TRUE(save);
    const QString saved = m_folder.Path() + "/rows.txt";
    save->selectFile(saved);
    static_cast<QDialog*>(save)->accept();
    const QString pid = QString::number(m_writer.Pid());
    const QString expected = "0\t" + date + "\t" + pid + "\t称重失败 1\n" + "1\t" + date + "\t" +
                             pid + "\tplain\ttext\n" + "2\t" + date + "\t" + pid + "\t成功\n";
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(saved); }));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);

    // With rows selected, only they are saved (the dialog offers it checked).
    stored->SetSelectedRow(1);
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QApplication::sendEvent(stored, &shiftDown);
    Frame()->ExecuteCommand(cmd::kSaveRowsAs);
    save = OpenedDialog<QFileDialog>();
    ASSERT_TRUE(save);
    const QString part = m_folder.Path() + "/part.txt";
    save->selectFile(part);
    static_cast<QDialog*>(save)->accept();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(part); }));
    QFile partFile(part);
    ASSERT_TRUE(partFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(partFile.readAll()), expected.section('\n', 1, 2) + "\n");
}

// The rows selected when 另存为 was chosen are saved, also when new lines cleared the window
// (its line limit) while the dialog was open.
TEST_F(LogTools, TheSelectedRowsAreSavedAlsoWhenTheWindowClearedMeanwhile) {
    ASSERT_TRUE(StartOnWriter());
    CSireloView* view = Frame()->ActiveView();
    view->m_nMaxLine = 5;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Feed(view, "sel " + std::to_string(i)));
    view->SetSelectedRow(1);
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    QApplication::sendEvent(view, &shiftDown);
    ASSERT_EQ(view->SelectionFirst(), 1);
    ASSERT_EQ(view->SelectionLast(), 2);
    Frame()->ExecuteCommand(cmd::kSaveRowsAs);
    auto* save = OpenedDialog<QFileDialog>();
    ASSERT_TRUE(save);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Feed(view, "later " + std::to_string(i)));
    ASSERT_EQ(view->RowCount(), 2u);  // cleared at the sixth line
    const QString path = m_folder.Path() + "/selected.txt";
    // As typed into the name field (a selection made meanwhile would be taken back by the
    // dialog's own folder loading, which the lines above gave time to run).
    auto* name = save->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText(path);
    static_cast<QDialog*>(save)->accept();
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << rows.join('|').toStdString();
    EXPECT_TRUE(rows[0].endsWith("\tsel 1")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].endsWith("\tsel 2")) << rows[1].toStdString();
}

}  // namespace
}  // namespace uitest
