#include "monitor/line_filter.h"

#include <cstring>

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
    return ReplaceAll(ReplaceAll(list, ';', "|"), '*', ".*");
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
        if (p >= patternOffset) return i;
        p += list[i] == '*' ? 2 : 1;  // "*" became ".*"
    }
    return e;
}

void CLineFilter::SetLists(const std::string& include, const std::string& exclude) {
    m_strInclude = include;
    m_strExclude = exclude;
    BuildFilterPatterns();
}

void CLineFilter::BuildFilterPatterns() {
    m_strInclude = ConvertList(m_strInclude);
    m_strExclude = ConvertList(m_strExclude);
    m_includePattern = m_strInclude;
    m_excludePattern = m_strExclude;
}

bool CLineFilter::IsFiltered(const char* text) {
    return IsFiltered(std::string_view(text ? text : "", text ? std::strlen(text) : 0));
}

bool CLineFilter::IsFiltered(std::string_view t) {
    if (!m_matcher.Match(m_includePattern, t)) return true;
    if (m_excludePattern.empty()) return false;
    return m_matcher.Match(m_excludePattern, t);
}
