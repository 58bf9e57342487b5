#pragma once
// The include/exclude line filter: ";"-separated lists with "*" as the wildcard, turned into
// patterns by plain text substitution. Owned by value by the line router, which guards it;
// not thread-safe by itself.

#include <string>
#include <string_view>

#include "monitor/regex/regex_matcher.h"

class CLineFilter {
public:
    // The lists as the user typed them until BuildFilterPatterns converts them in place.
    std::string m_strInclude;
    std::string m_strExclude;
    CRegexMatcher m_matcher;
    std::string m_includePattern;
    std::string m_excludePattern;

    // Sets both lists and builds the patterns (the settings' Include and Exclude).
    void SetLists(const std::string& include, const std::string& exclude);

    // Converts m_strInclude and m_strExclude in place with ConvertList and copies them
    // into m_includePattern and m_excludePattern.
    void BuildFilterPatterns();

    // True when the line is to be dropped: it does not match the include pattern, or the
    // exclude pattern is not empty and matches it.
    bool IsFiltered(const char* text);
    bool IsFiltered(std::string_view text);

    // The six steps: trim leading white space, then leading ";", trailing white space, then
    // trailing ";"; every ";" becomes "|" and every "*" becomes ".*".
    static std::string ConvertList(std::string list);

    // Where in list (a byte offset) the character lies that became byte patternOffset of
    // ConvertList(list); the end of the kept part for an offset past the pattern's end.
    static std::size_t ListOffset(const std::string& list, std::size_t patternOffset);
};
