#pragma once
// CRowFinder: the rows of one list whose text matches one search, kept in row order and
// brought up to date with the rows appended (or all cleared) since the last Update, and the
// steps between them: next and previous, wrapping at the ends. UI thread only; the rows are
// the list's and must outlive the finder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "monitor/regex/text_search.h"
#include "monitor/ui/log_rows.h"

class CRowFinder {
public:
    explicit CRowFinder(const CLogRows& rows);

    // Looks for spec from now on and examines every row anew. False for an invalid pattern
    // (Search().Error() says why); nothing matches then.
    bool SetSpec(const SearchSpec& spec);
    const CTextSearch& Search() const { return m_search; }

    // Examines the rows appended since the last call, or all rows again after a Clear. A pass
    // over all rows takes at most about kFullPass, over appended rows kAppended (the clock is
    // read every kClockRows rows): rows a costly pattern leaves unexamined by then count as
    // given up, so the window goes on.
    static constexpr std::chrono::milliseconds kFullPass{2000};
    static constexpr std::chrono::milliseconds kAppended{100};
    static constexpr std::size_t kClockRows = 16;
    void Update();

    // Rows that match, in order (as of the last SetSpec or Update).
    const std::vector<std::uint32_t>& Matches() const { return m_matches; }
    // Rows on which the search gave up (CTextSearch::kMatchLimit, its budget, or the pass's),
    // so that whether they match is not known; they are not among the matches.
    std::size_t GaveUp() const { return m_gaveUp; }
    // The position of row among the matches, or -1 when it is none of them.
    long IndexOf(long row) const;

    // A step's outcome: the row reached and its position among the matches (both -1 when
    // nothing matches), and whether the step went past an end and came round.
    struct Step {
        long row = -1;
        long index = -1;
        bool wrapped = false;
    };
    // The first match after row from (-1: before the first row); past the last, the first.
    Step Next(long from) const;
    // The last match before row from (-1: after the last row); before the first, the last.
    Step Previous(long from) const;
    // The first match at or after row from; past the last, the first.
    Step AtOrAfter(long from) const;

    // Every non-empty match in text, in order (at most kMaxMarks), for marking in the row.
    static constexpr std::size_t kMaxMarks = 256;
    void Marks(std::string_view text, std::vector<TextMatch>& out) const;

private:
    Step At(std::size_t index, bool wrapped) const;

    const CLogRows& m_rows;
    CTextSearch m_search;
    std::vector<std::uint32_t> m_matches;
    std::size_t m_gaveUp = 0;
    std::size_t m_examined = 0;
    std::uint64_t m_generation = 0;
};
