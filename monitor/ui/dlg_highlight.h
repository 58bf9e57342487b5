#pragma once
// CDlgHighlight "高亮规则": edits an ordered list of colour rules: per row the text or
// pattern, whether it is a pattern, the text colour and the background. Rules can be added,
// removed and moved up or down; the first rule that applies to a line wins. OK is refused
// while a pattern does not compile (the row is selected and the engine's message shown).
// Rules whose pattern was too costly for some rows are named when the dialog opens.
// Colours are chosen in a colour dialog opened without a loop of its own. UI thread only.

#include <QDialog>

#include <vector>

#include "monitor/ui/highlight_rules.h"

class QLabel;
class QTableWidget;

class CDlgHighlight : public QDialog {
    Q_OBJECT
public:
    // costly: indexes of rules whose pattern was too costly for some rows
    // (CHighlightRules::CostlyRules).
    explicit CDlgHighlight(const std::vector<HighlightRule>& rules,
                           const std::vector<std::size_t>& costly = {}, QWidget* parent = nullptr);

    // The rules as edited (rows with an empty text left out).
    std::vector<HighlightRule> Rules() const;
    QTableWidget* Table() const { return m_table; }
    QString Problem() const;

    void accept() override;

private:
    void AddRow(const HighlightRule& rule);
    void MoveCurrent(int delta);
    void PickColor(int column);
    void SetColor(int row, int column, const QColor& color);

    QTableWidget* m_table;
    QLabel* m_problem;
};
