#pragma once
// CFindBar: the find bar below one capture window's list. Typing looks at once: every match
// is marked in its row and the first match at or after the selected row is selected.
// Enter or F3 selects the next match, Shift+Enter or Shift+F3 the previous one; past an end
// the step comes round and the bar says so. The bar shows "第 i/n 条", or for an invalid
// pattern a red field and the engine's message; rows on which the pattern was too costly to
// search (CTextSearch::kMatchLimit) are counted apart, as "k 条未能搜索". Esc closes it. Rows keep
// arriving meanwhile: the count follows them, and while a match is selected new rows do not scroll
// the list.
//
// The bar is also the list's row decorator: the highlight rules colour the rows whether the
// bar is open or not. UI thread only; the list must outlive the bar (both belong to one
// child window).

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "monitor/ui/row_finder.h"
#include "monitor/ui/row_look.h"

class CLogList;
class QLabel;
class QLineEdit;
class QShortcut;
class QToolButton;

class CFindBar : public QWidget, public IRowDecorator {
    Q_OBJECT
public:
    // Hidden until Open. parent: the widget that holds the list and the bar (F3, Shift+F3
    // and Esc work anywhere in it).
    CFindBar(CLogList* list, QWidget* parent);
    ~CFindBar() override;

    // Shows the bar and puts the cursor in its field, its text selected.
    void Open();
    // Hides the bar; the marks go and the list has the focus again.
    void Close();
    bool IsOpen() const { return !isHidden(); }

    void FindNext();
    void FindPrevious();

    // Sets the field and both toggles as a user would.
    void SetSpec(const SearchSpec& spec);
    SearchSpec Spec() const;

    // What the bar says: the match count and position, the rows not searched, a wrap note, or
    // why the pattern is invalid.
    QString StatusText() const;
    bool PatternInvalid() const { return !m_finder.Search().Valid(); }
    QLineEdit* Field() const { return m_field; }
    const CRowFinder& Finder() const { return m_finder; }

    RowLook Look(std::string_view text) const override;
    void Marks(std::string_view text, std::vector<TextMatch>& out) const override;

private:
    void OnSpecEdited();
    void OnRowsRefreshed();
    void Go(const CRowFinder::Step& step, const char* wrapNote);
    void ShowStatus();
    bool HoldsMatch() const;

    QPointer<CLogList> m_list;  // the window may take the list down before the bar
    CRowFinder m_finder;
    QLineEdit* m_field;
    QToolButton* m_case;
    QToolButton* m_pattern;
    QLabel* m_status;
    QShortcut* m_escape;
    QString m_note;  // the wrap note of the last step
    bool m_settingSpec = false;
};
