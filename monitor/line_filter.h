#pragma once
// The include/exclude line filter: ";"-separated lists with "*" as the wildcard, turned into
// patterns by plain text substitution. Owned by value by the line router, which guards it;
// not thread-safe by itself.
//
// Nothing is dropped without a reason that can be told:
//  - an include list the engine rejects turns the include filter off (every line passes) and
//    an exclude list it rejects excludes nothing; Problem() says so until the lists change;
//  - each entry of a list is searched on its own, so an entry that reaches the engine's limits
//    cannot hide another that matches; a line on which a search reached the limits and that no
//    entry decided is kept and counted (LimitKept).
// A list whose entries do not compile one by one (a group across a ";") is searched as one
// pattern.

#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/regex/regex_matcher.h"

class CLineFilter {
public:
    // Empty lists: every line is kept.
    CLineFilter() { BuildFilterPatterns(); }

    // The lists as the user typed them until BuildFilterPatterns converts them in place.
    std::string m_strInclude;
    std::string m_strExclude;
    CRegexMatcher m_matcher;  // keeps ACE initialised for the filter's owner
    std::string m_includePattern;
    std::string m_excludePattern;

    // Sets both lists and builds the patterns (the settings' Include and Exclude).
    void SetLists(const std::string& include, const std::string& exclude);

    // Converts m_strInclude and m_strExclude in place with ConvertList, copies them into
    // m_includePattern and m_excludePattern and compiles them.
    void BuildFilterPatterns();

    // True when the line is to be dropped: no include entry matches it, or an exclude entry
    // matches it.
    bool IsFiltered(const char* text);
    bool IsFiltered(std::string_view text);

    // Why the filter does not work as the lists say ("" when it does): the engine's message
    // and what the filter does instead.
    const std::string& Problem() const { return m_problem; }
    // Lines kept because a search reached the engine's limits, since the lists were set.
    std::uint64_t LimitKept() const { return m_limitKept; }

    // The six steps: trim leading white space, then leading ";", trailing white space, then
    // trailing ";"; every ";" becomes "|" and every "*" becomes ".*".
    static std::string ConvertList(std::string list);

    // Where in list (a byte offset) the character lies that became byte patternOffset of
    // ConvertList(list); the end of the kept part for an offset past the pattern's end.
    static std::size_t ListOffset(const std::string& list, std::size_t patternOffset);

private:
    // Compiles pattern (a converted list) into list; "" or the reason it was rejected.
    static std::string Compile(const std::string& pattern, CPatternList& list);

    CPatternList m_include;
    CPatternList m_exclude;
    bool m_includeOff = false;  // rejected: every line passes the include step
    std::string m_problem;
    std::uint64_t m_limitKept = 0;
};
