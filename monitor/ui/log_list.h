#pragma once
// A report-style list over CLogRows with the columns "#", "Date", "PID" and
// "Debug Infomation": grid lines, full-row selection of one row or a range, a resizable
// header, and painting of the visible rows only, so appending a row costs the same with 10 or
// 50,000 rows.
// UI thread only.

#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "monitor/ui/log_rows.h"

class IRowDecorator;
class QFontMetrics;
class QHeaderView;
class QStandardItemModel;

// Whether appending a row scrolls it into view.
enum class ScrollToNew { no, yes };

class CLogList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 4;

    explicit CLogList(QWidget* parent = nullptr);
    ~CLogList() override;

    // Appends a row stamped with the current local time.
    void AppendRow(std::uint32_t pid, std::string_view text, ScrollToNew scroll);
    // The same with a given time (milliseconds since the epoch).
    void AppendRowAt(std::int64_t msecs, std::uint32_t pid, std::string_view text,
                     ScrollToNew scroll);
    // Why the rows are deleted. user: the list is painted anew at once and the rows' storage
    // given back. refill: the list clears itself when full and fills again at once, so the
    // storage is kept for the rows to come and the painting follows within kRefreshMs as for
    // appended rows; a flood of lines then costs no repaint and no fresh memory per clear.
    enum class ClearFor { user, refill };
    // Deletes every row; the next row is numbered 0.
    void DeleteAllRows(ClearFor why = ClearFor::user);
    // Makes room for rows in all (for a list filled at once).
    void ReserveRows(std::size_t rows) { m_rows.Reserve(rows); }

    std::size_t RowCount() const { return m_rows.Count(); }
    const CLogRows& Rows() const { return m_rows; }
    // The text of one cell as the list shows it.
    QString CellText(std::size_t row, int column) const;

    // The selected row (the one a click or a key moved to last), or -1.
    long SelectedRow() const { return m_selected; }
    // Selects row alone.
    void SetSelectedRow(long row);
    // Shift+click and Shift+arrow keys select the rows from the row selected alone last to
    // the one clicked or moved to: the first and last of them, or -1 without a selection.
    long SelectionFirst() const { return m_selected < 0 ? -1 : std::min(m_anchor, m_selected); }
    long SelectionLast() const { return m_selected < 0 ? -1 : std::max(m_anchor, m_selected); }

    // The first row shown at the top, and how many rows fit. Exact at once; the scroll bars
    // and the painting follow within kRefreshMs, so a burst of lines costs one repaint.
    long FirstVisibleRow() const { return m_first; }
    int VisibleRowCount() const;
    // Scrolls as little as needed to show row.
    void EnsureVisible(long row);
    int RowHeight() const { return m_rowHeight; }
    QHeaderView* Header() const { return m_header; }

    // Colours and marks of the rows as they are painted (not owned; null: none).
    void SetRowDecorator(const IRowDecorator* decorator);
    // While hold() is true, appended rows do not scroll the list.
    void SetScrollHold(std::function<bool()> hold) { m_scrollHold = std::move(hold); }
    // What the "Date" column shows for a row whose time is negative (unknown).
    void SetUnknownTimeText(const QString& text) { m_unknownTime = text; }

    // What a cell width pixels wide shows of text in the font of metrics: all of it when it
    // fits, otherwise its start and an ellipsis. narrowest: NarrowestAdvance of that font.
    static QString ShownInCell(const QFontMetrics& metrics, QString text, int width, int narrowest);
    // The advance of the font's narrowest printable ASCII character, in pixels (at least 1).
    static int NarrowestAdvance(const QFontMetrics& metrics);

signals:
    // A double-click anywhere in the list, after the press updated the selection.
    void rowDoubleClicked();
    // A right-click anywhere in the list (global position).
    void contextMenuWanted(const QPoint& globalPos);
    // The rows were painted anew after rows were appended or cleared or the list scrolled;
    // at most once per kRefreshMs.
    void refreshed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

public:
    static constexpr int kRefreshMs = 80;

private:
    long RowAt(int y) const;
    void ExtendSelection(long row);
    void UpdateScrollBars();
    void LayoutHeader();
    void ScheduleRefresh();
    void Refresh();
    long MaxFirst() const;

    CLogRows m_rows;
    QStandardItemModel* m_headerModel;
    QHeaderView* m_header;
    int m_rowHeight;
    long m_selected = -1;
    long m_anchor = -1;  // where a range selection starts
    long m_first = 0;    // first row shown
    QTimer m_refresh;
    bool m_syncing = false;  // the scroll bar is being set from m_first
    const IRowDecorator* m_decorator = nullptr;
    std::function<bool()> m_scrollHold;
    QString m_unknownTime;
};
