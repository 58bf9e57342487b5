#pragma once
// The search behind the capture windows' find bar and highlight rules: a plain text or a
// Perl-style pattern (PCRE2, 8-bit) over UTF-8 byte strings, with or without regard to letter
// case. Subjects need not be valid UTF-8: an invalid sequence never matches a character and
// never makes a search fail. An empty text finds nothing.
//
// These searches run on the UI thread, row after row, at every edit of the find field and every
// repaint, so a pattern gets far less room than in the line filter (CRegexMatcher::kMatchLimit).
// The engine's step limit holds for each start position, and a row has as many of those as
// bytes: on a long row a pattern that backtracks at every position below the limit could still
// take seconds. A pattern is therefore tried on a row's start positions in stretches, and the
// search gives up once the stretches after the first have taken longer than its budget
// (kRowBudget, or what SetBudget set). A search that gives up is told apart from one that
// finds nothing.
//
// Not thread-safe: one thread uses one object (it keeps the engine's match data).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "monitor/regex/regex_matcher.h"

struct SearchSpec {
    std::string text;
    bool matchCase = false;
    bool pattern = false;  // text is a pattern; otherwise a literal text

    bool operator==(const SearchSpec&) const = default;
};

// A match as byte offsets into the subject: [begin, end).
struct TextMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class CTextSearch {
public:
    // Bounds on one search from one start position (the depth can never exceed the count of
    // steps, so kDepthLimit only keeps the interpreter's memory in step).
    static constexpr std::uint32_t kMatchLimit = 10000;
    static constexpr std::uint32_t kDepthLimit = kMatchLimit;
    // Start positions tried in one call of the engine: at most some milliseconds of work.
    static constexpr std::size_t kStretch = 256;
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRowBudget{5};

    CTextSearch();
    ~CTextSearch();
    CTextSearch(const CTextSearch&) = delete;
    CTextSearch& operator=(const CTextSearch&) = delete;

    // Prepares spec. False when it is an invalid pattern: Error() then holds the engine's
    // message and where it stopped, and nothing matches.
    bool Set(const SearchSpec& spec);
    const SearchSpec& Spec() const { return m_spec; }
    bool Valid() const { return m_valid; }
    // True when this search finds nothing because there is nothing to look for.
    bool Empty() const { return m_spec.text.empty(); }
    const PatternError& Error() const { return m_error; }

    // The time one search of a pattern may take before it gives up.
    void SetBudget(Clock::duration budget) { m_budget = budget; }

    // The first match that starts at or after byte from. A pattern that can match the empty
    // string reports empty matches too. limit: the search gave up (it reached kMatchLimit or
    // kDepthLimit, or the engine failed otherwise); whether the text matches is not known.
    MatchResult Search(std::string_view text, std::size_t from, TextMatch& match) const;
    MatchResult Test(std::string_view text) const {
        TextMatch m;
        return Search(text, 0, m);
    }
    // As above, a search that gives up counting as no match.
    bool Find(std::string_view text, std::size_t from, TextMatch& match) const {
        return Search(text, from, match) == MatchResult::match;
    }
    bool Contains(std::string_view text) const { return Test(text) == MatchResult::match; }

private:
    struct Engine;
    SearchSpec m_spec;
    bool m_valid = true;
    PatternError m_error;
    std::unique_ptr<Engine> m_engine;  // null for an empty or case-sensitive plain text
    bool m_stretches = false;          // a pattern tried in stretches of start positions
    Clock::duration m_budget = kRowBudget;
};
