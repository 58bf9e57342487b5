// The line filter: list conversion, the keep/drop decision, and the matcher underneath.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/line_filter.h"
#include "monitor/regex/regex_matcher.h"

namespace {

struct Conversion {
    const char* list;
    const char* pattern;
};

TEST(LineFilterTest, ConvertsLists) {
    const std::vector<Conversion> cases = {
        {"*", ".*"},
        {"", ""},
        {"ERROR;WARN", "ERROR|WARN"},
        {";;ERROR;;", "ERROR"},
        {"abc ;", "abc "},  // white space that only becomes trailing stays
        {"; ;", " "},       // a single space remains
        {"   ", ""},
        {";;;", ""},
        {" \t;a;b;\r\n", "a|b"},
        {"heartbeat;ping*ok", "heartbeat|ping.*ok"},
        {"a ; b", "a | b"},  // white space next to an inner ";" is kept
        {"**", ".*.*"},
        {"[MZ]", "[MZ]"},
        {"1.5", "1.5"},
        {"; x ;", " x "},
        // An empty entry inside would match every line: it is left out.
        {"HEARTBEAT;;PING", "HEARTBEAT|PING"},
        {"a;;;b;;c", "a|b|c"},
        {"a; ;b", "a| |b"},  // a space is an entry
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLineFilter::ConvertList(c.list), c.pattern) << "list '" << c.list << "'";
    }
}

struct Decision {
    const char* include;
    const char* exclude;
    const char* text;
    bool dropped;
};

TEST(LineFilterTest, KeepsLinesThatMatchIncludeAndNotExclude) {
    const std::vector<Decision> cases = {
        {"*", "", "anything at all", false},
        {"*", "", "", false},
        {"ERROR;WARN", "", "disk ERROR 5", false},
        {"ERROR;WARN", "", "a WARNing", false},
        {"ERROR;WARN", "", "lower-case error only", true},
        {"*", "heartbeat;ping*ok", "heartbeat 1", true},
        {"*", "heartbeat;ping*ok", "ping says ok", true},
        {"*", "heartbeat;ping*ok", "ok before ping", false},
        {"*", "heartbeat;ping*ok", "regular line", false},
        {";;ERROR;;", "", "an ERROR", false},
        {"abc ;", "", "ends in abc", true},
        {"abc ;", "", "abc and more", false},
        {"", "", "kept by the empty pattern", false},
        {"   ", "", "kept", false},
        {";;;", "", "kept", false},
        {"; ;", "", "nospace", true},
        {"; ;", "", "has space", false},
        {"1.5", "", "version 125", false},
        {"[MZ]", "", "Zebra", false},
        {"[MZ]", "", "[mz]", true},
        {"\\[MZ\\]", "", "[MZ] trace", false},
        {"\\[MZ\\]", "", "M and Z", true},
        {"a(b", "", "any line", false},  // invalid include: the filter is off, all kept
        {"*", "a(b", "a(b", false},      // invalid exclude: nothing excluded
        {"^start", "", "start of line", false},
        {"^start", "", "not at start", true},
        {"end$", "", "the end", false},
        {"*", "x", "line with x", true},
        // Entries that match any text, line feeds and all.
        {"*", "", "two\nlines", false},
        {"**", "", "two\nlines", false},
        {"nothing;*", "", "\x01\xff", false},
        {"*x", "", "two\nlines", true},
        // A doubled ";" excludes nothing more than its neighbours do.
        {"*", "HEARTBEAT;;PING", "regular line", false},
        {"*", "HEARTBEAT;;PING", "PING 3", true},
        {"ERROR;;WARN", "", "regular line", true},
    };
    for (const auto& c : cases) {
        CLineFilter filter;
        filter.SetLists(c.include, c.exclude);
        EXPECT_EQ(filter.IsFiltered(c.text), c.dropped) << "include '" << c.include << "' exclude '"
                                                        << c.exclude << "' text '" << c.text << "'";
    }
}

// Where in the list as typed a place in the converted pattern is (an error's offset).
TEST(LineFilterTest, PatternOffsetsPointIntoTheListAsTyped) {
    struct Case {
        const char* list;
        std::size_t patternOffset;
        std::size_t listOffset;
    };
    const Case cases[] = {
        {"a;(b", 2, 2},      // "a|(b"
        {";a*;(b", 4, 4},    // "a.*|(b": the "*" is two characters of the pattern
        {"a;;(b", 2, 3},     // "a|(b": the left-out ";" counts in the list only
        {"x;;;y;;(", 4, 7},  // "x|y|("
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLineFilter::ListOffset(c.list, c.patternOffset), c.listOffset) << c.list;
}

TEST(LineFilterTest, RebuildConvertsTheTextsInPlace) {
    CLineFilter filter;
    filter.m_strInclude = ";ERROR;*x;";
    filter.m_strExclude = " ";
    filter.BuildFilterPatterns();
    EXPECT_EQ(filter.m_strInclude, "ERROR|.*x");
    EXPECT_EQ(filter.m_includePattern, "ERROR|.*x");
    EXPECT_EQ(filter.m_strExclude, "");
    EXPECT_EQ(filter.m_excludePattern, "");
}

TEST(LineFilterTest, NewPatternsApplyToTheNextLine) {
    CLineFilter filter;
    filter.SetLists("alpha", "");
    EXPECT_FALSE(filter.IsFiltered("alpha 1"));
    EXPECT_TRUE(filter.IsFiltered("beta 1"));
    filter.SetLists("beta", "");
    EXPECT_TRUE(filter.IsFiltered("alpha 2"));
    EXPECT_FALSE(filter.IsFiltered("beta 2"));
}

struct MatchCase {
    std::string pattern;
    std::string text;
    bool match;
};

// The cached matcher must answer exactly as a fresh compilation for every line, also when
// patterns alternate and more patterns are in use than it keeps compiled.
TEST(RegexMatcherTest, CachedAnswersEqualFreshCompilation) {
    const std::vector<MatchCase> cases = {
        {"", "", true},
        {"", "text", true},
        {"a|b", "xbx", true},
        {"a|b", "xyz", false},
        {".*", "", true},
        {"ERROR", "error", false},
        {"a.c", "a\nc", false},  // "." does not match a line feed by default
        {"x*", "yyy", true},
        {"(", "(", false},  // invalid
        {"[", "[", false},
        {"a{2}", "aa", true},
        {"a{2}", "a", false},
        {"\\d+", "abc 42", true},
        {"caf\xc3\xa9", "un caf\xc3\xa9", true},  // bytes, not converted
        {"\xff", "\xfe\xff", true},               // not valid UTF-8: still bytes
        {"^$", "", true},
        {"b$", "ab\n", true},
    };
    CRegexMatcher cached;
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            EXPECT_EQ(CRegexMatcher::MatchUncached(c.pattern, c.text), c.match)
                << "fresh /" << c.pattern << "/ on '" << c.text << "'";
            EXPECT_EQ(cached.Match(c.pattern, c.text), c.match)
                << "cached /" << c.pattern << "/ on '" << c.text << "' round " << round;
        }
    }
}

TEST(RegexMatcherTest, PathologicalPatternEndsAsNoMatch) {
    // Nested quantifiers over a long line backtrack exponentially; the search gives up at its
    // limit and that counts as no match. The same pattern still works on ordinary lines.
    const std::string longA(4000, 'a');
    const std::vector<MatchCase> cases = {
        {"(a*)*b", longA + "c b", false},
        {"(a*)*b", longA, false},
        {"(a*)*b", "aab", true},
        {"^(a+)+$", longA + "b", false},
        {"^(a+)+$", "aaaa", true},
        {"(x+x+)+y", std::string(4091, 'x'), false},
        {"(.*a){12}x", std::string(4091, 'a'), false},
    };
    CRegexMatcher matcher;
    for (const auto& c : cases) {
        EXPECT_EQ(matcher.Match(c.pattern, c.text), c.match) << "/" << c.pattern << "/";
        EXPECT_EQ(CRegexMatcher::MatchUncached(c.pattern, c.text), c.match)
            << "fresh /" << c.pattern << "/";
    }
}

TEST(LineFilterTest, ALineOnWhichASearchReachesTheLimitsIsKeptAndCounted) {
    // "*" becomes ".*" in a list, so nested "+" makes the pathological filter.
    const std::string hard = std::string(4000, 'a') + "b c";
    CLineFilter filter;
    filter.SetLists("(a+)+c", "");
    EXPECT_FALSE(filter.IsFiltered(hard.c_str()));
    EXPECT_EQ(filter.LimitKept(), 1u);
    EXPECT_FALSE(filter.IsFiltered("aac"));
    EXPECT_TRUE(filter.IsFiltered("xyz"));
    EXPECT_EQ(filter.LimitKept(), 1u);
    filter.SetLists("*", "(a+)+c");
    EXPECT_FALSE(filter.IsFiltered(hard.c_str()));
    EXPECT_EQ(filter.LimitKept(), 1u);
    EXPECT_TRUE(filter.IsFiltered("aac"));
}

// Each include entry is searched on its own: an entry that reaches the limits on a line must
// not hide a cheap entry that matches it, in any order of the entries.
TEST(LineFilterTest, AnExpensiveEntryDoesNotHideACheapOne) {
    const std::string xs(4000, 'x');
    struct Case {
        const char* include;
        std::string text;
        bool dropped;
        std::uint64_t limitKept;
    };
    const Case cases[] = {
        {"(x+x+)+y;KEEP", xs + "KEEP", false, 0},
        {"(x+x+)+y;KEEP", xs + "z y KEEP", false, 0},  // the first entry reaches the limits
        {"KEEP;(x+x+)+y", xs + "z y KEEP", false, 0},
        {"(x+x+)+y;KEEP", "plain line", true, 0},
        {"(x+x+)+y;KEEP", xs + "z y", false, 1},  // undecided: kept and counted
        {"(x+x+)+y;KEEP", "xxy", false, 0},
        {"(a;b)", "a", false, 0},  // a group across ";" is searched as one pattern
        {"(a;b)", "c", true, 0},
    };
    for (const Case& c : cases) {
        CLineFilter filter;
        filter.SetLists(c.include, "");
        EXPECT_TRUE(filter.Problem().empty()) << c.include << ": " << filter.Problem();
        EXPECT_EQ(filter.IsFiltered(c.text), c.dropped)
            << c.include << " on " << c.text.substr(0, 20);
        EXPECT_EQ(filter.LimitKept(), c.limitKept) << c.include;
    }
}

TEST(LineFilterTest, ARejectedListIsToldWithTheEnginesMessageAndWhatIsDoneInstead) {
    struct Case {
        const char* include;
        const char* exclude;
        std::vector<const char*> told;  // parts of Problem(); empty: no problem
        const char* kept;
        const char* dropped;  // nullptr: no line is dropped
    };
    const Case cases[] = {
        {"MARK;a(b",
         "",
         {"include", "missing closing parenthesis", "every line is kept"},
         "unrelated",
         nullptr},
        {"MARK",
         "x[",
         {"exclude", "missing terminating ]", "nothing is excluded"},
         "MARK x[",
         "other"},
        {"a(b", "c)", {"include", "exclude"}, "anything", nullptr},
        {"MARK", "noise", {}, "MARK", "MARK noise"},
    };
    for (const Case& c : cases) {
        CLineFilter filter;
        filter.SetLists(c.include, c.exclude);
        if (c.told.empty()) {
            EXPECT_EQ(filter.Problem(), "") << c.include;
        }
        for (const char* part : c.told)
            EXPECT_NE(filter.Problem().find(part), std::string::npos)
                << c.include << " / " << c.exclude << ": " << filter.Problem();
        EXPECT_FALSE(filter.IsFiltered(c.kept)) << c.include << " / " << c.exclude;
        if (c.dropped) {
            EXPECT_TRUE(filter.IsFiltered(c.dropped)) << c.include << " / " << c.exclude;
        }
    }
    // Corrected lists work again and the problem is gone.
    CLineFilter filter;
    filter.SetLists("a(b", "");
    filter.SetLists("MARK", "");
    EXPECT_EQ(filter.Problem(), "");
    EXPECT_TRUE(filter.IsFiltered("other"));
}

TEST(RegexMatcherTest, AnInvalidPatternIsCompiledOncePerChange) {
    CRegexMatcher matcher;
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(matcher.Match("a(b", "a(b " + std::to_string(i)));
    EXPECT_EQ(matcher.CompileCount(), 1u);
    // Valid patterns in between do not push it out of the cache, and its answer stays.
    EXPECT_TRUE(matcher.Match(".*", "x"));
    EXPECT_FALSE(matcher.Match("a(b", "a(b"));
    EXPECT_EQ(matcher.CompileCount(), 2u);
    // A changed pattern is compiled again.
    EXPECT_TRUE(matcher.Match("a\\(b", "a(b"));
    EXPECT_EQ(matcher.CompileCount(), 3u);
}

TEST(RegexMatcherTest, CheckGivesTheReasonAndWhereTheEngineStopped) {
    struct Case {
        const char* pattern;
        bool valid;
        std::size_t offset;
    };
    const std::vector<Case> cases = {
        {"ERROR|WARN", true, 0}, {"", true, 0},        {"a(b", false, 3},
        {"[MZ", false, 3},       {"x{2,1}", false, 5}, {"*a", false, 0},
    };
    for (const auto& c : cases) {
        PatternError error;
        EXPECT_EQ(CRegexMatcher::Check(c.pattern, &error), c.valid) << c.pattern;
        if (c.valid) continue;
        EXPECT_FALSE(error.message.empty()) << c.pattern;
        EXPECT_EQ(error.offset, c.offset) << c.pattern << ": " << error.message;
    }
}

}  // namespace
