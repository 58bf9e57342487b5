/*
 * Turns the typed include and exclude lists into regex patterns, compiles them entry by entry
 * where possible and decides per line whether to drop it. BuildFilterPatterns converts the lists,
 * compiles them and records any rejection in m_problem; IsFiltered then consults the two compiled
 * lists.
 */
#include "monitor/line_filter.h"

#include <cstring>
#include <vector>

namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string ReplaceAll(const std::string& s, char from, const char* to) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string CLineFilter::ConvertList(std::string list) {
    std::size_t b = 0;
    while (b < list.size() && IsWhite(list[b])) ++b;
    while (b < list.size() && list[b] == ';') ++b;
    list.erase(0, b);
    std::size_t e = list.size();
    while (e > 0 && IsWhite(list[e - 1])) --e;
    while (e > 0 && list[e - 1] == ';') --e;
    list.erase(e);
    // An empty entry (";;") would match every line: it is left out.
    std::string entries;
    entries.reserve(list.size());
    // Keeps one ';' of each run, so "a;;b" becomes "a;b"; the ends were already trimmed.
    for (char c : list)
        if (c != ';' || entries.empty() || entries.back() != ';') entries += c;
    // Example: "foo*;bar" becomes "foo.*|bar"; other regex characters pass unchanged.
    return ReplaceAll(ReplaceAll(entries, ';', "|"), '*', ".*");
}

std::size_t CLineFilter::ListOffset(const std::string& list, std::size_t patternOffset) {
    std::size_t b = 0;
    while (b < list.size() && IsWhite(list[b])) ++b;
    while (b < list.size() && list[b] == ';') ++b;
    std::size_t e = list.size();
    while (e > b && IsWhite(list[e - 1])) --e;
    while (e > b && list[e - 1] == ';') --e;
    std::size_t p = 0;
    for (std::size_t i = b; i < e; ++i) {
        // list[i - 1] is read only past b, since trimming left no ';' at b.
        if (list[i] == ';' && list[i - 1] == ';') continue;  // an empty entry, left out
        if (p >= patternOffset) return i;
        // Example: for "a*;b" and offset 3, p is 1 after "a" and 3 after "*", so 2 is returned,
        // the ';' that became '|' at pattern offset 3.
        p += list[i] == '*' ? 2 : 1;  // "*" became ".*"
    }
    return e;
}

void CLineFilter::SetLists(const std::string& include, const std::string& exclude) {
    m_strInclude = include;
    m_strExclude = exclude;
    BuildFilterPatterns();
}

std::string CLineFilter::Compile(const std::string& pattern, CPatternList& list) {
    PatternError error;
    if (!CRegexMatcher::Check(pattern, &error)) {
        list.Clear();
        return error.message + " at offset " + std::to_string(error.offset) + " of \"" + pattern +
               "\"";
    }
    // Entry by entry where every entry compiles alone; otherwise the whole as one pattern.
    std::vector<std::string> entries;
    std::size_t from = 0;
    // Example: "(a;b)" became "(a|b)" and splits into "(a" and "b)"; these do not compile alone,
    // so Set fails and the whole pattern is used.
    for (std::size_t bar; (bar = pattern.find('|', from)) != std::string::npos; from = bar + 1)
        entries.push_back(pattern.substr(from, bar - from));
    entries.push_back(pattern.substr(from));
    if (!list.Set(entries)) list.Set({pattern});
    return {};
}

void CLineFilter::BuildFilterPatterns() {
    m_strInclude = ConvertList(m_strInclude);
    m_strExclude = ConvertList(m_strExclude);
    m_includePattern = m_strInclude;
    m_excludePattern = m_strExclude;
    m_problem.clear();
    m_limitKept = 0;
    const std::string includeError = Compile(m_includePattern, m_include);
    m_includeOff = !includeError.empty();
    if (m_includeOff)
        m_problem = "include filter rejected (" + includeError + "): it is off, every line is kept";
    // An empty exclude list is not compiled; a cleared list makes IsFiltered skip the exclude
    // step.
    if (m_excludePattern.empty()) {
        m_exclude.Clear();
    } else if (const std::string excludeError = Compile(m_excludePattern, m_exclude);
               !excludeError.empty()) {
        if (!m_problem.empty()) m_problem += "; ";
        m_problem += "exclude filter rejected (" + excludeError + "): nothing is excluded";
    }
}

bool CLineFilter::IsFiltered(const char* text) {
    return IsFiltered(std::string_view(text ? text : "", text ? std::strlen(text) : 0));
}

bool CLineFilter::IsFiltered(std::string_view t) {
    bool limited = false;
    if (!m_includeOff) {
        const MatchResult in = m_include.Match(t);
        if (in == MatchResult::noMatch) return true;
        // A search that reached the limits neither keeps nor drops the line by itself.
        limited = in == MatchResult::limit;
    }
    if (!m_exclude.Empty()) {
        const MatchResult ex = m_exclude.Match(t);
        // An exclude match drops the line even after a limited include search, and that line is
        // not counted.
        if (ex == MatchResult::match) return true;
        limited = limited || ex == MatchResult::limit;
    }
    if (limited) ++m_limitKept;
    return false;
}
