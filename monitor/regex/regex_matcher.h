#pragma once
// The matcher behind the line filter: Perl-style patterns over byte strings (PCRE2, 8-bit),
// case-sensitive, unanchored search.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// Not thread-safe: one thread uses one matcher (the user-interface thread in the monitor).
// Compiled patterns are kept for the few most recently used pattern texts, so a pattern is
// compiled (and JIT-compiled) only when it changes; results are the same as compiling anew.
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

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
