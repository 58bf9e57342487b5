#pragma once
// How a list row may look besides its text: colours for the whole row and marked stretches of
// the text column. The list asks its decorator while it paints, for the rows it paints only,
// so a change of the rules shows on existing and new rows alike. UI thread only.

#include <QColor>

#include <string_view>
#include <vector>

#include "monitor/regex/text_search.h"

class QFontMetrics;
class QPainter;
class QRect;

// An invalid colour leaves the list's own.
struct RowLook {
    QColor text;
    QColor background;
};

class IRowDecorator {
public:
    virtual ~IRowDecorator() = default;
    // The colours of a row with this text (a selected row keeps the selection's colours).
    virtual RowLook Look(std::string_view text) const = 0;
    // Byte ranges of the text to mark, in order.
    virtual void Marks(std::string_view text, std::vector<TextMatch>& out) const = 0;
};

// Fills the marks of one cell: text is the row's text as bytes, cell where its (left-aligned,
// right-elided) text is drawn. Marks past the cell's end are cut off.
void PaintMarks(QPainter& painter, const QFontMetrics& metrics, const QRect& cell,
                std::string_view text, const std::vector<TextMatch>& marks, bool selected);
