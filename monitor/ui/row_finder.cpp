/*
 * Keeps the sorted row numbers of one list whose text matches the current search, and steps among
 * them. SetSpec resets the results and calls Update. Update goes on from the first row it has not
 * yet examined, under a time limit, and starts over when the rows' generation changes or the rows
 * shrink. Next, Previous and AtOrAfter find their step by binary search over the sorted matches.
 */
#include "monitor/ui/row_finder.h"

#include <algorithm>

CRowFinder::CRowFinder(const CLogRows& rows) : m_rows(rows), m_generation(rows.Generation()) {}

bool CRowFinder::SetSpec(const SearchSpec& spec) {
    const bool valid = m_search.Set(spec);
    m_matches.clear();
    m_gaveUp = 0;
    m_examined = 0;
    Update();
    return valid;
}

void CRowFinder::Update() {
    // A new generation, or fewer rows than were already examined, means the earlier results no
    // longer fit, so examining starts again at row 0.
    if (m_generation != m_rows.Generation() || m_examined > m_rows.Count()) {
        m_generation = m_rows.Generation();
        m_matches.clear();
        m_gaveUp = 0;
        m_examined = 0;
    }
    const std::size_t count = m_rows.Count();
    // With an invalid or empty search, every row counts as examined and none matches.
    if (!m_search.Valid() || m_search.Empty()) {
        m_examined = count;
        return;
    }
    const CTextSearch::Clock::time_point deadline =
        CTextSearch::Clock::now() + (m_examined == 0 ? kFullPass : kAppended);
    for (std::size_t n = 1; m_examined < count; ++m_examined, ++n) {
        if (n % kClockRows == 0 && CTextSearch::Clock::now() >= deadline) {
            // Rows not reached in time count as given up, and they are skipped for good. A later
            // Update only examines rows appended after this pass.
            m_gaveUp += count - m_examined;  // not reached in time
            m_examined = count;
            break;
        }
        switch (m_search.Test(m_rows.Text(m_examined))) {
            case MatchResult::match:
                // Rows are examined in increasing order, so m_matches stays sorted, which the
                // binary searches need.
                m_matches.push_back(static_cast<std::uint32_t>(m_examined));
                break;
            case MatchResult::limit:
                ++m_gaveUp;
                break;
            case MatchResult::noMatch:
                break;
        }
    }
}

long CRowFinder::IndexOf(long row) const {
    if (row < 0) return -1;
    const auto it =
        std::lower_bound(m_matches.begin(), m_matches.end(), static_cast<std::uint32_t>(row));
    if (it == m_matches.end() || *it != static_cast<std::uint32_t>(row)) return -1;
    return static_cast<long>(it - m_matches.begin());
}

CRowFinder::Step CRowFinder::At(std::size_t index, bool wrapped) const {
    if (m_matches.empty()) return Step{};
    return Step{static_cast<long>(m_matches[index]), static_cast<long>(index), wrapped};
}

CRowFinder::Step CRowFinder::Next(long from) const {
    if (from < 0) return At(0, false);
    const auto it =
        std::upper_bound(m_matches.begin(), m_matches.end(), static_cast<std::uint32_t>(from));
    // For example, with matches {3, 7} and from 7, no match lies after row 7, so the step wraps to
    // row 3.
    if (it == m_matches.end()) return At(0, true);
    return At(static_cast<std::size_t>(it - m_matches.begin()), false);
}

CRowFinder::Step CRowFinder::Previous(long from) const {
    if (m_matches.empty()) return Step{};
    if (from < 0) return At(m_matches.size() - 1, false);
    const auto it =
        std::lower_bound(m_matches.begin(), m_matches.end(), static_cast<std::uint32_t>(from));
    if (it == m_matches.begin()) return At(m_matches.size() - 1, true);
    return At(static_cast<std::size_t>(it - m_matches.begin()) - 1, false);
}

CRowFinder::Step CRowFinder::AtOrAfter(long from) const {
    // For example, from 5 searches after row 4, so row 5 itself can be found.
    return Next(from <= 0 ? -1 : from - 1);
}

void CRowFinder::Marks(std::string_view text, std::vector<TextMatch>& out) const {
    out.clear();
    TextMatch m;
    for (std::size_t from = 0; out.size() < kMaxMarks && m_search.Find(text, from, m);) {
        if (m.end > m.begin) {
            out.push_back(m);
            from = m.end;
        } else {
            from = m.begin + 1;  // an empty match marks nothing; look on from the next byte
        }
    }
}
