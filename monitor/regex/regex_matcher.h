#pragma once
// The matcher behind the line filter: Perl-style patterns over byte strings (PCRE2, 8-bit),
// case-sensitive, unanchored search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A base with nothing but a virtual destructor.
class CAceInitBase {
public:
    virtual ~CAceInitBase() = default;
};

// Keeps the ACE library initialised for its own lifetime: ACE::init in the constructor,
// ACE::fini in the destructor (which never throws). Holds no data.
class CAceInitHolder : public CAceInitBase {
public:
    CAceInitHolder();
    ~CAceInitHolder() override;
    CAceInitHolder(const CAceInitHolder&) = delete;
    CAceInitHolder& operator=(const CAceInitHolder&) = delete;
};

// Why a pattern does not compile: the engine's message and the offset in the pattern (bytes)
// where it stopped.
struct PatternError {
    std::string message;
    std::size_t offset = 0;
};

// Not thread-safe: one thread uses one matcher (the thread that routes lines).
// Compiled patterns are kept for the few most recently used pattern texts, so a pattern is
// compiled (and JIT-compiled) only when it changes; an invalid pattern is remembered as
// invalid the same way. Results are the same as compiling anew.
class CRegexMatcher : public CAceInitHolder {
public:
    // Bounds on one search; a search that reaches one of them counts as no match.
    static constexpr std::uint32_t kMatchLimit = 1000000;
    static constexpr std::uint32_t kDepthLimit = 10000;

    CRegexMatcher();
    ~CRegexMatcher() override;

    // True when pattern matches somewhere in text. An invalid pattern, or a search that
    // exceeds the limits, gives false.
    virtual bool Match(std::string_view pattern, std::string_view text);

    // Compiles anew for this one call and keeps nothing (for comparing and measuring).
    static bool MatchUncached(std::string_view pattern, std::string_view text);

    // Compiles pattern once to check it. False when it is invalid, with the reason in error
    // (when given).
    static bool Check(std::string_view pattern, PatternError* error);

    // Compilations this matcher has made (valid or not), ever.
    std::uint64_t CompileCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// What one search found.
enum class MatchResult {
    match,
    noMatch,
    limit,  // no pattern matched and at least one search reached the engine's limits
};

// A list of patterns compiled once and searched one by one, so that a pattern that reaches the
// engine's limits on a line cannot hide another that matches it. Not thread-safe: one thread
// uses one list (the thread that routes lines).
class CPatternList {
public:
    CPatternList();
    ~CPatternList();
    CPatternList(const CPatternList&) = delete;
    CPatternList& operator=(const CPatternList&) = delete;

    // Compiles every pattern. False when one is invalid: the list is then empty and error says
    // why (the offset is within that pattern) and *which (when given) names its index.
    bool Set(const std::vector<std::string>& patterns, PatternError* error = nullptr,
             std::size_t* which = nullptr);
    void Clear();
    bool Empty() const;

    // match as soon as one pattern matches; limit when none matched and a search reached the
    // limits (CRegexMatcher::kMatchLimit, kDepthLimit); noMatch otherwise (also when empty).
    MatchResult Match(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
