/*
 * Implements the find bar. It owns a CRowFinder over the list's rows and rebuilds the finder's
 * spec whenever the field or a toggle changes. Each search step then moves the list's selection to
 * the match it found. Edits search forward from the selected row, while Next and Previous first
 * bring the finder up to date with appended rows and then step; Go records any wrap note before
 * the status label is rewritten. The bar also serves the list as its row decorator, colouring rows
 * through the shared highlight rules and marking matches only while open, and it stops the list
 * scrolling to new rows while the selected row matches.
 */
#include "monitor/ui/find_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

#include "monitor/ui/highlight_rules.h"
#include "monitor/ui/log_list.h"

namespace {

constexpr const char* kWrappedToTop = "已到末尾，从开头继续";
constexpr const char* kWrappedToBottom = "已到开头，从末尾继续";
constexpr const char* kInvalidStyle = "QLineEdit { background: #ffc8c8; }";

// A checkable, flat tool button; used for the case and pattern toggles whose state goes into the
// search spec.
QToolButton* Toggle(const char* text, const char* tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(tip));
    b->setCheckable(true);
    b->setAutoRaise(true);
    return b;
}

QToolButton* Button(const char* text, const char* tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(tip));
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// The constructor ends with the bar hidden, so nothing shows until Open; the finder works on the
// list's rows from the start.
CFindBar::CFindBar(CLogList* list, QWidget* parent)
    : QWidget(parent),
      m_list(list),
      m_finder(list->Rows()),
      m_field(new QLineEdit(this)),
      m_case(Toggle("Aa", "区分大小写", this)),
      m_pattern(Toggle(".*", "正则表达式", this)),
      m_status(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("查找:"), this));
    m_field->setClearButtonEnabled(true);
    m_field->setMinimumWidth(120);
    layout->addWidget(m_field, 3);
    layout->addWidget(m_case);
    layout->addWidget(m_pattern);
    QToolButton* previous = Button("▲", "上一个 (Shift+F3)", this);
    QToolButton* next = Button("▼", "下一个 (F3)", this);
    layout->addWidget(previous);
    layout->addWidget(next);
    m_status->setMinimumWidth(60);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status, 2);
    QToolButton* close = Button("✕", "关闭 (Esc)", this);
    layout->addWidget(close);

    // A change to the text or to either toggle reruns the search at once; Enter steps forward.
    connect(m_field, &QLineEdit::textChanged, this, &CFindBar::OnSpecEdited);
    connect(m_case, &QToolButton::toggled, this, &CFindBar::OnSpecEdited);
    connect(m_pattern, &QToolButton::toggled, this, &CFindBar::OnSpecEdited);
    connect(m_field, &QLineEdit::returnPressed, this, &CFindBar::FindNext);
    connect(next, &QToolButton::clicked, this, &CFindBar::FindNext);
    connect(previous, &QToolButton::clicked, this, &CFindBar::FindPrevious);
    connect(close, &QToolButton::clicked, this, &CFindBar::Close);
    // Shift+Enter is bound to the field alone, so it acts only while the field has the focus.
    auto* shiftEnter = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), m_field);
    shiftEnter->setContext(Qt::WidgetShortcut);
    connect(shiftEnter, &QShortcut::activated, this, &CFindBar::FindPrevious);
    // F3 and Shift+F3 anywhere in the window; F3 opens the bar again with its last text.
    auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), parent);
    f3->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f3, &QShortcut::activated, this, [this] {
        if (!IsOpen()) Open();
        FindNext();
    });
    auto* shiftF3 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), parent);
    shiftF3->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shiftF3, &QShortcut::activated, this, [this] {
        if (!IsOpen()) Open();
        FindPrevious();
    });
    // Esc starts disabled and only Open enables it, so while the bar is hidden Esc pressed
    // elsewhere in the window is not taken by the bar.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), parent);
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &CFindBar::Close);

    // New rows update the count only while the bar is open; a change to the highlight rules
    // repaints the list, since the bar colours its rows.
    connect(m_list, &CLogList::refreshed, this, &CFindBar::OnRowsRefreshed);
    connect(&CHighlightRules::Shared(), &CHighlightRules::changed, m_list->viewport(),
            qOverload<>(&QWidget::update));
    m_list->SetRowDecorator(this);
    // The list asks this before scrolling to a newly appended row; while the selected row matches,
    // the view stays put.
    m_list->SetScrollHold([this] { return HoldsMatch(); });
    hide();
}

CFindBar::~CFindBar() {
    // The QPointer turns null if the list went first; then there is nothing to unhook.
    if (!m_list) return;
    m_list->SetScrollHold(nullptr);
    m_list->SetRowDecorator(nullptr);
}

void CFindBar::Open() {
    show();
    m_escape->setEnabled(true);
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    // Rows may have arrived while the bar was hidden, when OnRowsRefreshed skips the update.
    m_finder.Update();
    ShowStatus();
    m_list->viewport()->update();
}

void CFindBar::Close() {
    hide();
    m_escape->setEnabled(false);
    // Dropping the note means a reopened bar does not show an old wrap message.
    m_note.clear();
    m_list->setFocus(Qt::OtherFocusReason);
    m_list->viewport()->update();
}

SearchSpec CFindBar::Spec() const {
    return SearchSpec{m_field->text().toStdString(), m_case->isChecked(), m_pattern->isChecked()};
}

void CFindBar::SetSpec(const SearchSpec& spec) {
    // Each setter below emits a signal bound to OnSpecEdited; the flag makes those calls return at
    // once, so the search runs once, with all three values in place.
    m_settingSpec = true;
    m_case->setChecked(spec.matchCase);
    m_pattern->setChecked(spec.pattern);
    m_field->setText(QString::fromStdString(spec.text));
    m_settingSpec = false;
    OnSpecEdited();
}

void CFindBar::OnSpecEdited() {
    if (m_settingSpec) return;
    m_note.clear();
    // SetSpec reports whether the spec is usable; an invalid pattern tints the field and skips the
    // search.
    const bool valid = m_finder.SetSpec(Spec());
    m_field->setStyleSheet(valid ? QString() : QString::fromUtf8(kInvalidStyle));
    m_list->viewport()->update();
    // An empty field or invalid pattern selects nothing and leaves the selection where it is.
    if (!valid || m_finder.Search().Empty()) return ShowStatus();
    // As you type: the first match from the selected row on.
    const long from = m_list->SelectedRow() >= 0 ? m_list->SelectedRow() : 0;
    // With no selection the search starts at row 0; the null note means typing never shows a wrap
    // message.
    const CRowFinder::Step step = m_finder.AtOrAfter(from);
    Go(step, nullptr);
}

void CFindBar::FindNext() {
    m_finder.Update();
    // Update first takes in rows added since the last step, so a match among them can be reached.
    Go(m_finder.Next(m_list->SelectedRow()), kWrappedToTop);
}

void CFindBar::FindPrevious() {
    m_finder.Update();
    const long selected = m_list->SelectedRow();
    Go(m_finder.Previous(selected < 0 ? -1 : selected), kWrappedToBottom);
}

void CFindBar::Go(const CRowFinder::Step& step, const char* wrapNote) {
    // The note shows only when the step came round past an end and the caller gave one; otherwise
    // any older note is cleared.
    m_note = step.wrapped && wrapNote ? QString::fromUtf8(wrapNote) : QString();
    // A negative row means no match: the selection stays and only the status changes.
    if (step.row >= 0) {
        m_list->SetSelectedRow(step.row);
        m_list->EnsureVisible(step.row);
    }
    ShowStatus();
}

void CFindBar::OnRowsRefreshed() {
    if (!IsOpen()) return;
    m_finder.Update();
    ShowStatus();
}

QString CFindBar::StatusText() const {
    const CTextSearch& search = m_finder.Search();
    if (!search.Valid()) {
        return QStringLiteral("正则表达式无效: %1 (位置 %2)")
            .arg(QString::fromStdString(search.Error().message),
                 QString::number(search.Error().offset));
    }
    if (search.Empty()) return QString();
    const std::size_t count = m_finder.Matches().size();
    // IndexOf gives the selected row's place among the matches, or a negative value when it is not
    // one; with 5 matches and the third selected the label gives 3 of 5, with a non-matching row
    // only the total.
    const long index = m_finder.IndexOf(m_list->SelectedRow());
    QString text = count == 0   ? QStringLiteral("没有匹配")
                   : index >= 0 ? QStringLiteral("第 %1/%2 条").arg(index + 1).arg(count)
                                : QStringLiteral("共 %1 条").arg(count);
    // Rows the pattern was too costly for may match or not: never "没有匹配" alone.
    if (m_finder.GaveUp() > 0)
        text += QStringLiteral("  %1 条未能搜索: 正则表达式太耗时").arg(m_finder.GaveUp());
    if (!m_note.isEmpty()) text += QStringLiteral("  ") + m_note;
    return text;
}

void CFindBar::ShowStatus() {
    m_status->setStyleSheet(PatternInvalid() ? QStringLiteral("color: #c00000;") : QString());
    m_status->setText(StatusText());
}

// Tests the selected row's full text against the current search; false while the bar is closed or
// the field is empty.
bool CFindBar::HoldsMatch() const {
    const long selected = m_list->SelectedRow();
    return IsOpen() && selected >= 0 && !m_finder.Search().Empty() &&
           m_finder.Search().Contains(m_list->Rows().Text(static_cast<std::size_t>(selected)));
}

RowLook CFindBar::Look(std::string_view text) const {
    // Colouring comes from the shared rules alone, whether the bar is open or not.
    return CHighlightRules::Shared().LookOf(text);
}

void CFindBar::Marks(std::string_view text, std::vector<TextMatch>& out) const {
    if (IsOpen()) {
        m_finder.Marks(text, out);
    } else {
        // An empty list tells the list to draw no marks while the bar is closed.
        out.clear();
    }
}
