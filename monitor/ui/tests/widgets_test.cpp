// The list rows, the list widget, the menus and the line hand-off, without the debug channel.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "monitor/tests/test_peers.h"
#include "monitor/ui/commands.h"
#include "monitor/ui/log_list.h"
#include "monitor/ui/log_rows.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/tests/ui_test_support.h"
#include "monitor/ui/view_feed.h"

namespace {

// ---- rows ----------------------------------------------------------------------------------

TEST(LogRows, KeepsTimePidAndTextAcrossChunkBoundaries) {
    CLogRows rows;
    std::vector<std::string> texts;
    // Lines of mixed size so that several chunks fill up; one empty, one of 4092 bytes.
    for (int i = 0; i < 200; ++i) {
        // Sizes such as 37 bytes for row 1 and 3700 % 3000 = 700 for row 100 make rows end chunks
        // at varied points; row 7 is empty and row 8 is 4092 bytes.
        const std::size_t size = i == 7   ? 0
                                 : i == 8 ? 4092
                                          : static_cast<std::size_t>(i * 37 % 3000);
        texts.push_back(std::string(size, static_cast<char>('a' + i % 26)));
        rows.Append(1000 + i, static_cast<std::uint32_t>(i), texts.back());
    }
    ASSERT_EQ(rows.Count(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rows.Text(i), texts[i]) << i;
        EXPECT_EQ(rows.Pid(i), i);
        EXPECT_EQ(rows.Time(i), static_cast<std::int64_t>(1000 + i));
    }
    // After Clear, the bytes held fall to at most one chunk plus 64 bytes for each of the 200
    // former rows, and appending starts again at row 0.
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_LE(rows.BytesHeld(), CLogRows::kChunkSize + 200 * 64);
    rows.Append(5, 6, "after");
    EXPECT_EQ(rows.Text(0), "after");
}

// A list that clears itself when full fills again from the chunks it kept: every row reads
// back as written in each round, and the chunks are not made anew. A fill of short lines
// after long ones keeps only what it used, and a user's clear gives the chunks back.
TEST(LogRows, AClearForRefillFillsTheKeptChunksAgain) {
    struct Round {
        std::size_t most;  // row sizes go up to this (one row of a full chunk when 0)
        bool fewChunks;    // the round needs no more than two chunks
    };
    // Two rounds of rows up to 2500 bytes come first. Then comes a round with one full-chunk row
    // (row 11) among rows of i * 7 bytes, another long round, and last a round of rows under 20
    // bytes that must fit in two chunks.
    const Round rounds[] = {{2500, false}, {2500, false}, {0, false}, {2500, false}, {20, true}};
    CLogRows rows;
    std::size_t held = 0;
    for (std::size_t round = 0; round < std::size(rounds); ++round) {
        const Round& r = rounds[round];
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < 300; ++i) {
            // Sizes that end chunks at different rows in each round.
            const std::size_t size = r.most == 0 ? (i == 11 ? CLogRows::kChunkSize : i * 7)
                                                 : (i * 53 + round * 17) % r.most;
            texts.push_back(std::string(size, static_cast<char>('a' + (i + round) % 26)));
            rows.Append(static_cast<std::int64_t>(i), static_cast<std::uint32_t>(round),
                        texts.back());
        }
        ASSERT_EQ(rows.Count(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(rows.Text(i), texts[i]) << "round " << round << ", row " << i;
            ASSERT_EQ(rows.Pid(i), static_cast<std::uint32_t>(round));
        }
        // The first round's holding is the reference. Each later 2500-byte round may exceed it by
        // at most two chunks, which shows the kept chunks are filled again rather than a second
        // set being made.
        if (round == 0) held = rows.BytesHeld();
        // A round like the first needs about as much: a chunk or two more, never a second set.
        if (r.most == 2500) {
            EXPECT_LE(rows.BytesHeld(), held + 2 * CLogRows::kChunkSize) << round;
        }
        // A keeping clear empties the rows but leaves the chunks for the next round.
        rows.Clear(CLogRows::Storage::keep);
        EXPECT_EQ(rows.Count(), 0u);
        // After the short round, the keeping clear holds at most two chunks plus room for 512 row
        // entries, so chunks the short fill did not use are given back.
        if (r.fewChunks) {
            EXPECT_LE(rows.BytesHeld(), 2 * CLogRows::kChunkSize + 512 * 64) << round;
        }
    }
    // The default Clear gives the chunks back, leaving at most one chunk plus row-entry room.
    rows.Clear();
    EXPECT_LE(rows.BytesHeld(), CLogRows::kChunkSize + 512 * 64);
    rows.Append(5, 6, "after");
    EXPECT_EQ(rows.Text(0), "after");
}

// 50000 rows of 100 bytes each must average under 148 bytes, so entries and chunk waste add less
// than 48 bytes per row.
TEST(LogRows, RowCostsLittleMoreThanItsText) {
    CLogRows rows;
    const std::string text(100, 'x');
    for (int i = 0; i < 50000; ++i) rows.Append(i, 1, text);
    const double perRow = static_cast<double>(rows.BytesHeld()) / 50000.0;
    EXPECT_LT(perRow, 100 + 48) << perRow;
}

// TZ is pinned to UTC so that local formatting is fixed. The cases cover the epoch, 123 ms, the
// last millisecond of a day (…999 gives 23:59:59.999), and the leap day 2000-02-29 with 7 ms
// padded to three digits.
TEST(LogRows, FormatsLocalTimeWithMilliseconds) {
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        std::int64_t msecs;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {1709769600123, "2024-03-07 00:00:00.123"},
        {1709855999999, "2024-03-07 23:59:59.999"},
        {951782400007, "2000-02-29 00:00:00.007"},
    };
    for (const Case& c : cases) EXPECT_EQ(CLogRows::FormatTime(c.msecs), c.text) << c.msecs;
    // Restores TZ as it was, unsetting it when it had no value, and calls tzset again so the
    // change takes effect.
    if (oldTz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// ---- list widget ---------------------------------------------------------------------------

TEST(LogList, ScrollsToNewRowsOnlyWhenAsked) {
    struct Case {
        ScrollToNew scroll;
        bool lastShown;
    } cases[] = {{ScrollToNew::yes, true}, {ScrollToNew::no, false}};
    for (const Case& c : cases) {
        CLogList list;
        list.resize(600, 300);
        list.show();
        // Every row gets time 0 and pid 1; only the scroll choice differs between the cases.
        for (int i = 0; i < 200; ++i) list.AppendRowAt(0, 1, "line " + std::to_string(i), c.scroll);
        const long first = list.FirstVisibleRow();
        const long last = first + list.VisibleRowCount() - 1;
        // The last row counts as shown when the visible range, first to first + count - 1, covers
        // row 199.
        EXPECT_EQ(last >= 199 && first <= 199, c.lastShown) << first << ".." << last;
        if (!c.lastShown) {
            EXPECT_EQ(first, 0);
        }
        EXPECT_EQ(list.RowCount(), 200u);
        EXPECT_EQ(list.CellText(199, 0), "199");
        EXPECT_EQ(list.CellText(199, 3), "line 199");
    }
}

// Deleting all rows restarts numbering at 0 and clears the selection. Selecting row 5 when only
// one row exists leaves the selection at -1.
TEST(LogList, DeleteAllRowsRestartsNumberingAndDropsSelection) {
    CLogList list;
    list.resize(600, 300);
    for (int i = 0; i < 5; ++i) list.AppendRowAt(0, 7, "x", ScrollToNew::yes);
    list.SetSelectedRow(3);
    EXPECT_EQ(list.SelectedRow(), 3);
    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0u);
    EXPECT_EQ(list.SelectedRow(), -1);
    list.AppendRowAt(0, 7, "again", ScrollToNew::yes);
    EXPECT_EQ(list.CellText(0, 0), "0");
    // Column 2 holds the pid, here 7.
    EXPECT_EQ(list.CellText(0, 2), "7");
    list.SetSelectedRow(5);  // beyond the rows: no selection
    EXPECT_EQ(list.SelectedRow(), -1);
}

TEST(LogList, HeadersAndWidths) {
    CLogList list;
    const struct {
        const char* header;
        int width;
    } columns[] = {{"#", 50}, {"Date", 150}, {"PID", 50}, {"Debug Infomation", 512}};
    for (int c = 0; c < CLogList::kColumnCount; ++c) {
        EXPECT_EQ(list.Header()->model()->headerData(c, Qt::Horizontal).toString(),
                  QString::fromUtf8(columns[c].header));
        EXPECT_EQ(list.Header()->sectionSize(c), columns[c].width);
    }
}

// A long line is cut before it is elided, and what a cell shows stays what eliding the whole
// line shows; a line that fits shows whole; a character is never split; a line of characters
// narrower than any printable ASCII one still ends in an ellipsis.
TEST(LogList, ACellShowsWhatElidingTheWholeLineShows) {
    CLogList list;
    const QFontMetrics metrics = list.fontMetrics();
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* name;
        QString text;
        bool sameAsWhole;
    } cases[] = {
        {"fits", QStringLiteral("[MZ] ok"), true},
        {"long ASCII", QString(4000, QLatin1Char('x')), true},
        {"long narrow ASCII", QString(4000, QLatin1Char('i')), true},
        {"long Chinese and ASCII", QString::fromUtf8("称重完成 ok ").repeated(400), true},
        {"long emoji (surrogate pairs)", QString::fromUtf8("\xf0\x9f\x98\x80").repeated(2000),
         true},
        {"zero-width marks", QStringLiteral("a") + QString(3000, QChar(0x0301)) + "END", false},
    };
    // At widths of 0, 40 and 512 px, each line is compared with the elided whole line, except the
    // zero-width marks, where only an ending ellipsis is required when anything is shown.
    for (const int width : {0, 40, 512}) {
        for (const auto& c : cases) {
            const QString shown =
                CLogList::ShownInCell(metrics, c.text, width, CLogList::NarrowestAdvance(metrics));
            const QString whole = metrics.elidedText(c.text, Qt::ElideRight, width);
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(width) + " px");
            if (c.sameAsWhole) {
                EXPECT_EQ(shown, whole);
            } else if (!shown.isEmpty()) {
                EXPECT_TRUE(shown.endsWith(ellipsis));
            }
            // Whatever a cell shows is never wider than the cell.
            EXPECT_LE(metrics.horizontalAdvance(shown), std::max(width, 0));
            // A high surrogate must always be followed by its low surrogate, so no emoji is cut in
            // half.
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown.at(i).isHighSurrogate()) {
                    EXPECT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) << i;
                }
            }
        }
    }
}

// ---- menus ---------------------------------------------------------------------------------

// "text|id" per entry, "-" for separators, ">" before a sub-popup's entries.
std::vector<std::string> Describe(const QMenu* menu) {
    // The function recurses, adding one ">" per level: an entry of the 排列图标 sub-popup reads
    // ">按名称(&N)|59413".
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out.push_back("-");
        } else if (QMenu* sub = a->menu()) {
            out.push_back(">" + sub->title().toStdString());
            for (const std::string& s : Describe(sub)) out.push_back(">" + s);
        } else {
            out.push_back(a->text().toStdString() + "|" + std::to_string(CommandId(a)));
        }
    }
    return out;
}

TEST(Menus, ItemsSeparatorsAndIdentifiers) {
    QWidget owner;
    const QList<QMenu*> m128 = BuildMenu128(&owner);
    const QList<QMenu*> m129 = BuildMenu129(&owner);
    struct Case {
        const QMenu* menu;
        const char* title;
        std::vector<std::string> items;
    } cases[] = {
        {m128[0],
         "文件(&F)",
         {"新建\tCtrl+N(&N)|57600", "打开...\tCtrl+O(&O)|57601", "打开日志...|32791", "-",
          "最近的文件|57616", "-", "关闭(&C)|57602", "退出(&X)|57665"}},
        {m128[1],
         "视图(&V)",
         {"工具栏(&T)|59392", "状态栏(&S)|59393", "大图标(&G)|59409", "小图标(&M)|59408",
          "列表(&L)|59410", "详细信息(&D)|59411", ">排列图标(&I)", ">按名称(&N)|59413",
          ">自动排列(&A)|59397", "对齐图标(&E)|59412", "-", "高亮规则...|32793"}},
        {m128[2], "帮助(&H)", {"关于 Sirelo(&A)...|57664"}},
        {m129[0],
         "文件(&F)",
         {"新建\tCtrl+N(&N)|57600", "打开...\tCtrl+O(&O)|57601", "打开日志...|32791",
          "另存为...|32792", "-", "最近的文件|57616", "-", "退出(&X)|57665"}},
        {m129[1], "视图(&V)", {"工具栏(&T)|59392", "状态栏(&S)|59393", "-", "高亮规则...|32793"}},
        {m129[2],
         "窗口(&W)",
         {"新建窗口(&N)|57648", "层叠(&C)|57650", "平铺(&T)|57651", "排列图标(&A)|57649"}},
        {m129[3],
         "操作",
         {"查找...\tCtrl+F|32790", "-", "自动滚动|32779", "显示记录|32780", "清除全部|32783", "-",
          "高亮|32775", "过滤|32774", "-", "自动清除|32781", "-", "存储设置|32785", "-",
          "开机启动|32787"}},
        {m129[4], "帮助(&H)", {"关于 Sirelo(&A)...|57664"}},
    };
    // The first build gives three top-level menus and the second gives five.
    EXPECT_EQ(m128.size(), 3);
    EXPECT_EQ(m129.size(), 5);
    for (const Case& c : cases) {
        EXPECT_EQ(c.menu->title().toStdString(), c.title);
        EXPECT_EQ(Describe(c.menu), c.items) << c.title;
    }
    // The context menu is the same popup.
    QMenu* op = BuildOperationPopup(&owner);
    // cases[6] is the 操作 menu of the second build, so the context menu must list exactly its
    // entries.
    EXPECT_EQ(Describe(op), cases[6].items);
}

// ---- line hand-off -------------------------------------------------------------------------

class RecordingView : public ILineSink {
public:
    // Notes any call made off the application's thread, and keeps each line as "pid:text" for
    // ordered comparison.
    void OnLine(std::uint32_t pid, std::string_view text) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) wrongThread = true;
        lines.push_back(std::to_string(pid) + ":" + std::string(text));
    }
    std::vector<std::string> lines;
    bool wrongThread = false;
};

TEST(ViewFeed, DeliversBatchesOnTheUiThreadInOrderToTheViewsOfEachBinding) {
    CViewFeed feed;
    RecordingView all, seven;
    // The default binding takes every pid; the binding to 7 takes only the even-numbered lines,
    // which carry pid 7.
    feed.AddView(&all, SinkBinding{});
    feed.AddView(&seven, SinkBinding{7});
    int batches = 0;
    feed.SetBatchDone([&] { ++batches; });
    constexpr int kLines = 3000;
    // The producer thread pushes 3000 lines while the test thread runs the event loop, so delivery
    // happens only on the UI thread.
    std::thread capture([&] {
        for (int i = 0; i < kLines; ++i) {
            const std::string text = "line " + std::to_string(i);
            feed.Queue().OnLine(static_cast<std::uint32_t>(i % 2 == 0 ? 7 : 8), text);
        }
    });
    // WaitUntil runs the event loop that delivers the batches; the join comes after it, so the
    // producer is never waited on while the queue cannot drain.
    EXPECT_TRUE(uitest::WaitUntil([&] { return all.lines.size() == kLines; }));
    capture.join();
    EXPECT_FALSE(all.wrongThread || seven.wrongThread);
    ASSERT_EQ(all.lines.size(), static_cast<std::size_t>(kLines));
    ASSERT_EQ(seven.lines.size(), static_cast<std::size_t>(kLines / 2));
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(all.lines[i], std::to_string(i % 2 == 0 ? 7 : 8) + ":line " + std::to_string(i));
    for (int i = 0; i < kLines / 2; ++i)
        EXPECT_EQ(seven.lines[i], "7:line " + std::to_string(2 * i));
    // Between 1 and 2999 batch-done calls shows that lines arrive in groups rather than one pass
    // per line.
    EXPECT_GE(batches, 1);
    EXPECT_LT(batches, kLines);  // batched, not one pass per line
    // The drained count counts lines taken from the queue (3000), not deliveries to each view.
    EXPECT_EQ(feed.DrainedCount(), static_cast<std::uint64_t>(kLines));
}

TEST(ViewFeed, CloseReleasesTheCaptureThreadAndDropsLaterLines) {
    CViewFeed feed;
    RecordingView view;
    feed.AddView(&view, SinkBinding{});
    // The event loop does not run: the queue fills and the producer waits until Close.
    std::atomic<bool> returned{false};
    std::thread capture([&] {
        // The loop pushes kMaxLines + 1 lines; with no event loop draining the queue, the last
        // push blocks.
        for (std::size_t i = 0; i <= CLineQueue::kMaxLines; ++i) feed.Queue().OnLine(1, "x");
        returned = true;
    });
    // Exactly one full wait has happened, and the producer has not returned.
    testkit::WaitFor([&] { return feed.Queue().FullWaits() != 0; });
    EXPECT_EQ(feed.Queue().FullWaits(), 1u);
    EXPECT_FALSE(returned.load());
    // Close wakes the blocked producer, and that last line is dropped, giving a dropped count of
    // 1.
    feed.Close();
    capture.join();
    EXPECT_EQ(CLineQueueTestPeer::DroppedCount(feed.Queue()), 1u);
    // The posted wake-ups now find the feed closed, so the view receives none of the queued lines.
    QCoreApplication::processEvents();  // the posted wake-ups find the feed closed
    EXPECT_TRUE(view.lines.empty());
}

}  // namespace
