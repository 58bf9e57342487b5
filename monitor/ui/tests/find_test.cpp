// The find bar of a capture window: the search itself, the steps between matching rows, and
// the bar driven by keys while rows keep arriving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "monitor/config.h"
#include "monitor/regex/text_search.h"
#include "monitor/ui/dlg_highlight.h"
#include "monitor/ui/document.h"
#include "monitor/ui/find_bar.h"
#include "monitor/ui/highlight_rules.h"
#include "monitor/ui/row_finder.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/tests/ui_test_support.h"

namespace {

// ---- the search ----------------------------------------------------------------------------

TEST(TextSearch, PlainTextAndPatternWithAndWithoutCase) {
    struct Case {
        SearchSpec spec;
        std::string text;
        bool found;
        std::size_t begin, end;
    } cases[] = {
        {{"ERROR", false, false}, "an error here", true, 3, 8},
        {{"ERROR", true, false}, "an error here", false, 0, 0},
        {{"error", true, false}, "an error here", true, 3, 8},
        // A plain text is taken literally, a pattern is not.
        {{"a.c", false, false}, "abc", false, 0, 0},
        {{"a.c", false, false}, "x a.c", true, 2, 5},
        {{"a.c", false, true}, "abc", true, 0, 3},
        {{"^Err", true, true}, "error", false, 0, 0},
        {{"^Err", false, true}, "error", true, 0, 3},
        {{"称重(失败|超时)", false, true}, "一次称重超时了", true, 6, 18},
        {{"Ä", false, false}, "größe ä", true, 8, 10},  // case folding beyond ASCII
        // Bytes that are not UTF-8 neither match nor stop the search.
        {{"error", false, false}, "\xff\xfe ERROR", true, 3, 8},
        {{"e.r", false, true}, "\xff\xfe E\xffR err", true, 7, 10},
        {{"", false, false}, "anything", false, 0, 0},
    };
    for (const Case& c : cases) {
        CTextSearch search;
        ASSERT_TRUE(search.Set(c.spec)) << c.spec.text;
        TextMatch m;
        ASSERT_EQ(search.Find(c.text, 0, m), c.found) << c.spec.text << " in " << c.text;
        if (!c.found) continue;
        EXPECT_EQ(m.begin, c.begin) << c.spec.text;
        EXPECT_EQ(m.end, c.end) << c.spec.text;
    }
}

TEST(TextSearch, InvalidPatternReportsTheEngineMessageAndMatchesNothing) {
    CTextSearch search;
    EXPECT_FALSE(search.Set({"a(b", false, true}));
    EXPECT_FALSE(search.Valid());
    EXPECT_NE(search.Error().message.find("missing closing parenthesis"), std::string::npos)
        << search.Error().message;
    EXPECT_EQ(search.Error().offset, 3u);
    EXPECT_FALSE(search.Contains("a(b"));
    // The same text as a plain text is fine.
    EXPECT_TRUE(search.Set({"a(b", false, false}));
    EXPECT_TRUE(search.Contains("xa(by"));
}

// Subjects on which "(a+)+$" backtracks without end: every way of splitting the a's is tried
// before the "!" fails it.
std::string Costly(std::size_t as) {
    return std::string(as, 'a') + "!";
}

// A row on which "(x+)+$" backtracks at every start position, each time below the step limit
// (a run of twelve x's has 4,096 ways to split), so only the count of positions makes it costly.
std::string CostlyEverywhere(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "xxxxxxxxxxxx-";
    return s;
}

TEST(TextSearch, ACostlyPatternGivesUpAtTheSmallLimitAndSaysSo) {
    struct Case {
        SearchSpec spec;
        std::string text;
        MatchResult result;
    } cases[] = {
        {{"(a+)+$", false, true}, Costly(3000), MatchResult::limit},
        // Some 65,000 steps: within the line filter's limit, past the find bar's.
        {{"(a+)+$", false, true}, Costly(16), MatchResult::limit},
        {{"(a+)+$", false, true}, Costly(8), MatchResult::noMatch},
        {{"(a+)+$", false, true}, "aaa", MatchResult::match},
        // Cheap searches over the same long row.
        {{"^a+!$", false, true}, Costly(3000), MatchResult::match},
        {{"a+b", false, true}, Costly(3000), MatchResult::noMatch},
        {{"(a+)+$", false, false}, Costly(3000), MatchResult::noMatch},
        // Below the limit at each of 64 Ki positions: seconds of work, given up within the
        // search's budget.
        {{"(x+)+$", false, true}, CostlyEverywhere(64 << 10), MatchResult::limit},
        // Searched in stretches of start positions: what lies far on is still found, a
        // character across two stretches too, and \G keeps its one start.
        {{"end$", false, true}, std::string(100000, 'a') + "end", MatchResult::match},
        {{"-$", false, true}, CostlyEverywhere(64 << 10), MatchResult::match},
        {{"称重", false, true}, std::string(255, 'a') + "称重", MatchResult::match},
        {{"\\Ga", false, true}, std::string(257, 'b') + "a", MatchResult::noMatch},
    };
    for (const Case& c : cases) {
        CTextSearch search;
        ASSERT_TRUE(search.Set(c.spec)) << c.spec.text;
        EXPECT_EQ(search.Test(c.text), c.result) << c.spec.text << " over " << c.text.size();
        // Whatever the search did not find, it never reports as found.
        EXPECT_EQ(search.Contains(c.text), c.result == MatchResult::match) << c.spec.text;
    }
}

// ---- steps between matching rows ------------------------------------------------------------

TEST(RowFinder, NextPreviousAndWrapOverATableOfTexts) {
    CLogRows rows;
    for (const char* t : {"start", "Error 1", "ok", "error 2", "fine", "ERROR 3", "end"})
        rows.Append(0, 1, t);
    struct Case {
        SearchSpec spec;
        enum { next, previous, atOrAfter } step;
        long from;
        long row;
        long index;
        bool wrapped;
    } cases[] = {
        {{"error", false, false}, Case::next, -1, 1, 0, false},
        {{"error", false, false}, Case::next, 1, 3, 1, false},
        {{"error", false, false}, Case::next, 4, 5, 2, false},
        {{"error", false, false}, Case::next, 5, 1, 0, true},
        {{"error", false, false}, Case::next, 6, 1, 0, true},
        {{"error", false, false}, Case::previous, -1, 5, 2, false},
        {{"error", false, false}, Case::previous, 4, 3, 1, false},
        {{"error", false, false}, Case::previous, 1, 5, 2, true},
        {{"error", false, false}, Case::previous, 0, 5, 2, true},
        {{"error", false, false}, Case::atOrAfter, 3, 3, 1, false},
        {{"error", false, false}, Case::atOrAfter, 6, 1, 0, true},
        {{"Error", true, false}, Case::next, 1, 1, 0, true},  // the only match
        {{"error", true, false}, Case::previous, 3, 3, 0, true},
        {{"error [23]", false, true}, Case::next, -1, 3, 0, false},
        {{"error [23]", false, true}, Case::next, 3, 5, 1, false},
        {{"^(start|end)$", false, true}, Case::previous, 3, 0, 0, false},
        {{"nothing", false, false}, Case::next, 2, -1, -1, false},
        {{"a(", false, true}, Case::next, -1, -1, -1, false},
    };
    for (const Case& c : cases) {
        CRowFinder finder(rows);
        finder.SetSpec(c.spec);
        const CRowFinder::Step s = c.step == Case::next       ? finder.Next(c.from)
                                   : c.step == Case::previous ? finder.Previous(c.from)
                                                              : finder.AtOrAfter(c.from);
        EXPECT_EQ(s.row, c.row) << c.spec.text << " from " << c.from;
        EXPECT_EQ(s.index, c.index) << c.spec.text << " from " << c.from;
        EXPECT_EQ(s.wrapped, c.wrapped) << c.spec.text << " from " << c.from;
    }
}

TEST(RowFinder, FollowsAppendedRowsAndStartsOverAfterAClear) {
    CLogRows rows;
    CRowFinder finder(rows);
    finder.SetSpec({"失败", false, false});
    rows.Append(0, 1, "称重失败");
    rows.Append(0, 1, "成功");
    finder.Update();
    EXPECT_EQ(finder.Matches(), (std::vector<std::uint32_t>{0}));
    rows.Append(0, 1, "上传失败");
    finder.Update();
    EXPECT_EQ(finder.Matches(), (std::vector<std::uint32_t>{0, 2}));
    // Cleared and refilled past the old count before the finder looks again.
    rows.Clear();
    for (const char* t : {"成功", "成功", "成功", "失败了"}) rows.Append(0, 1, t);
    finder.Update();
    EXPECT_EQ(finder.Matches(), (std::vector<std::uint32_t>{3}));
}

TEST(RowFinder, CountsTheRowsOnWhichTheSearchGaveUpApartFromTheMatches) {
    CLogRows rows;
    for (const std::string& t : {std::string("aaa"), Costly(3000), std::string("line 2 ok"),
                                 Costly(16), std::string("line 4 ok")})
        rows.Append(0, 1, t);
    CRowFinder finder(rows);
    struct Case {
        SearchSpec spec;
        std::vector<std::uint32_t> matches;
        std::size_t gaveUp;
    } cases[] = {
        {{"(a+)+$", false, true}, {0}, 2},
        {{"ok$|^a{3}$", false, true}, {0, 2, 4}, 0},
        {{"(a+)+$|ok$", false, true}, {0, 2, 4}, 2},
    };
    for (const Case& c : cases) {
        finder.SetSpec(c.spec);
        EXPECT_EQ(finder.Matches(), c.matches) << c.spec.text;
        EXPECT_EQ(finder.GaveUp(), c.gaveUp) << c.spec.text;
    }
    // Appended rows add to the count; a clear starts it over.
    rows.Append(0, 1, Costly(3000));
    finder.Update();
    EXPECT_EQ(finder.GaveUp(), 3u);
    rows.Clear();
    rows.Append(0, 1, "aa");
    finder.Update();
    EXPECT_EQ(finder.Matches(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(finder.GaveUp(), 0u);
}

// Rows that are each quick enough, but many: the pass over them ends within its budget, the rows
// it did not reach counted as given up, and the window goes on.
TEST(RowFinder, APassOverManyCostlyRowsEndsWithinItsBudget) {
    CLogRows rows;
    const std::string row = CostlyEverywhere(1024);
    for (int i = 0; i < 4000; ++i) rows.Append(0, 1, row);
    rows.Append(0, 1, "xx");
    CRowFinder finder(rows);
    finder.SetSpec({"(x+)+$", false, true});
    EXPECT_GT(finder.GaveUp(), 0u);
    EXPECT_LE(finder.Matches().size(), 1u);
    // Appended rows get a pass of their own.
    rows.Append(0, 1, "xxx");
    finder.Update();
    EXPECT_EQ(finder.Matches().back(), 4001u);
}

TEST(RowFinder, MarksEveryMatchInARow) {
    CLogRows rows;
    CRowFinder finder(rows);
    std::vector<TextMatch> marks;
    finder.SetSpec({"ab", false, false});
    finder.Marks("ab xAB ab", marks);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[1].begin, 4u);
    // A pattern that matches the empty string marks only what it covers.
    finder.SetSpec({"x*", false, true});
    finder.Marks("ab xx c", marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].begin, 3u);
    EXPECT_EQ(marks[0].end, 5u);
}

// ---- colour rules ----------------------------------------------------------------------------

TEST(HighlightRules, FirstRuleWinsAndTheSectionSurvivesTheSettingsBeingSaved) {
    testkit::TempDir dir;
    const std::string ini = dir.File("Sirelo.ini");
    CHighlightRules rules;
    EXPECT_EQ(rules.Rules(), CHighlightRules::Defaults());
    const QColor red(200, 0, 0);
    EXPECT_EQ(rules.LookOf("称重失败").text, red);
    EXPECT_EQ(rules.LookOf("HTTP Error 502").text, red);  // a text rule ignores case
    EXPECT_EQ(rules.LookOf("上传成功").text, QColor(0, 128, 0));
    EXPECT_EQ(rules.LookOf("上传成功后又失败").text, red);  // "失败" comes first
    EXPECT_FALSE(rules.LookOf("ok").text.isValid());

    const std::vector<HighlightRule> mine = {
        {" padded \"quoted\" ", false, QColor(1, 2, 3), QColor()},
        {"^cam(era)? \\d+ (lost|down)$", true, QColor(), QColor(255, 255, 0)},
        {"Timeout", true, QColor(0, 0, 255), QColor(9, 9, 9)},  // a pattern heeds case
    };
    rules.SetRules(mine);
    ASSERT_TRUE(rules.Save(ini));
    // The settings saved afterwards, as the settings dialogs do, keep the section.
    CConfig config;
    config.LoadFrom(ini);
    config.MaxLine = 5000;
    config.SaveTo(ini);
    CHighlightRules again;
    again.Load(ini);
    EXPECT_EQ(again.Rules(), mine);
    EXPECT_EQ(again.LookOf("camera 2 down").background, QColor(255, 255, 0));
    EXPECT_FALSE(again.LookOf("timeout").text.isValid());
    EXPECT_EQ(again.LookOf("x padded \"quoted\" y").text, QColor(1, 2, 3));
    config.LoadFrom(ini);
    EXPECT_EQ(config.MaxLine, 5000);

    // No rules at all stays so; a file without the section has the defaults.
    again.SetRules({});
    ASSERT_TRUE(again.Save(ini));
    rules.Load(ini);
    EXPECT_TRUE(rules.Rules().empty());
    rules.Load(dir.File("missing.ini"));
    EXPECT_EQ(rules.Rules(), CHighlightRules::Defaults());
}

// A site that colours each of its stations builds up a long list: every rule the file holds
// is loaded (keys in any letter case, a number skipped, keys past Count left out), and saving
// the list keeps every rule.
TEST(HighlightRules, EveryRuleOfALongListIsLoadedAndSavedAgain) {
    testkit::TempDir dir;
    const std::string ini = dir.File("Sirelo.ini");
    constexpr int kCount = 1501;
    std::string text =
        "[Configure]\nMaxLine=5000\n[Highlight]\nCount=" + std::to_string(kCount) + "\n";
    for (int n = 1; n <= kCount; ++n) {
        if (n == 700) continue;
        const std::string i = std::to_string(n);
        text += (n == 1200 ? "rule" : "Rule") + i + "=station " + i + " down\nKind" + i +
                "=text\nColor" + i + "=#0000ff\nBack" + i + "=\n";
    }
    text += "Rule1502=past the count\n";
    testkit::WriteFile(ini, text);

    CHighlightRules rules;
    rules.Load(ini);
    ASSERT_EQ(rules.Rules().size(), kCount - 1u);
    EXPECT_EQ(rules.Rules()[698].text, "station 699 down");
    EXPECT_EQ(rules.Rules()[699].text, "station 701 down");
    EXPECT_EQ(rules.Rules()[1198].text, "station 1200 down");
    EXPECT_EQ(rules.Rules().back().text, "station 1501 down");
    EXPECT_EQ(rules.LookOf("station 1501 down").text, QColor(0, 0, 255));

    ASSERT_TRUE(rules.Save(ini));
    CHighlightRules again;
    again.Load(ini);
    EXPECT_EQ(again.Rules(), rules.Rules());
    const std::string saved = testkit::ReadFile(ini);
    EXPECT_NE(saved.find("Count=1500\n"), std::string::npos);
    EXPECT_NE(saved.find("MaxLine=5000\n"), std::string::npos);
}

TEST(HighlightRules, ARuleTooCostlyForARowLeavesItUncolouredAndTheDialogNamesIt) {
    const QColor red(200, 0, 0), green(0, 128, 0);
    CHighlightRules rules;
    rules.SetRules({{"(a+)+$", true, red, QColor()},
                    {"ok", false, QColor(0, 0, 255), QColor()},
                    {"^a+!$", true, green, QColor()}});
    EXPECT_EQ(rules.LookOf("aaa").text, red);
    EXPECT_TRUE(rules.CostlyRules().empty());
    EXPECT_EQ(rules.LookOf(Costly(3000)).text, green);  // the next rule that applies
    EXPECT_EQ(rules.CostlyRules(), (std::vector<std::size_t>{0}));
    CDlgHighlight dlg(rules.Rules(), rules.CostlyRules());
    EXPECT_EQ(dlg.Problem(),
              QStringLiteral("第 1 条规则的正则表达式太耗时: 有的行未能搜索, 未按此规则着色"))
        << dlg.Problem().toStdString();
    // Rules set anew start with a clean slate.
    rules.SetRules(rules.Rules());
    EXPECT_TRUE(rules.CostlyRules().empty());
    EXPECT_TRUE(CDlgHighlight(rules.Rules(), rules.CostlyRules()).Problem().isEmpty());
}

// ---- the bar in a window -------------------------------------------------------------------

// A capture window of its own (no frame, no feed) with rows "line i", every tenth (i % 10 ==
// 3) a failure.
class FindBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_view = new CSireloView(nullptr, nullptr, 0, "t");
        m_child = std::make_unique<CChildFrame>(m_view);
        m_child->setAttribute(Qt::WA_DeleteOnClose, false);
        m_child->resize(800, 400);
        m_child->show();
        QApplication::setActiveWindow(m_child.get());
        for (int i = 0; i < 120; ++i) AddLine(i);
        m_view->SetSelectedRow(-1);
    }
    void AddLine(int i) {
        m_view->AddLine(42, "line " + std::to_string(i) + (i % 10 == 3 ? " 称重失败" : " ok"));
    }
    CFindBar& Bar() { return *m_child->FindBar(); }
    // Types text into the focused widget, one key event per character.
    static void Type(const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
    }
    QString Status() { return Bar().StatusText(); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
    }

    CSireloView* m_view = nullptr;
    std::unique_ptr<CChildFrame> m_child;
};

TEST_F(FindBarTest, TypingSelectsTheFirstMatchAndKeysStepAndWrap) {
    Bar().Open();
    ASSERT_TRUE(Bar().Field()->hasFocus());
    Type(QStringLiteral("失败"));
    EXPECT_EQ(m_view->SelectedRow(), 3);
    EXPECT_EQ(Status(), "第 1/12 条");
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        long row;
        const char* status;
    } steps[] = {
        {Qt::Key_Return, Qt::NoModifier, 13, "第 2/12 条"},
        {Qt::Key_F3, Qt::NoModifier, 23, "第 3/12 条"},
        {Qt::Key_F3, Qt::ShiftModifier, 13, "第 2/12 条"},
        {Qt::Key_Return, Qt::ShiftModifier, 3, "第 1/12 条"},
        {Qt::Key_F3, Qt::ShiftModifier, 113, "第 12/12 条  已到开头，从末尾继续"},
        {Qt::Key_F3, Qt::NoModifier, 3, "第 1/12 条  已到末尾，从开头继续"},
        {Qt::Key_F3, Qt::NoModifier, 13, "第 2/12 条"},
    };
    for (const Step& s : steps) {
        Key(s.key, s.mods);
        EXPECT_EQ(m_view->SelectedRow(), s.row) << s.status;
        EXPECT_EQ(Status(), QString::fromUtf8(s.status));
    }
    // F3 works with the focus in the list too; the selected match is scrolled into view.
    m_view->setFocus();
    Key(Qt::Key_F3);
    EXPECT_EQ(m_view->SelectedRow(), 23);
    EXPECT_LE(m_view->FirstVisibleRow(), 23);
    EXPECT_GT(m_view->FirstVisibleRow() + m_view->VisibleRowCount(), 23);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Bar().IsOpen());
}

TEST_F(FindBarTest, CaseAndPatternTogglesChangeTheMatches) {
    m_view->AddLine(42, "LINE 120 FAILED");
    Bar().Open();
    auto toggle = [&](const char* text) {
        for (QToolButton* b : Bar().findChildren<QToolButton*>())
            if (b->text() == QLatin1String(text)) return b;
        return static_cast<QToolButton*>(nullptr);
    };
    struct Case {
        const char* text;
        bool matchCase;
        bool pattern;
        const char* status;
    } cases[] = {
        {"LINE 1", false, false, "第 1/32 条"},  // 1, 10 .. 19, 100 .. 119 and "LINE 120"
        {"LINE 1", true, false, "第 1/1 条"},         {"line 1.3 ", false, false, "没有匹配"},
        {"line 1.3 ", false, true, "第 1/2 条"},  // 103 and 113
        {"^LINE \\d+ FAIL", true, true, "第 1/1 条"},
    };
    for (const Case& c : cases) {
        m_view->SetSelectedRow(-1);
        toggle("Aa")->setChecked(c.matchCase);
        toggle(".*")->setChecked(c.pattern);
        Bar().Field()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(Status(), QString::fromUtf8(c.status)) << c.text;
    }
}

TEST_F(FindBarTest, AnInvalidPatternIsShownAsInvalidNeverAsNoMatch) {
    Bar().Open();
    m_view->SetSelectedRow(13);
    Bar().SetSpec({"称重(失败", false, true});
    EXPECT_TRUE(Bar().PatternInvalid());
    EXPECT_TRUE(Bar().Field()->styleSheet().contains("background"));
    const QString status = Status();
    EXPECT_TRUE(status.contains("missing closing parenthesis")) << status.toStdString();
    EXPECT_FALSE(status.contains("没有匹配")) << status.toStdString();
    EXPECT_EQ(m_view->SelectedRow(), 13);  // nothing moved
    Key(Qt::Key_F3);
    EXPECT_EQ(m_view->SelectedRow(), 13);
    // Completing the pattern makes it valid again.
    Bar().Field()->end(false);
    Type(QStringLiteral(")"));
    EXPECT_FALSE(Bar().PatternInvalid());
    EXPECT_TRUE(Bar().Field()->styleSheet().isEmpty());
    EXPECT_EQ(Status(), "第 2/12 条");
}

TEST_F(FindBarTest, RowsThePatternIsTooCostlyForAreCountedNeverTakenForNoMatch) {
    m_view->AddLine(42, Costly(3000));
    m_view->AddLine(42, "aaa");
    m_view->AddLine(42, Costly(16));
    Bar().Open();
    struct Case {
        const char* text;
        const char* status;
    } cases[] = {
        {"(a+)+$", "第 1/1 条  2 条未能搜索: 正则表达式太耗时"},
        {"(a+)+\\d$", "没有匹配  2 条未能搜索: 正则表达式太耗时"},
        {"^a+!$", "第 1/2 条"},  // a cheap pattern over the same rows
    };
    for (const Case& c : cases) {
        m_view->SetSelectedRow(-1);
        Bar().SetSpec({c.text, false, true});
        EXPECT_EQ(Status(), QString::fromUtf8(c.status)) << Status().toStdString();
    }
}

TEST_F(FindBarTest, ASelectedMatchStaysInViewWhileLinesArrive) {
    Bar().Open();
    Bar().SetSpec({"失败", false, false});
    Key(Qt::Key_F3, Qt::ShiftModifier);  // the last match, 113, at the bottom
    ASSERT_EQ(m_view->SelectedRow(), 113);
    const long first = m_view->FirstVisibleRow();
    for (int i = 120; i < 400; ++i) AddLine(i);
    EXPECT_EQ(m_view->FirstVisibleRow(), first);
    // The count follows the new rows once the list has caught up.
    EXPECT_TRUE(uitest::WaitUntil([&] { return Status().startsWith("第 12/40 条"); }))
        << Status().toStdString();
    // Away from a match, new rows scroll the list again.
    m_view->SetSelectedRow(114);
    AddLine(400);
    EXPECT_GT(m_view->FirstVisibleRow() + m_view->VisibleRowCount(), 400);
}

TEST_F(FindBarTest, MatchesAreMarkedInTheirRowsWhileTheBarIsOpen) {
    auto markPixels = [&] {
        m_view->viewport()->repaint();
        const QImage shot = m_view->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(255, 224, 102)) ++n;
        return n;
    };
    EXPECT_EQ(markPixels(), 0);
    Bar().Open();
    Bar().SetSpec({"ok", false, false});
    m_view->SetSelectedRow(-1);
    EXPECT_GT(markPixels(), 0);
    Key(Qt::Key_Escape);
    EXPECT_EQ(markPixels(), 0);
}

}  // namespace
