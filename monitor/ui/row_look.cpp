/*
 * Paints a filled rectangle under each marked byte range of a row's text. Each rectangle's left
 * and right edges come from the pixel width of the UTF-8 text up to that range's begin and end
 * bytes.
 */
#include "monitor/ui/row_look.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>

namespace {

const QColor kMark(255, 224, 102);         // a match in a plain row
const QColor kMarkSelected(255, 150, 50);  // a match in the selected row

int Advance(const QFontMetrics& metrics, std::string_view text, std::size_t bytes) {
    return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)));
}

}  // namespace

void PaintMarks(QPainter& painter, const QFontMetrics& metrics, const QRect& cell,
                std::string_view text, const std::vector<TextMatch>& marks, bool selected) {
    painter.save();
    painter.setClipRect(cell);
    for (const TextMatch& m : marks) {
        const int x0 = cell.left() + Advance(metrics, text, m.begin);
        // The marks are in order, so once one starts past the cell, every later one does too.
        if (x0 > cell.right()) break;
        const int x1 = cell.left() + Advance(metrics, text, m.end);
        // The rectangle is at least one pixel wide and inset one pixel at the top and bottom.
        painter.fillRect(QRect(x0, cell.top() + 1, std::max(1, x1 - x0), cell.height() - 2),
                         selected ? kMarkSelected : kMark);
    }
    painter.restore();
}
