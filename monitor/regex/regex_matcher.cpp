/*
 * Wraps 8-bit PCRE2 behind two matchers: CRegexMatcher looks each pattern up in a four-slot
 * least-recently-used cache of compiled code, and CPatternList compiles a fixed list once and
 * tries a text against every entry in order. Both try JIT compilation and fall back to the
 * interpreter when it is refused. Each matcher owns a MatchSetup: a match context with the
 * engine's match and depth limits and its own JIT stack. Any engine error counts as no match,
 * except that CPatternList reports it as limit when no entry matched. CAceInitHolder ties ACE's
 * init and fini to its own lifetime.
 */
#include "monitor/regex/regex_matcher.h"

// Must come before pcre2.h so that the unsuffixed names (pcre2_compile, pcre2_match) map to the
// 8-bit code-unit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <ace/Init_ACE.h>
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <vector>

CAceInitHolder::CAceInitHolder() {
    ACE::init();
}

CAceInitHolder::~CAceInitHolder() {
    // An exception from fini is swallowed because a destructor that lets one escape terminates the
    // program.
    try {
        ACE::fini();
    } catch (...) {
    }
}

namespace {

// One compiled pattern with its match data, JIT-compiled when the JIT is available.
struct Compiled {
    std::string pattern;
    bool used = false;  // the slot holds a pattern (code null: the pattern is invalid)
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    // The Impl clock value at the slot's last use; Find evicts the used slot with the smallest
    // value.
    std::uint64_t lastUse = 0;

    void Reset() {
        if (data) pcre2_match_data_free(data);
        if (code) pcre2_code_free(code);
        data = nullptr;
        code = nullptr;
        used = false;
        pattern.clear();
    }
};

// Null when the pattern is invalid (the reason in error when given).
pcre2_code* CompilePattern(std::string_view pattern, PatternError* failure = nullptr) {
    // On failure, offset receives the position in the pattern where compilation stopped.
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     0, &error, &offset, nullptr);
    if (code) {
        (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreter when refused
    } else if (failure) {
        PCRE2_UCHAR buf[256];
        // A negative result (an unknown code, or a message cut to fit the 256-unit buffer) gives
        // the generic text instead.
        const int n = pcre2_get_error_message(error, buf, sizeof buf);
        failure->message =
            n > 0 ? std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n))
                  : "invalid pattern";
        failure->offset = offset;
    }
    return code;
}

pcre2_match_context* NewContext() {
    pcre2_match_context* ctx = pcre2_match_context_create(nullptr);
    if (ctx) {
        pcre2_set_match_limit(ctx, CRegexMatcher::kMatchLimit);
        pcre2_set_depth_limit(ctx, CRegexMatcher::kDepthLimit);
    }
    return ctx;
}

// Any error (match, depth or heap limit, JIT stack) counts as no match.
bool Search(pcre2_code* code, pcre2_match_data* data, pcre2_match_context* ctx,
            std::string_view text) {
    int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, ctx);
    // Zero means a match whose match data was too small for all groups; only negative codes are
    // failures.
    return rc >= 0;
}

// A match context with the engine's limits and a JIT stack of its own, for one matcher.
struct MatchSetup {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;

    MatchSetup() {
        context = NewContext();
        // The JIT stack starts at 32 KiB and may grow to 1 MiB. It is assigned only when both
        // objects exist; otherwise PCRE2's default JIT stack is used.
        jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (context && jitStack) pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
    ~MatchSetup() {
        if (jitStack) pcre2_jit_stack_free(jitStack);
        if (context) pcre2_match_context_free(context);
    }
    MatchSetup(const MatchSetup&) = delete;
    MatchSetup& operator=(const MatchSetup&) = delete;
};

}  // namespace

struct CRegexMatcher::Impl {
    static constexpr std::size_t kSlots = 4;
    std::array<Compiled, kSlots> slots;
    std::uint64_t clock = 0;
    std::uint64_t compilations = 0;
    MatchSetup match;

    ~Impl() {
        for (auto& s : slots) s.Reset();
    }

    // The slot holding pattern, compiling it into the least recently used slot when absent.
    // An invalid pattern gets a slot too (with no code), so it is not compiled again.
    Compiled* Find(std::string_view pattern) {
        // clock rises on every lookup, hit or miss, so lastUse orders the slots by recency.
        ++clock;
        Compiled* oldest = &slots[0];
        for (auto& s : slots) {
            if (s.used && s.pattern == pattern) {
                s.lastUse = clock;
                return &s;
            }
            // An unused slot is preferred as the victim, and once one is chosen no used slot
            // replaces it. Example: lastUse 5, 2, 7, 3 in four used slots selects the second slot.
            if (!s.used) {
                if (oldest->used) oldest = &s;
            } else if (oldest->used && s.lastUse < oldest->lastUse) {
                oldest = &s;
            }
        }
        // Counted before compiling, so invalid patterns and out-of-memory attempts count too.
        ++compilations;
        pcre2_code* code = CompilePattern(pattern);
        pcre2_match_data* data =
            code ? pcre2_match_data_create_from_pattern(code, nullptr) : nullptr;
        if (code && !data) {  // out of memory: try again next time
            pcre2_code_free(code);
            return nullptr;
        }
        // The evicted pattern is freed only after the new one compiled, so a failed attempt leaves
        // the cache as it was.
        oldest->Reset();
        oldest->pattern.assign(pattern);
        oldest->used = true;
        oldest->code = code;
        oldest->data = data;
        oldest->lastUse = clock;
        return oldest;
    }
};

CRegexMatcher::CRegexMatcher() : m_impl(std::make_unique<Impl>()) {}

CRegexMatcher::~CRegexMatcher() = default;

bool CRegexMatcher::Match(std::string_view pattern, std::string_view text) {
    try {
        Compiled* c = m_impl->Find(pattern);
        // Null (no memory) and a cached invalid pattern both answer false.
        if (!c || !c->code) return false;
        return Search(c->code, c->data, m_impl->match.context, text);
    } catch (...) {
        return false;
    }
}

// Builds and frees everything on each call: no cache slot is used and CompileCount does not
// change. Missing match data gives false.
bool CRegexMatcher::MatchUncached(std::string_view pattern, std::string_view text) {
    pcre2_code* code = CompilePattern(pattern);
    if (!code) return false;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* ctx = NewContext();
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (ctx && stack) pcre2_jit_stack_assign(ctx, nullptr, stack);
    bool found = data && Search(code, data, ctx, text);
    if (stack) pcre2_jit_stack_free(stack);
    if (ctx) pcre2_match_context_free(ctx);
    if (data) pcre2_match_data_free(data);
    pcre2_code_free(code);
    return found;
}

// Compiles only to validate the pattern and fill error, then frees the code.
bool CRegexMatcher::Check(std::string_view pattern, PatternError* error) {
    pcre2_code* code = CompilePattern(pattern, error);
    if (!code) return false;
    pcre2_code_free(code);
    return true;
}

std::uint64_t CRegexMatcher::CompileCount() const {
    return m_impl->compilations;
}

struct CPatternList::Impl {
    struct Entry {
        pcre2_code* code = nullptr;
        pcre2_match_data* data = nullptr;
    };
    std::vector<Entry> entries;
    bool matchesAll = false;  // an entry that matches every text (empty, or only ".*")
    MatchSetup match;

    ~Impl() { Clear(); }
    void Clear() {
        for (Entry& e : entries) {
            if (e.data) pcre2_match_data_free(e.data);
            if (e.code) pcre2_code_free(e.code);
        }
        entries.clear();
        matchesAll = false;
    }
};

CPatternList::CPatternList() : m_impl(std::make_unique<Impl>()) {}

CPatternList::~CPatternList() = default;

void CPatternList::Clear() {
    m_impl->Clear();
}

bool CPatternList::Empty() const {
    return m_impl->entries.empty();
}

bool CPatternList::Set(const std::vector<std::string>& patterns, PatternError* error,
                       std::size_t* which) {
    // Set starts from an empty list, and a failure empties it again, so the list is either fully
    // replaced or left empty.
    Clear();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        Impl::Entry e;
        PatternError failure;
        e.code = CompilePattern(patterns[i], &failure);
        if (e.code) e.data = pcre2_match_data_create_from_pattern(e.code, nullptr);
        if (!e.code || !e.data) {
            if (e.code) {
                pcre2_code_free(e.code);
                failure.message = "out of memory";
            }
            // All or nothing: patterns {"a", "(", "b"} fail at i = 1, which becomes 1 and the list
            // stays empty.
            Clear();
            if (error) *error = failure;
            if (which) *which = i;
            return false;
        }
        m_impl->entries.push_back(e);
        // Such an entry matches at the start of any text ("*" in a list): no need to search.
        std::string_view rest = patterns[i];
        while (rest.substr(0, 2) == ".*") rest.remove_prefix(2);
        if (rest.empty()) m_impl->matchesAll = true;
    }
    return true;
}

MatchResult CPatternList::Match(std::string_view text) {
    // A list holding a match-everything entry answers without any search.
    if (m_impl->matchesAll) return MatchResult::match;
    bool limited = false;
    for (const Impl::Entry& e : m_impl->entries) {
        const int rc = pcre2_match(e.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   0, 0, e.data, m_impl->match.context);
        if (rc >= 0) return MatchResult::match;
        // A limit error is recorded but the later entries are still tried, so a later match still
        // wins. Limit is returned only when nothing matched.
        if (rc != PCRE2_ERROR_NOMATCH) limited = true;
    }
    return limited ? MatchResult::limit : MatchResult::noMatch;
}
