/*
 * Keeps the ordered highlight rules, each with a compiled CTextSearch of its own, and moves them
 * between memory and a profile section. The constructor, SetRules and Load all change the rules
 * through SetRules. It rebuilds the searches and the per-rule gave-up flags and emits changed.
 * LookOf tries the searches in rule order on every painted row and flags those that hit their
 * limit, for CostlyRules to report.
 */
#include "monitor/ui/highlight_rules.h"

#include <algorithm>
#include <unordered_map>

#include "monitor/regex/text_search.h"
#include "platform/profile.h"

namespace {

const QColor kRed(200, 0, 0);
const QColor kGreen(0, 128, 0);

// Builds profile keys such as Rule3 or kind3 from a name and a rule number.
std::string Key(const char* name, long long n) {
    return name + std::to_string(n);
}

// Lowers ASCII letters only; other bytes, UTF-8 included, stay as they are, so key lookup ignores
// ASCII case.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// N of a key "ruleN" (lower case, N written without leading zeros); 0 for any other key.
long long RuleNumber(std::string_view key) {
    constexpr std::string_view kRule = "rule";
    // The key must be longer than "rule", so digits is never empty and digits[0] can be read.
    if (key.size() <= kRule.size() || key.substr(0, kRule.size()) != kRule) return 0;
    const std::string_view digits = key.substr(kRule.size());
    // A leading zero rejects keys like rule07, so each number has one spelling; at most 18 digits
    // keeps n within long long. rule12 gives 12, while rule0 and rulex give 0.
    if (digits[0] == '0' || digits.size() > 18) return 0;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string ColorText(const QColor& c) {
    // An invalid colour is written as an empty value, which ColorOf reads back as invalid.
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
        // The spec's second field is matchCase: a plain text matches ignoring case, a pattern with
        // case as written.
        search->Set(SearchSpec{r.text, r.pattern, r.pattern});
        // kRowBudget caps each test, since every painted row is tried against the rules.
        search->SetBudget(kRowBudget);
        m_searches.push_back(std::move(search));
    }
    emit changed();
}

void CHighlightRules::Load(const std::string& file) {
    // The section is read once; the keys are looked up here, the first of a name counting.
    std::unordered_map<std::string, std::string> values;
    for (auto& [key, value] : platform::GetProfileSection(file, kSection))
        values.emplace(Lower(key), std::move(value));
    auto value = [&](const std::string& key, const char* def) -> std::string {
        const auto it = values.find(key);
        return it == values.end() ? std::string(def) : it->second;
    };
    // Looked up under the lowered key; a negative result, including the -1 fallback, gives the
    // defaults.
    const long long count = platform::ProfileIntOf(value("count", ""), -1);
    if (count < 0) {
        SetRules(Defaults());
        return;
    }
    // The numbers of the rules the file holds, so that a large Count costs nothing.
    std::vector<long long> numbers;
    for (const auto& [key, text] : values) {
        // Only keys naming a rule from 1 to Count are taken: with Count 100000 and rules 1, 2 and
        // 5 present, three numbers result.
        if (const long long n = RuleNumber(key); n >= 1 && n <= count) numbers.push_back(n);
    }
    // Sorting puts the rules in N order; gaps are skipped, and so are numbers whose text is empty.
    std::sort(numbers.begin(), numbers.end());
    std::vector<HighlightRule> rules;
    for (const long long n : numbers) {
        HighlightRule r;
        r.text = value(Key("rule", n), "");
        if (r.text.empty()) continue;
        // Any kind other than exactly "pattern", a missing one included, means plain text.
        r.pattern = value(Key("kind", n), "text") == "pattern";
        r.color = ColorOf(value(Key("color", n), ""));
        r.background = ColorOf(value(Key("back", n), ""));
        rules.push_back(std::move(r));
    }
    SetRules(std::move(rules));
}

bool CHighlightRules::Save(const std::string& file) const {
    std::vector<platform::ProfileKey> keys;
    keys.reserve(1 + 4 * m_rules.size());
    // Count is the number of rules written, renumbered from 1 without gaps.
    keys.push_back({kSection, "Count", std::to_string(m_rules.size())});
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        const HighlightRule& r = m_rules[i];
        const long long n = static_cast<long long>(i) + 1;
        // Quoted, so that blanks at either end of the text are kept.
        keys.push_back({kSection, Key("Rule", n), '"' + r.text + '"'});
        keys.push_back({kSection, Key("Kind", n), r.pattern ? "pattern" : "text"});
        keys.push_back({kSection, Key("Color", n), ColorText(r.color)});
        keys.push_back({kSection, Key("Back", n), ColorText(r.background)});
    }
    // True only when the profile writer returns 0.
    return platform::WriteProfileStrings(file, keys) == 0;
}

RowLook CHighlightRules::LookOf(std::string_view text) const {
    for (std::size_t i = 0; i < m_rules.size(); ++i) {
        // Rules are tried in order and the first match decides; a rule that hit its limit is
        // flagged and the next rule is tried.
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
