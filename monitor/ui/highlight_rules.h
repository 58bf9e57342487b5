#pragma once
// CHighlightRules: the ordered colour rules of the capture windows. A row whose text holds a
// rule's text (letter case ignored) or matches its pattern takes that rule's colours; the
// first rule that applies wins. The rules live in Sirelo.ini in the section "Highlight"
// (keys Count, then RuleN, KindN, ColorN, BackN for N = 1 .. Count), which a monitor without
// rules never reads and rewrites untouched; a file without the section gives the defaults.
// There is no fixed limit on the number of rules: the file is read once and written once,
// with every rule it holds.
// A pattern too costly for a row (CTextSearch::kMatchLimit, or longer than kRowBudget: every
// painted row is tried) does not colour it; the rules remember which patterns were, for the
// rules dialog to say. UI thread only.

#include <QColor>
#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/ui/row_look.h"

class CTextSearch;

struct HighlightRule {
    std::string text;
    bool pattern = false;  // text is a pattern (case as written); otherwise a plain text
    QColor color;          // invalid: the list's own
    QColor background;     // invalid: the list's own

    bool operator==(const HighlightRule&) const = default;
};

class CHighlightRules : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSection = "Highlight";
    static constexpr std::chrono::milliseconds kRowBudget{1};

    CHighlightRules();
    ~CHighlightRules() override;

    // The rules every window paints with.
    static CHighlightRules& Shared();
    // "失败", "异常" and "error" in red, "成功" in green.
    static std::vector<HighlightRule> Defaults();

    const std::vector<HighlightRule>& Rules() const { return m_rules; }
    // Takes rules (a rule with an invalid pattern never applies) and tells the windows.
    void SetRules(std::vector<HighlightRule> rules);

    // Reads the rules from file (the defaults when it has no Count) in one read; tells the
    // windows.
    void Load(const std::string& file);
    // Writes the rules to file, replacing it once. False when the file cannot be written.
    bool Save(const std::string& file) const;

    // The colours of the first rule that applies to text; none: invalid colours.
    RowLook LookOf(std::string_view text) const;
    // The indexes of the rules whose search gave up on some row since they were set.
    std::vector<std::size_t> CostlyRules() const;

signals:
    void changed();

private:
    std::vector<HighlightRule> m_rules;
    std::vector<std::unique_ptr<CTextSearch>> m_searches;  // one per rule
    mutable std::vector<char> m_gaveUp;                    // one per rule
};
