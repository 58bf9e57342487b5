/*
 * Draws the captured rows as a four-column report list on a scroll area, keeping its own first
 * visible row, selection and anchor. Rows come in through AppendRow and AppendRowAt, which may
 * scroll to the new row and then schedule one coalesced Refresh. Refresh widens the number column,
 * resizes the scroll bars and emits refreshed. Painting reads the rows directly, asks the
 * decorator for colours and match marks, and cuts long text before eliding. The vertical scroll
 * bar mirrors m_first, and m_syncing tells the program's own moves from the user's.
 */
#include "monitor/ui/log_list.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

#include "monitor/ui/row_look.h"

namespace {

struct ColumnDef {
    const char* header;
    int width;
};
// Header text and starting width in pixels of each column; the last column holds the row text.
constexpr ColumnDef kColumns[CLogList::kColumnCount] = {
    {"#", 50}, {"Date", 150}, {"PID", 50}, {"Debug Infomation", 512}};

constexpr int kTextMargin = 4;

}  // namespace

// Every row has the same height, the font height plus 4 pixels, so a row's y is its distance from
// the first visible row times that height.
CLogList::CLogList(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_headerModel(new QStandardItemModel(0, kColumnCount, this)),
      m_header(new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(fontMetrics().height() + 4) {
    for (int c = 0; c < kColumnCount; ++c)
        m_headerModel->setHorizontalHeaderItem(
            c, new QStandardItem(QString::fromUtf8(kColumns[c].header)));
    m_header->setModel(m_headerModel);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setSectionsClickable(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < kColumnCount; ++c) m_header->resizeSection(c, kColumns[c].width);
    // Dragging a column edge changes the header length, so the horizontal range and the paint
    // follow.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A single-shot timer: a burst of appended rows costs one Refresh, at most kRefreshMs after
    // the first.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &CLogList::Refresh);
    LayoutHeader();
    UpdateScrollBars();
}

CLogList::~CLogList() = default;

void CLogList::ScheduleRefresh() {
    // Starting only when idle keeps later appends from pushing the refresh further away.
    if (!m_refresh.isActive()) m_refresh.start();
}

void CLogList::Refresh() {
    m_refresh.stop();
    // Row numbers show whole: the number column grows to the widest one there is (a stored
    // day file has millions of rows).
    if (m_rows.Count() > 0) {
        // Row numbers start at 0, so the widest is Count - 1: 1,000,000 rows need the width of
        // 999999 plus both margins and the grid line. The column only grows.
        const int needed = fontMetrics().horizontalAdvance(QString::number(m_rows.Count() - 1)) +
                           2 * kTextMargin + 1;
        if (needed > m_header->sectionSize(0)) m_header->resizeSection(0, needed);
    }
    UpdateScrollBars();
    viewport()->update();
    emit refreshed();
}

void CLogList::SetRowDecorator(const IRowDecorator* decorator) {
    m_decorator = decorator;
    viewport()->update();
}

int CLogList::NarrowestAdvance(const QFontMetrics& metrics) {
    // Starts from the space and takes the narrowest printable ASCII character; at least 1, since
    // it is used as a divisor.
    int narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
    for (char c = '!'; c <= '~'; ++c)
        narrowest = std::min(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
    return std::max(narrowest, 1);
}

QString CLogList::ShownInCell(const QFontMetrics& metrics, QString text, int width, int narrowest) {
    width = std::max(width, 0);
    // Eliding shapes every character it is given, which for a long line costs far more than
    // drawing what shows. So the text is first cut to what could show at all: as many
    // characters as the narrowest printable ASCII character fits in the cell, and one more.
    // Characters narrower still (zero-width marks, thin spaces) may then show less than
    // would fit, never more; the ellipsis still says the text goes on.
    const qsizetype most = width / std::max(narrowest, 1) + 1;
    // Width 100 and narrowest 3 give most 34, so a 500-character text keeps 34 characters (35 when
    // the 34th is a high surrogate) plus an ellipsis before elidedText sees it.
    if (text.size() > most) {
        qsizetype cut = most;
        if (text.at(cut - 1).isHighSurrogate()) ++cut;  // a character is never split
        text.truncate(cut);
        text += QChar(0x2026);  // …
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

long CLogList::MaxFirst() const {
    // The highest first row that still fills the viewport: 100 rows with 20 visible give 80, and
    // fewer rows than fit give 0.
    return std::max(0L, static_cast<long>(m_rows.Count()) - VisibleRowCount());
}

void CLogList::AppendRow(std::uint32_t pid, std::string_view text, ScrollToNew scroll) {
    AppendRowAt(QDateTime::currentMSecsSinceEpoch(), pid, text, scroll);
}

void CLogList::AppendRowAt(std::int64_t msecs, std::uint32_t pid, std::string_view text,
                           ScrollToNew scroll) {
    // Taken before Append, so it is the new row's index.
    const long row = static_cast<long>(m_rows.Count());
    m_rows.Append(msecs, pid, text);
    // A scroll hold that returns true keeps the view where it is, as the find bar's does while it
    // holds a match.
    if (scroll == ScrollToNew::yes && !(m_scrollHold && m_scrollHold())) EnsureVisible(row);
    ScheduleRefresh();
}

void CLogList::DeleteAllRows(ClearFor why) {
    // A refill keeps the storage for the rows about to come and lets the refresh wait for them;
    // otherwise the memory is released and the view redrawn at once.
    m_rows.Clear(why == ClearFor::refill ? CLogRows::Storage::keep : CLogRows::Storage::release);
    m_selected = m_anchor = -1;
    m_first = 0;
    if (why == ClearFor::refill) {
        ScheduleRefresh();
    } else {
        Refresh();
    }
}

QString CLogList::CellText(std::size_t row, int column) const {
    switch (column) {
        case 0:
            return QString::number(row);
        case 1:
            // A negative time means none is known and shows m_unknownTime.
            if (m_rows.Time(row) < 0) return m_unknownTime;
            return QString::fromStdString(CLogRows::FormatTime(m_rows.Time(row)));
        case 2:
            return QString::number(m_rows.Pid(row));
        default: {
            const std::string_view t = m_rows.Text(row);
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        }
    }
}

void CLogList::SetSelectedRow(long row) {
    // Any row outside 0 .. Count-1 becomes -1, which clears the selection.
    if (row < -1 || row >= static_cast<long>(m_rows.Count())) row = -1;
    // Reselecting the lone selected row repaints nothing.
    if (row == m_selected && row == m_anchor) return;
    m_selected = m_anchor = row;
    viewport()->update();
}

void CLogList::ExtendSelection(long row) {
    // With no selection, or a row out of range, this acts as a plain select; otherwise the anchor
    // stays and only the moving end changes.
    if (m_selected < 0 || row < 0 || row >= static_cast<long>(m_rows.Count()))
        return SetSelectedRow(row);
    m_selected = row;
    viewport()->update();
}

int CLogList::VisibleRowCount() const {
    // At least 1, so a viewport shorter than a row still counts one row and paging still moves.
    return std::max(1, viewport()->height() / m_rowHeight);
}

void CLogList::EnsureVisible(long row) {
    if (row < 0) return;
    const int visible = VisibleRowCount();
    // Scrolls just far enough: with m_first 10, 20 rows visible and row 35, m_first becomes 16 so
    // row 35 is the last one shown.
    if (row < m_first) {
        m_first = row;
    } else if (row >= m_first + visible) {
        m_first = row - visible + 1;
    } else {
        return;
    }
    // Only a real move schedules a refresh, which sets the scroll bar to the new m_first.
    ScheduleRefresh();
}

long CLogList::RowAt(int y) const {
    // y is in viewport pixels; a point below the last row gives -1.
    const long row = FirstVisibleRow() + y / m_rowHeight;
    return row < static_cast<long>(m_rows.Count()) ? row : -1;
}

void CLogList::UpdateScrollBars() {
    const int visible = VisibleRowCount();
    const long count = static_cast<long>(m_rows.Count());
    QScrollBar* v = verticalScrollBar();
    // setRange and setValue may call scrollContentsBy; the flag keeps it from copying a passing
    // scroll-bar value into m_first.
    m_syncing = true;
    v->setPageStep(visible);
    v->setSingleStep(1);
    v->setRange(0, static_cast<int>(std::max(0L, count - visible)));
    // Fewer rows or a taller viewport can leave m_first past MaxFirst; it is clamped before the
    // bar takes it.
    m_first = std::min(m_first, MaxFirst());
    v->setValue(static_cast<int>(m_first));
    m_syncing = false;
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(viewport()->width());
    h->setSingleStep(20);
    // The horizontal range is the header's full length less what the viewport shows.
    h->setRange(0, std::max(0, m_header->length() - viewport()->width()));
}

void CLogList::LayoutHeader() {
    const int h = m_header->sizeHint().height();
    // The top margin reserves room for the header, which is then placed just above the viewport.
    setViewportMargins(0, h, 0, 0);
    const QRect vg = viewport()->geometry();
    m_header->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
}

void CLogList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayoutHeader();
    UpdateScrollBars();
}

void CLogList::scrollContentsBy(int dx, int dy) {
    // The header follows horizontal scrolling; vertical moves by the user set m_first.
    if (dx != 0) m_header->setOffset(horizontalScrollBar()->value());
    if (dy != 0 && !m_syncing) m_first = verticalScrollBar()->value();  // moved by the user
    viewport()->update();
}

void CLogList::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect dirty = event->rect();
    const int xOff = horizontalScrollBar()->value();
    const long first = FirstVisibleRow();
    const long count = static_cast<long>(m_rows.Count());
    const int width = viewport()->width();
    const QColor grid = palette().color(QPalette::Midlight);
    // Only rows touched by the dirty rectangle are drawn, and never past the last row.
    const long last = std::min(count - 1, first + dirty.bottom() / m_rowHeight);
    std::vector<TextMatch> marks;
    const QFontMetrics metrics = fontMetrics();
    const int narrowest = NarrowestAdvance(metrics);  // once a paint, not once a cell
    for (long row = first + dirty.top() / m_rowHeight; row <= last; ++row) {
        const int y = static_cast<int>(row - first) * m_rowHeight;
        const bool selected = row >= SelectionFirst() && row <= SelectionLast();
        const std::string_view rowText = m_rows.Text(static_cast<std::size_t>(row));
        // Selected rows take the palette's highlight and skip the decorator, so no rule colour
        // covers the selection.
        const RowLook look = m_decorator && !selected ? m_decorator->Look(rowText) : RowLook{};
        if (selected) p.fillRect(QRect(0, y, width, m_rowHeight), palette().highlight());
        if (look.background.isValid()) p.fillRect(QRect(0, y, width, m_rowHeight), look.background);
        p.setPen(selected              ? palette().color(QPalette::HighlightedText)
                 : look.text.isValid() ? look.text
                                       : palette().color(QPalette::Text));
        for (int c = 0; c < kColumnCount; ++c) {
            const int x = m_header->sectionPosition(c) - xOff;
            const int w = m_header->sectionSize(c);
            // Columns wholly outside the dirty rectangle are skipped.
            if (x + w < dirty.left() || x > dirty.right()) continue;
            const QRect cell(x + kTextMargin, y, w - 2 * kTextMargin, m_rowHeight);
            if (c != kColumnCount - 1) {
                p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           ShownInCell(metrics, CellText(static_cast<std::size_t>(row), c),
                                       cell.width(), narrowest));
                continue;
            }
            // Of the text only what could show is decoded and marked, as a stored row can hold
            // megabytes: a character takes at most 4 bytes, so the cut lies past what
            // ShownInCell keeps.
            const auto fits = static_cast<std::size_t>(std::max(cell.width(), 0) / narrowest + 2);
            const std::string_view shown = rowText.substr(0, fits * 4);
            if (m_decorator) {
                m_decorator->Marks(shown, marks);
                // Marks are painted first and the text is drawn over them.
                if (!marks.empty()) PaintMarks(p, metrics, cell, shown, marks, selected);
            }
            const QString text = ShownInCell(
                metrics, QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())),
                cell.width(), narrowest);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    }
    // Grid lines over the whole viewport, as a report list draws them.
    p.setPen(grid);
    // Horizontal lines run down the whole viewport, below the last row as well.
    for (int y = m_rowHeight - 1; y < viewport()->height(); y += m_rowHeight)
        p.drawLine(0, y, width, y);
    for (int c = 0; c < kColumnCount; ++c) {
        const int x = m_header->sectionPosition(c) + m_header->sectionSize(c) - 1 - xOff;
        p.drawLine(x, 0, x, viewport()->height());
    }
}

void CLogList::mousePressEvent(QMouseEvent* event) {
    // A click below the last row gives -1 and so clears the selection.
    const long row = RowAt(event->position().toPoint().y());
    if (event->modifiers() & Qt::ShiftModifier) {
        ExtendSelection(row);
    } else {
        SetSelectedRow(row);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CLogList::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button reports a double click.
    if (event->button() != Qt::LeftButton) return;
    emit rowDoubleClicked();
}

void CLogList::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
}

void CLogList::keyPressEvent(QKeyEvent* event) {
    const long count = static_cast<long>(m_rows.Count());
    // With no rows, every key goes to the scroll area.
    if (count == 0) return QAbstractScrollArea::keyPressEvent(event);
    // With no selection (-1), Up and Down both give row 0, and Home and End give the ends.
    long row = m_selected;
    switch (event->key()) {
        case Qt::Key_Up:
            row = std::max(0L, row - 1);
            break;
        case Qt::Key_Down:
            row = std::min(count - 1, row + 1);
            break;
        case Qt::Key_PageUp:
            row = std::max(0L, row - VisibleRowCount());
            break;
        case Qt::Key_PageDown:
            row = std::min(count - 1, row + VisibleRowCount());
            break;
        case Qt::Key_Home:
            row = 0;
            break;
        case Qt::Key_End:
            row = count - 1;
            break;
        default:
            return QAbstractScrollArea::keyPressEvent(event);
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        ExtendSelection(row);
    } else {
        SetSelectedRow(row);
    }
    EnsureVisible(row);
    // Refreshes at once rather than on the timer, so the scroll bar and view follow the key
    // without delay.
    Refresh();
}
