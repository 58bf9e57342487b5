// The settings dialogs and the process chooser, on real files in a folder of their own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QTreeWidget>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "monitor/config.h"
#include "monitor/ui/dlg_new.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/tests/ui_test_peers.h"
#include "monitor/ui/tests/ui_test_support.h"
#include "testkit/testkit.h"

namespace {

using uitest::CaseFolder;

// The range is 100 to 50000 inclusive. "4294967396" is 2^32 + 100, which would read as 100 if
// reduced modulo 2^32, and it must still be refused.
TEST(DlgMaxLine, AcceptsOnlyTheRange) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"99", false},   {"100", true},    {"1000", true},
                 {"50000", true}, {"50001", false}, {"0", false},
                 {"", false},     {"12a", false},   {"4294967396", false}};
    // The folder gives each dialog a settings file of its own.
    CaseFolder folder;
    for (const Case& c : cases) {
        CDlgMaxLine dlg;
        dlg.MaxLineBox()->setText(QString::fromUtf8(c.text));
        const auto invalid = dlg.Validate();
        // An empty optional means valid. Otherwise the result names the box holding the bad value.
        EXPECT_EQ(!invalid.has_value(), c.valid) << c.text;
        if (invalid) {
            EXPECT_EQ(invalid->box, dlg.MaxLineBox());
        }
        if (c.valid) {
            // A valid Validate also stores the parsed number in MaxLine.
            EXPECT_EQ(dlg.MaxLine, std::stoul(c.text));
        }
    }
}

// The ranges checked are day 1–30, size 5–20 and roll 2–10. With several bad boxes, the first in
// the order day, size, roll is named, so "0,0,0" names the day box.
TEST(DlgSaveFile, AcceptsOnlyTheRangesAndNamesTheOffendingBox) {
    struct Case {
        const char* day;
        const char* size;
        const char* roll;
        int offending;  // 0 none, 1 day, 2 size, 3 roll
    } cases[] = {
        {"1", "5", "2", 0}, {"30", "20", "10", 0}, {"0", "8", "9", 1}, {"31", "8", "9", 1},
        {"7", "4", "9", 2}, {"7", "21", "9", 2},   {"7", "8", "1", 3}, {"7", "8", "11", 3},
        {"", "8", "9", 1},  {"0", "0", "0", 1},    {"7", "8", "", 3},
    };
    CaseFolder folder;
    for (const Case& c : cases) {
        CDlgSaveFile dlg;
        dlg.MaxDayBox()->setText(c.day);
        dlg.MaxSizeBox()->setText(c.size);
        dlg.MaxRollBox()->setText(c.roll);
        const auto invalid = dlg.Validate();
        // The array is indexed by offending, so 0 maps to nullptr, meaning no bad box.
        QLineEdit* expected[] = {nullptr, dlg.MaxDayBox(), dlg.MaxSizeBox(), dlg.MaxRollBox()};
        EXPECT_EQ(invalid ? invalid->box : nullptr, expected[c.offending])
            << c.day << " " << c.size << " " << c.roll;
    }
}

// A fresh folder shows the defaults 7, 8 and 9. OK then writes every key, including the filter and
// MaxLine defaults the dialog does not edit.
TEST(DlgSaveFile, OkOnAFreshInstallationWritesAllSixKeys) {
    CaseFolder folder;
    CDlgSaveFile dlg;
    EXPECT_EQ(dlg.MaxDayBox()->text(), "7");
    EXPECT_EQ(dlg.MaxSizeBox()->text(), "8");
    EXPECT_EQ(dlg.MaxRollBox()->text(), "9");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QString ini = folder.ReadIni();
    for (const char* line : {"[Configure]", "Include=*", "Exclude=", "MaxLine=1000", "MaxDay=7",
                             "MaxSize=8", "MaxRoll=9"})
        EXPECT_TRUE(ini.contains(QString::fromUtf8(line))) << line << "\n" << ini.toStdString();
}

// 21 is above the size maximum of 20. The message states both bounds, the dialog stays open with
// focus on the size box, and the file stays empty.
TEST(DlgSaveFile, OkWithABadValueShowsAMessageKeepsTheDialogAndFocusesTheBox) {
    CaseFolder folder;
    CDlgSaveFile dlg;
    dlg.show();
    dlg.MaxSizeBox()->setText("21");
    QString message;
    // The wait after OnOK covers a message box that appears only once OnOK has run.
    uitest::AcceptNextMessageBox(&message);
    dlg.OnOK();
    EXPECT_TRUE(uitest::WaitUntil([&] { return !message.isEmpty(); }));
    EXPECT_TRUE(message.contains("5") && message.contains("20")) << message.toStdString();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.focusWidget(), dlg.MaxSizeBox());
    EXPECT_TRUE(folder.ReadIni().isEmpty());  // nothing stored
}

// Each new dialog reads the file again. A value of 20 is below the range, so it is shown as 100,
// the value actually used.
TEST(DlgMaxLine, ReloadsTheFileWhenOpenedAndShowsAHandEditedValueAsUsed) {
    CaseFolder folder;
    // Out of range by hand: shown as the nearest value of the range, the one in use.
    folder.WriteIni("[Configure]\nMaxLine=20\nMaxDay=3\n");
    {
        CDlgMaxLine dlg;
        EXPECT_EQ(dlg.MaxLineBox()->text(), "100");
    }
    folder.WriteIni("[Configure]\nMaxLine=250\nMaxDay=3\n");
    CDlgMaxLine dlg;
    EXPECT_EQ(dlg.MaxLineBox()->text(), "250");
    dlg.MaxLineBox()->setText("99");
    // 99 lies just below the range and is refused before the valid 300 is saved.
    EXPECT_TRUE(dlg.Validate().has_value());
    dlg.MaxLineBox()->setText("300");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    CConfig read;
    read.LoadFrom(folder.ModuleDir().toStdString() + "Sirelo.ini");
    EXPECT_EQ(read.MaxLine, 300);
    EXPECT_EQ(read.MaxDay, 3);  // values the dialog does not own are kept as read
}

// OnReset only refills the boxes with "*" and an empty Exclude. Reject then leaves the file
// unchanged byte for byte, and loading it again still gives ERROR;WARN.
TEST(DlgFilter, ResetThenCancelChangesNothing) {
    CaseFolder folder;
    folder.WriteIni("[Configure]\nInclude=ERROR;WARN\nExclude=ping\n");
    CDlgFilter dlg;
    EXPECT_EQ(dlg.IncludeBox()->text(), "ERROR;WARN");
    EXPECT_EQ(dlg.ExcludeBox()->text(), "ping");
    dlg.OnReset();
    EXPECT_EQ(dlg.IncludeBox()->text(), "*");
    EXPECT_EQ(dlg.ExcludeBox()->text(), "");
    dlg.reject();
    EXPECT_EQ(folder.ReadIni(), "[Configure]\nInclude=ERROR;WARN\nExclude=ping\n");
    GetConfig().Load();
    EXPECT_EQ(GetConfig().Include, "ERROR;WARN");
}

// The box caps input at 254 bytes of UTF-8. 300 ASCII characters stop at 254. Three-byte
// characters stop at 84, because an 85th would make 255.
TEST(DlgFilter, TakesWhatTheStoreKeepsSoTheListReadsBackAsTyped) {
    CaseFolder folder;
    // Typed one character at a time: the box stops at 254 bytes of UTF-8.
    const std::vector<std::pair<QString, int>> typed = {
        {QString(300, 'a'), 254},          // one byte each
        {QString(90, QChar(0x79F0)), 84},  // "称", three bytes each: 84 x 3 = 252
    };
    for (const auto& [text, kept] : typed) {
        CDlgFilter dlg;
        dlg.IncludeBox()->clear();
        for (QChar c : text) dlg.IncludeBox()->insert(QString(c));
        EXPECT_EQ(dlg.IncludeBox()->text().size(), kept);
        EXPECT_LE(dlg.IncludeBox()->text().toUtf8().size(), CDlgFilter::kMaxBytes);
    }
    // A list of 100 characters, Chinese items between semicolons (234 bytes), comes back
    // exactly as it was typed, and the next dialog shows it whole.
    QString list;
    while (list.size() < 99) list += QStringLiteral("称重;");
    list += QStringLiteral("磅");
    ASSERT_EQ(list.size(), 100);
    CDlgFilter dlg;
    dlg.IncludeBox()->clear();
    for (QChar c : list) dlg.IncludeBox()->insert(QString(c));
    ASSERT_EQ(dlg.IncludeBox()->text(), list);
    dlg.ExcludeBox()->setText(QStringLiteral("心跳"));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    CConfig read;
    read.LoadFrom(folder.ModuleDir().toStdString() + "Sirelo.ini");
    // The stored Include reads back exactly as typed, with nothing cut or escaped.
    EXPECT_EQ(read.Include, list.toStdString());
    CDlgFilter again;
    EXPECT_EQ(again.IncludeBox()->text(), list);
    EXPECT_EQ(again.ExcludeBox()->text(), QStringLiteral("心跳"));
}

// cursor counts characters into the offending list. The message must begin with that list's key,
// give the same position in "第 N 个字符" form, and be shown as plain text.
TEST(DlgFilter, AnInvalidPatternIsRefusedWithTheMatchersReasonAndPosition) {
    struct Case {
        const char* include;
        const char* exclude;
        bool includeBad;
        int cursor;  // characters into the offending list
    };
    const Case cases[] = {
        {"a(b", "", true, 3},        {"*", "ok;[MZ", false, 6},
        {" ;;称重(;x", "", true, 8},  // the end: counted in characters of the whole list
        {"*;x{2,1}", "", true, 7},    // at "}": "*" became ".*", the position is the list's
        {"<b>x(", "", true, 5},       // the list is shown as typed, not read as markup
    };
    for (const Case& c : cases) {
        CaseFolder folder;
        CDlgFilter dlg;
        dlg.show();
        dlg.IncludeBox()->setText(QString::fromUtf8(c.include));
        dlg.ExcludeBox()->setText(QString::fromUtf8(c.exclude));
        QString message;
        Qt::TextFormat format = Qt::AutoText;
        uitest::AcceptNextMessageBox(&message, &format);
        dlg.OnOK();
        EXPECT_TRUE(uitest::WaitUntil([&] { return !message.isEmpty(); }));
        // Plain text keeps a list such as "<b>x(" from being rendered as markup.
        EXPECT_EQ(format, Qt::PlainText);
        QLineEdit* bad = c.includeBad ? dlg.IncludeBox() : dlg.ExcludeBox();
        EXPECT_TRUE(message.startsWith(c.includeBad ? "Include" : "Exclude"))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("第 %1 个字符").arg(c.cursor)))
            << message.toStdString();
        EXPECT_TRUE(dlg.isVisible()) << c.include;
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.focusWidget(), bad);
        // Focus and cursor are placed where the matcher reported the error.
        EXPECT_EQ(bad->cursorPosition(), c.cursor) << c.include << " " << c.exclude;
        EXPECT_TRUE(folder.ReadIni().isEmpty());  // nothing stored
    }
}

// ---- chooser -------------------------------------------------------------------------------

// Sirelo.ini that cannot be written: OK says so (the file and the reason, in a message and in
// the frame's status bar), closes the dialog and the values still apply to this run; the file
// keeps what it held.
TEST(SettingsDialogs, AFailedSaveIsSaidAndTheValuesStillApply) {
    // The three faults are: the folder is read-only, the folder is renamed away, or Sirelo.ini is
    // itself a folder.
    enum Fault { readOnlyFolder, folderGone, iniIsAFolder };
    struct Case {
        const char* dialog;
        Fault fault;
        const char* reason;
    } cases[] = {
        {"max line", readOnlyFolder, "Permission denied"},
        {"filter", folderGone, "No such file or directory"},
        {"save file", iniIsAFolder, "not a regular file"},
        {"max line", folderGone, "No such file or directory"},
        {"save file", readOnlyFolder, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + ", " + c.reason);
        // Root ignores permission bits, so the read-only case cannot fail for root and is skipped.
        if (c.fault == readOnlyFolder && ::geteuid() == 0) continue;  // root writes anywhere
        CaseFolder folder;
        const QString old = "[Configure]\nMaxLine=250\nMaxDay=3\n";
        const std::string app = folder.ModuleDir().toStdString();
        const std::string moved = folder.Path().toStdString() + "/moved";
        if (c.fault == iniIsAFolder) {
            ASSERT_EQ(::mkdir((app + "Sirelo.ini").c_str(), 0755), 0);
        } else {
            folder.WriteIni(old);
        }
        if (c.fault == readOnlyFolder) {
            ASSERT_EQ(::chmod(app.c_str(), 0555), 0);
        }
        if (c.fault == folderGone) {
            ASSERT_EQ(::rename(app.c_str(), moved.c_str()), 0);
        }

        QMainWindow frame;
        // The status bar is created before the dialog reports, so the failure text has a bar to go
        // to.
        frame.statusBar();
        QString message;
        uitest::AcceptNextMessageBox(&message);
        QDialog::DialogCode result = QDialog::Rejected;
        if (std::string_view(c.dialog) == "max line") {
            CDlgMaxLine dlg(&frame);
            dlg.MaxLineBox()->setText("7777");
            dlg.OnOK();
            result = static_cast<QDialog::DialogCode>(dlg.result());
            // Although the save failed, the value is in GetConfig for this run.
            EXPECT_EQ(dlg.MaxLine, 7777u);
            EXPECT_EQ(GetConfig().MaxLine, 7777);
        } else if (std::string_view(c.dialog) == "filter") {
            CDlgFilter dlg(&frame);
            dlg.IncludeBox()->setText("ERROR");
            dlg.OnOK();
            result = static_cast<QDialog::DialogCode>(dlg.result());
            EXPECT_EQ(dlg.Include, "ERROR");
            EXPECT_EQ(GetConfig().Include, "ERROR");
        } else {
            CDlgSaveFile dlg(&frame);
            dlg.MaxDayBox()->setText("12");
            dlg.OnOK();
            result = static_cast<QDialog::DialogCode>(dlg.result());
            EXPECT_EQ(dlg.MaxDay, 12u);
            EXPECT_EQ(GetConfig().MaxDay, 12);
        }
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_TRUE(uitest::WaitUntil([&] { return !message.isEmpty(); }));
        // The message must name the settings path, the system's reason and the "重新启动" hint.
        EXPECT_TRUE(message.contains(QString::fromStdString(CConfig::FilePath())) &&
                    message.contains(QString::fromUtf8(c.reason)) &&
                    message.contains(QStringLiteral("重新启动")))
            << message.toStdString();
        // The status bar repeats the message text exactly.
        EXPECT_EQ(frame.statusBar()->currentMessage(), message);

        // The folder is restored before ReadIni, so the check sees the old text unchanged. A
        // folder standing in for the ini has no text to compare.
        if (c.fault == readOnlyFolder) ::chmod(app.c_str(), 0755);
        if (c.fault == folderGone) ::rename(moved.c_str(), app.c_str());
        if (c.fault != iniIsAFolder) {
            EXPECT_EQ(folder.ReadIni(), old);
        }
    }
}

// Row 0 is the all-processes entry, and column 0 of each row holds that row's index.
TEST(DlgNew, ListsAllProcessesRowFirstAndThisProcess) {
    CDlgNew dlg(nullptr, std::chrono::hours(1));
    QTreeWidget* list = dlg.m_listProcess;
    ASSERT_GE(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "#");
    EXPECT_EQ(list->headerItem()->text(1), "PID");
    EXPECT_EQ(list->headerItem()->text(2), "进程名");
    EXPECT_EQ(list->columnWidth(0), 40);
    EXPECT_EQ(list->columnWidth(1), 50);
    EXPECT_EQ(list->columnWidth(2), 200);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "0");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "0");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "全部进程");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_EQ(list->topLevelItem(i)->text(0), QString::number(i));
    // SelectPid returns true only when this process is among the listed rows.
    EXPECT_TRUE(CDlgNewTestPeer::SelectPid(dlg, static_cast<std::uint32_t>(::getpid())));
}

// Another user's programs write into their own channel: the chooser offers only this user's.
// pid 1 (init, root's) stands for the others; a child started here for this user's.
TEST(DlgNew, ListsOnlyTheProcessesOfThisUser) {
    // Someone else's process: init when it is not ours; run as root, a child that became
    // nobody (as CI runs the tests).
    struct stat init {};
    ASSERT_EQ(::stat("/proc/1", &init), 0);
    // When init belongs to another user, it serves as the other user's process. Otherwise, only
    // root can create one, by forking a child that drops to uid 65534.
    pid_t other = init.st_uid != ::getuid() ? 1 : 0;
    pid_t dropped = 0;
    if (other == 0) {
        if (::getuid() != 0) GTEST_SKIP() << "every process here is this user's";
        dropped = ::fork();
        ASSERT_GE(dropped, 0);
        if (dropped == 0) {
            // The group is dropped first, because after setuid the child could no longer change
            // it. If either call fails, the child exits with 127 instead of running sleep.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0)
                ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        other = dropped;
        const std::string proc = "/proc/" + std::to_string(other);
        // The wait lasts until /proc shows the child under uid 65534, which means setuid has taken
        // effect.
        ASSERT_TRUE(testkit::WaitFor([&] {
            struct stat st {};
            return ::stat(proc.c_str(), &st) == 0 && st.st_uid == 65534;
        }));
    }
    // Reap kills and waits for the forked child on every exit path, including a failed assertion.
    // A pid of 0 means nothing was forked.
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{dropped};
    testkit::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}));
    CDlgNew dlg(nullptr, std::chrono::hours(1));
    std::set<std::uint32_t> listed;
    // Starting at 1 skips the all-processes row.
    for (int i = 1; i < dlg.m_listProcess->topLevelItemCount(); ++i)
        listed.insert(dlg.m_listProcess->topLevelItem(i)->text(1).toUInt());
    EXPECT_EQ(listed.count(static_cast<std::uint32_t>(::getpid())), 1u);
    EXPECT_EQ(listed.count(static_cast<std::uint32_t>(child.Pid())), 1u);
    EXPECT_EQ(listed.count(static_cast<std::uint32_t>(other)), 0u)
        << "another user's process is listed";
    for (const std::uint32_t pid : listed) {
        struct stat st {};
        // A process that exited between the listing and this stat is skipped.
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0) {  // else gone meanwhile
            EXPECT_EQ(st.st_uid, ::getuid()) << "pid " << pid;
        }
    }
}

// OK with no selection counts as all processes: pid 0 with the name "全部".
TEST(DlgNew, ConfirmTakesTheSelectedRow) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    struct Case {
        const char* what;
        std::function<void(CDlgNew&)> select;
        int pid;
        bool nameIsAll;
    } cases[] = {
        {"no selection", [](CDlgNew&) {}, 0, true},
        {"row 0", [](CDlgNew& d) { CDlgNewTestPeer::SelectPid(d, 0); }, 0, true},
        {"this process", [self](CDlgNew& d) { CDlgNewTestPeer::SelectPid(d, self); },
         static_cast<int>(self), false},
    };
    for (const Case& c : cases) {
        CDlgNew dlg(nullptr, std::chrono::hours(1));
        c.select(dlg);
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dlg.m_nPid, c.pid) << c.what;
        if (c.nameIsAll) {
            EXPECT_EQ(dlg.m_strName, "全部") << c.what;
        } else {
            EXPECT_FALSE(dlg.m_strName.empty()) << c.what;
            EXPECT_NE(dlg.m_strName, "全部") << c.what;
        }
    }
}

TEST(DlgNew, ConfirmsItselfAfterTenTicksWithTheCurrentSelection) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    // With a 5 ms tick, self-confirmation comes quickly. The count checked against
    // kAutoConfirmTicks shows that ticking stops once the dialog is accepted.
    CDlgNew dlg(nullptr, std::chrono::milliseconds(5));
    CDlgNewTestPeer::SelectPid(dlg, self);
    int ticksAtNine = -1;
    // Nine ticks must not confirm it.
    uitest::WaitUntil([&] { return dlg.m_nTick >= 9; });
    ticksAtNine = dlg.m_nTick;
    // WaitUntil may return after more than nine ticks, so the check before confirmation runs only
    // when exactly nine were observed.
    if (ticksAtNine == 9) {
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(uitest::WaitUntil([&] { return dlg.result() == QDialog::Accepted; }));
    EXPECT_EQ(dlg.m_nTick, CDlgNew::kAutoConfirmTicks);
    EXPECT_EQ(dlg.m_nPid, static_cast<int>(self));
}

TEST(DlgNew, DoubleClickConfirms) {
    CDlgNew dlg(nullptr, std::chrono::hours(1));
    QTreeWidgetItem* row = dlg.m_listProcess->topLevelItem(1);
    dlg.m_listProcess->setCurrentItem(row);
    // Emitting the signal directly stands in for a real double-click. Row 1 is the first real
    // process.
    emit dlg.m_listProcess->itemDoubleClicked(row, 0);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nPid, row->text(1).toInt());
}

}  // namespace
