/*
 * Implements CTextSearch with PCRE2. Set compiles the spec into an Engine, or builds none for an
 * empty text or a case-sensitive literal, which Search finds with string_view::find. For a pattern
 * without \G, Search calls the engine on stretches of start positions, each capped by an offset
 * limit, and checks the clock between calls. A failed Set leaves m_valid false, so every Search
 * reports noMatch until the next Set.
 */
#include "monitor/regex/text_search.h"

#include <algorithm>

// pcre2.h needs the code unit width defined before it is included, to select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

struct CTextSearch::Engine {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;

    // Any of the three may be null when its creation failed, so each is checked before it is
    // freed.
    ~Engine() {
        if (context) pcre2_match_context_free(context);
        if (data) pcre2_match_data_free(data);
        if (code) pcre2_code_free(code);
    }
};

CTextSearch::CTextSearch() = default;

CTextSearch::~CTextSearch() = default;

bool CTextSearch::Set(const SearchSpec& spec) {
    m_spec = spec;
    m_valid = true;
    m_error = PatternError{};
    m_engine.reset();
    // Returns true with no engine: an empty text matches nothing, and a case-sensitive literal is
    // found without PCRE2.
    if (spec.text.empty() || (!spec.pattern && spec.matchCase)) return true;

    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    // \G asserts the start of each call, so a pattern with it is searched in one call.
    m_stretches = spec.pattern && spec.text.find("\\G") == std::string::npos;
    // The engine honours pcre2_set_offset_limit only when the pattern was compiled with this
    // option.
    if (m_stretches) options |= PCRE2_USE_OFFSET_LIMIT;
    if (!spec.pattern) options |= PCRE2_LITERAL;
    if (!spec.matchCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto engine = std::make_unique<Engine>();
    engine->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(spec.text.data()), spec.text.size(),
                                 options, &error, &offset, nullptr);
    if (!engine->code) {
        PCRE2_UCHAR buf[256];
        // A non-positive length means no message could be copied, so a generic one is used
        // instead.
        const int n = pcre2_get_error_message(error, buf, sizeof buf);
        m_error.message =
            n > 0 ? std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n))
                  : std::string("invalid pattern");
        m_error.offset = offset;
        m_valid = false;
        return false;
    }
    (void)pcre2_jit_compile(engine->code, PCRE2_JIT_COMPLETE);  // the interpreter otherwise
    engine->data = pcre2_match_data_create_from_pattern(engine->code, nullptr);
    engine->context = pcre2_match_context_create(nullptr);
    // Without a context no limits are set, and Search then matches in a single call instead of
    // stretches.
    if (engine->context) {
        pcre2_set_match_limit(engine->context, kMatchLimit);
        pcre2_set_depth_limit(engine->context, kDepthLimit);
    }
    m_engine = std::move(engine);
    return true;
}

MatchResult CTextSearch::Search(std::string_view text, std::size_t from, TextMatch& match) const {
    // A start past the end finds nothing, but a start equal to the size still lets a pattern match
    // the empty string there.
    if (!m_valid || m_spec.text.empty() || from > text.size()) return MatchResult::noMatch;
    if (!m_engine) {
        const std::size_t at = text.find(m_spec.text, from);
        if (at == std::string_view::npos) return MatchResult::noMatch;
        match = {at, at + m_spec.text.size()};
        return MatchResult::match;
    }
    if (!m_engine->data) return MatchResult::limit;  // out of memory: nothing was searched
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    int rc = 0;
    if (!m_stretches || !m_engine->context) {
        rc = pcre2_match(m_engine->code, subject, text.size(), from, 0, m_engine->data,
                         m_engine->context);
    } else {
        // Most rows take one stretch: the clock is read only from the second on.
        Clock::time_point giveUp{};
        for (std::size_t at = from;;) {
            // Start positions at up to kStretch bytes on, to the end of the character there (a
            // position inside a UTF-8 sequence is never a start).
            std::size_t next = std::min(at + kStretch, text.size()) + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            pcre2_set_offset_limit(m_engine->context, next - 1);
            rc = pcre2_match(m_engine->code, subject, text.size(), at, 0, m_engine->data,
                             m_engine->context);
            if (rc != PCRE2_ERROR_NOMATCH || next > text.size()) break;
            const Clock::time_point now = Clock::now();
            // The clock is first read after the first stretch, so only the later stretches count
            // against m_budget.
            if (at == from)
                giveUp = now + m_budget;
            else if (now >= giveUp)
                return MatchResult::limit;
            at = next;
        }
    }
    if (rc == PCRE2_ERROR_NOMATCH) return MatchResult::noMatch;
    if (rc < 0) return MatchResult::limit;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m_engine->data);
    match = {ov[0], ov[1] < ov[0] ? ov[0] : ov[1]};  // \K can put the end before the start
    return MatchResult::match;
}
