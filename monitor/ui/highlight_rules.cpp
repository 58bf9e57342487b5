#include "monitor/ui/highlight_rules.h"

#include "monitor/regex/text_search.h"
#include "platform/profile.h"

namespace {

const QColor kRed(200, 0, 0);
const QColor kGreen(0, 128, 0);

std::string Key(const char* name, std::size_t n) {
    return name + std::to_string(n);
}

std::string ColorText(const QColor& c) {
    return c.isValid() ? c.name().toStdString() : std::string();
}

QColor ColorOf(const std::string& text) {
    return text.empty() ? QColor() : QColor::fromString(QString::fromStdString(text));
}

}  // namespace

CHighlightRules::CHighlightRules() {
    SetRules(Defaults());
}

CHighlightRules::~CHighlightRules() = default;

CHighlightRules& CHighlightRules::Shared() {
    static CHighlightRules rules;
    return rules;
}

std::vector<HighlightRule> CHighlightRules::Defaults() {
    return {{"失败", false, kRed, QColor()},
            {"异常", false, kRed, QColor()},
            {"error", false, kRed, QColor()},
            {"成功", false, kGreen, QColor()}};
}

void CHighlightRules::SetRules(std::vector<HighlightRule> rules) {
    m_rules = std::move(rules);
    m_searches.clear();
    m_gaveUp.assign(m_rules.size(), 0);
    for (const HighlightRule& r : m_rules) {
        auto search = std::make_unique<CTextSearch>();
        search->Set(SearchSpec{r.text, r.pattern, r.pattern});
        m_searches.push_back(std::move(search));
    }
    emit changed();
}

void CHighlightRules::Load(const std::string& file) {
    using platform::GetProfileString;
    const long long count = platform::GetProfileInt(file, kSection, "Count", -1);
    if (count < 0) {
        SetRules(Defaults());
        return;
    }
    std::vector<HighlightRule> rules;
    for (std::size_t n = 1; n <= static_cast<std::size_t>(count) && n <= 1000; ++n) {
        HighlightRule r;
        r.text = GetProfileString(file, kSection, Key("Rule", n), "");
        if (r.text.empty()) continue;
        r.pattern = GetProfileString(file, kSection, Key("Kind", n), "text") == "pattern";
        r.color = ColorOf(GetProfileString(file, kSection, Key("Color", n), ""));
        r.background = ColorOf(GetProfileString(file, kSection, Key("Back", n), ""));
        rules.push_back(std::move(r));
    }
    SetRules(std::move(rules));
}

bool CHighlightRules::Save(const std::string& file) const {
    using platform::WriteProfileString;
    bool ok = WriteProfileString(file, kSection, "Count", std::to_string(m_rules.size()));
    for (std::size_t i = 0; ok && i < m_rules.size(); ++i) {
        const HighlightRule& r = m_rules[i];
        const std::size_t n = i + 1;
        // Quoted, so that blanks at either end of the text are kept.
        ok = WriteProfileString(file, kSection, Key("Rule", n), '"' + r.text + '"') &&
             WriteProfileString(file, kSection, Key("Kind", n), r.pattern ? "pattern" : "text") &&
             WriteProfileString(file, kSection, Key("Color", n), ColorText(r.color)) &&
             WriteProfileString(file, kSection, Key("Back", n), ColorText(r.background));
    }
    return ok;
}

RowLook CHighlightRules::LookOf(std::string_view text) const {
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const MatchResult found = m_searches[i]->Test(text);
        if (found == MatchResult::match) return RowLook{m_rules[i].color, m_rules[i].background};
        if (found == MatchResult::limit) m_gaveUp[i] = 1;
    }
    return RowLook{};
}

std::vector<std::size_t> CHighlightRules::CostlyRules() const {
    std::vector<std::size_t> costly;
    for (std::size_t i = 0; i < m_gaveUp.size(); ++i) {
        if (m_gaveUp[i]) costly.push_back(i);
    }
    return costly;
}
