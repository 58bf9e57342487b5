// Stored day files read back into rows, and rows saved as text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "monitor/log_task.h"
#include "monitor/ui/log_list.h"
#include "monitor/ui/row_finder.h"
#include "monitor/ui/save_rows.h"
#include "monitor/ui/stored_log.h"
#include "testkit/testkit.h"

namespace {

using Row = std::pair<std::uint32_t, std::string>;

std::vector<Row> ReadRows(const std::string& path) {
    std::vector<Row> rows;
    std::string error;
    EXPECT_TRUE(storedlog::Read(
        path, [&](std::uint32_t pid, std::string_view text) { rows.emplace_back(pid, text); },
        &error))
        << error;
    return rows;
}

TEST(StoredLog, ADayFileWithRollsOpensWithTheRowsItWasWrittenFrom) {
    testkit::TempDir dir;
    std::vector<Row> written;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t pid = i % 7 == 0 ? 4000000000u : 100u + static_cast<unsigned>(i % 3);
        std::string text = "记录 " + std::to_string(i) + " 称重完成\n";
        if (i % 50 == 1) text = "Windows line " + std::to_string(i) + "\r\n";  // stored CR CR LF
        if (i == 5) {
            text = "长行";  // 6 bytes, then ASCII up to 4091 bytes with the line feed
            text += std::string(4091 - text.size() - 1, 'x') + "\n";
        }
        if (i % 97 == 2) text = "runs on " + std::to_string(i) + " ";  // no line feed
        if (i == 600) text = "";
        written.emplace_back(pid, text);
    }
    {
        CLogTask store(dir.Path() + "/");
        store.MaxSize = 5000;  // about 300 records of 30 bytes pass it
        store.MaxRoll = 9;
        store.Start();
        for (const Row& r : written)
            ASSERT_TRUE(store.QueueLine(static_cast<int>(r.first), r.second));
        ASSERT_TRUE(store.Stop());
    }
    const std::string base = dir.Path() + "/Log/" + CLogTask::MakeBaseNameFor(std::time(nullptr));
    // The store rolled three times (checks at records 301, 601 and 901).
    const std::vector<std::string> files = {base + "_0.log", base + "_1.log", base + "_2.log",
                                            base + ".log"};
    for (const std::string& f : files) ASSERT_TRUE(QFile::exists(QString::fromStdString(f))) << f;
    EXPECT_NE(testkit::ReadFile(files[0]).find("\r\r\n"), std::string::npos);
    EXPECT_EQ(written[5].second.size(), 4091u);

    std::vector<Row> read;
    for (const std::string& f : files) {
        for (Row& r : ReadRows(f)) read.push_back(std::move(r));
    }
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(read[i].first, written[i].first) << i;
        EXPECT_EQ(read[i].second, written[i].second) << i;
    }
}

TEST(StoredLog, LinesThatDoNotParseAreRowsOfTheirOwn) {
    struct Case {
        const char* bytes;
        std::vector<Row> rows;
    } cases[] = {
        {"[12]\tok\r\n", {{12, "ok\n"}}},
        {"no head here\r\n[12]\tok\r\n", {{0, "no head here\n"}, {12, "ok\n"}}},
        // A text with two lines: its second line has no head.
        {"[5]\tfirst\r\nsecond\r\n", {{5, "first\n"}, {0, "second\n"}}},
        // Heads that are not quite heads stay in the text.
        {"[12] x\r\n[]\tx\r\n[1a]\tx\r\n[12345678901]\tx\r\n",
         {{0, "[12] x\n"}, {0, "[]\tx\n"}, {0, "[1a]\tx\n"}, {0, "[12345678901]\tx\n"}}},
        {"[-1]\ta[7]\tb[x]\tc", {{4294967295u, "a"}, {7, "b[x]\tc"}}},
        {"tail without line feed", {{0, "tail without line feed"}}},
        {"\r\n\r\n", {{0, "\n"}, {0, "\n"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<Row> rows;
        storedlog::Parse(c.bytes, [&](std::uint32_t pid, std::string_view text) {
            rows.emplace_back(pid, text);
        });
        EXPECT_EQ(rows, c.rows) << c.bytes;
    }
}

TEST(StoredLog, AMissingFileIsAnErrorThatNamesIt) {
    std::string error;
    EXPECT_FALSE(storedlog::Read(
        "/nonexistent/Sirelo_2026-01-02.log", [](std::uint32_t, std::string_view) {}, &error));
    EXPECT_NE(error.find("/nonexistent/Sirelo_2026-01-02.log"), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(storedlog::DateOfFileName("Sirelo_2026-01-02.log"), "2026-01-02");
    EXPECT_EQ(storedlog::DateOfFileName("Sirelo_2026-01-02_3.log"), "2026-01-02");
    EXPECT_EQ(storedlog::DateOfFileName("notes.txt"), "");
}

// A stored file can hold a row far longer than the live channel's lines: a record that runs on
// without a line end, or a file of CR-only line ends and no record head, which is one row.
// The row keeps every byte: find finds what is at its end and saving writes it whole.
TEST(StoredLog, ARowLongerThanAChunkKeepsAllItsText) {
    std::string crLines;
    for (int i = 0; crLines.size() < 3 * CLogRows::kChunkSize; ++i)
        crLines += "cr line " + std::to_string(i) + "\r";
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t pid;
        std::string text;
    } cases[] = {
        {"a record that runs on", "[7]\t" + std::string(5 * CLogRows::kChunkSize, 'a') + " 尾", 7,
         std::string(5 * CLogRows::kChunkSize, 'a') + " 尾"},
        {"CR-only line ends", crLines + "尾", 0, crLines + "尾"},
    };
    testkit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("Sirelo_2026-01-02.log");
        testkit::WriteFile(file, c.bytes);
        CLogList list;
        list.AppendRowAt(-1, 1, "short row before", ScrollToNew::no);
        std::string error;
        ASSERT_TRUE(storedlog::Read(
            file,
            [&](std::uint32_t pid, std::string_view text) {
                list.AppendRowAt(-1, pid, text, ScrollToNew::no);
            },
            &error))
            << error;
        list.AppendRowAt(-1, 1, "short row after", ScrollToNew::no);
        ASSERT_EQ(list.RowCount(), 3u);
        list.resize(600, 200);
        const QImage painted = list.grab().toImage();  // the cell shows the start of the row
        EXPECT_FALSE(painted.isNull());
        EXPECT_EQ(list.Rows().Pid(1), c.pid);
        EXPECT_EQ(list.Rows().Text(1), c.text);
        EXPECT_EQ(list.Rows().Text(2), "short row after");

        CRowFinder finder(list.Rows());
        finder.SetSpec({"尾", false, false});
        EXPECT_EQ(finder.Matches(), (std::vector<std::uint32_t>{1}));

        const QByteArray saved = RowsText(list, 1, 1);
        const std::string line = "1\t\t" + std::to_string(c.pid) + "\t";
        std::string shown = c.text;
        for (char& ch : shown)
            if (ch == '\r') ch = ' ';
        EXPECT_EQ(saved.toStdString(), line + shown + "\n");

        // Given back at a clear; short rows fill the chunks again.
        list.DeleteAllRows();
        EXPECT_LE(list.Rows().BytesHeld(), 2 * CLogRows::kChunkSize);
        list.AppendRowAt(-1, 1, "again", ScrollToNew::no);
        EXPECT_EQ(list.Rows().Text(0), "again");
    }
}

// ---- saved rows ----------------------------------------------------------------------------

TEST(SaveRows, WritesWhatIsShownInTheColumnOrderShown) {
    const char* oldTz = std::getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    CLogList list;
    list.AppendRowAt(1709769600123, 42, "称重失败\n", ScrollToNew::no);
    list.AppendRowAt(1709769601000, 7, "two\nlines\r\n", ScrollToNew::no);
    list.AppendRowAt(-1, 0, "bad \xff byte", ScrollToNew::no);
    list.SetUnknownTimeText("2024-03-07");
    testkit::TempDir dir;
    const QString path = QString::fromStdString(dir.File("rows.txt"));
    struct Case {
        long first, last;
        bool textFirst;  // the text column moved to the front
        const char* file;
    } cases[] = {
        {0, 2, false,
         "0\t2024-03-07 00:00:00.123\t42\t称重失败\n"
         "1\t2024-03-07 00:00:01.000\t7\ttwo lines\n"
         "2\t2024-03-07\t0\tbad \xef\xbf\xbd byte\n"},
        {1, 1, false, "1\t2024-03-07 00:00:01.000\t7\ttwo lines\n"},
        {0, 0, true, "称重失败\t0\t2024-03-07 00:00:00.123\t42\n"},
    };
    for (const Case& c : cases) {
        list.Header()->moveSection(list.Header()->visualIndex(3), c.textFirst ? 0 : 3);
        QString error;
        ASSERT_TRUE(SaveRows(list, c.first, c.last, path, &error)) << error.toStdString();
        EXPECT_EQ(testkit::ReadFile(path.toStdString()), c.file);
    }
    EXPECT_FALSE(SaveRows(list, 0, 2, QString::fromStdString(dir.File("no/such/dir.txt"))));
    if (oldTz) {
        ::setenv("TZ", savedTz.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// A disk that fills while the rows are written (here a file size limit, which cuts the write
// short the same way): the save fails with the system's reason and the file that was there
// stays as it was.
TEST(SaveRows, AWriteCutShortFailsAndLeavesTheOldFile) {
    CLogList list;
    for (int i = 0; i < 200; ++i)
        list.AppendRowAt(-1, 1, "row " + std::to_string(i) + std::string(50, 'x'), ScrollToNew::no);
    testkit::TempDir dir;
    const std::string path = dir.File("keep.txt");
    testkit::WriteFile(path, "the rows saved before\n");
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool saved = SaveRows(list, 0, 199, QString::fromStdString(path), &error);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldXfsz);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.toStdString(), path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(testkit::ReadFile(path), "the rows saved before\n");
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The number column grows so that a row's number is never shown cut ("2999…").
TEST(LogList, RowNumbersAreShownWhole) {
    CLogList list;
    QFont large = list.font();
    large.setPixelSize(30);
    list.setFont(large);
    QSignalSpy refreshed(&list, &CLogList::refreshed);
    for (int i = 0; i < 12000; ++i) list.AppendRowAt(-1, 1, "", ScrollToNew::no);
    ASSERT_TRUE(refreshed.wait(5000));
    const QFontMetrics metrics(large);
    EXPECT_GT(list.Header()->sectionSize(0), metrics.horizontalAdvance("11999"));
}

TEST(SaveRows, ShiftClickAndShiftArrowsSelectARangeThatIsSaved) {
    CLogList list;
    list.resize(600, 300);
    for (int i = 0; i < 6; ++i)
        list.AppendRowAt(-1, 1, "row " + std::to_string(i), ScrollToNew::no);
    auto click = [&](long row, Qt::KeyboardModifiers mods) {
        const QPointF at(20, row * list.RowHeight() + list.RowHeight() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, list.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(list.viewport(), &press);
    };
    auto key = [&](int k, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&list, &press);
    };
    struct Step {
        std::function<void()> act;
        long first, last;
    } steps[] = {
        {[&] { click(3, Qt::NoModifier); }, 3, 3},
        {[&] { click(1, Qt::ShiftModifier); }, 1, 3},
        {[&] { key(Qt::Key_Down, Qt::ShiftModifier); }, 2, 3},
        {[&] { key(Qt::Key_End, Qt::ShiftModifier); }, 3, 5},
        {[&] { key(Qt::Key_Up, Qt::NoModifier); }, 4, 4},
        {[&] { click(0, Qt::ShiftModifier); }, 0, 4},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(list.SelectionFirst(), s.first);
        EXPECT_EQ(list.SelectionLast(), s.last);
    }
    testkit::TempDir dir;
    const QString path = QString::fromStdString(dir.File("range.txt"));
    ASSERT_TRUE(SaveRows(list, list.SelectionFirst(), list.SelectionLast(), path));
    EXPECT_EQ(testkit::ReadFile(path.toStdString()),
              "0\t\t1\trow 0\n1\t\t1\trow 1\n2\t\t1\trow 2\n3\t\t1\trow 3\n4\t\t1\trow 4\n");
}

// Every row read is held in memory: a file far beyond any day file is refused at once, and a
// line without a line feed (a file of zeros) comes in rows of a bounded size, every byte kept.
TEST(StoredLog, AHugeFileIsRefusedAndARunOnLineComesInBoundedRows) {
    testkit::TempDir dir;
    const std::string huge = dir.File("Sirelo_2026-01-02.log");
    const std::string zeros = dir.File("Sirelo_2026-01-03.log");
    testkit::WriteFile(huge, "");
    testkit::WriteFile(zeros, "");
    ASSERT_EQ(::truncate(huge.c_str(), storedlog::kMaxFileBytes + 1), 0);
    ASSERT_EQ(::truncate(zeros.c_str(), 2 * storedlog::kMaxRowBytes + 5), 0);

    std::string error;
    int rows = 0;
    EXPECT_FALSE(storedlog::Read(
        huge, [&](std::uint32_t, std::string_view) { ++rows; }, &error));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(error, huge + ": too large to open here (512 MB; at most 512 MB)");

    std::vector<std::size_t> sizes;
    ASSERT_TRUE(storedlog::Read(
        zeros, [&](std::uint32_t, std::string_view text) { sizes.push_back(text.size()); }, &error))
        << error;
    EXPECT_EQ(sizes,
              (std::vector<std::size_t>{storedlog::kMaxRowBytes, storedlog::kMaxRowBytes, 5}));
}

// Only a file on disk is read: a named pipe must not hold the windows up (nothing may ever be
// written into it), and a pipe or a device has no end to count rows to.
TEST(StoredLog, WhatIsNotAFileOnDiskIsAnErrorAndHoldsNothingUp) {
    testkit::TempDir dir;
    const std::string fifo = dir.File("Sirelo_2026-01-02.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {fifo, "not a file on disk (a pipe or a device)"},
        {"/dev/zero", "not a file on disk (a pipe or a device)"},
        {dir.Path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        int rows = 0;
        EXPECT_FALSE(storedlog::Read(
            c.path, [&](std::uint32_t, std::string_view) { ++rows; }, &error));
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(error.rfind(c.path + ": " + c.why, 0), 0u) << error;
    }
}

}  // namespace
