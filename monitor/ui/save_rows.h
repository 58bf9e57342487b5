#pragma once
// Rows of a list as text, as the list shows them: one line per row, the cells of the columns
// in the order the header shows them, separated by TAB. Line feeds and carriage returns
// inside a cell become blanks and those at its end are dropped, so each row stays one line.
// Text the list shows with replacement characters (bytes that are not UTF-8) is written so.
// UI thread only.

#include <QByteArray>
#include <QString>

class CLogList;

// Rows first .. last (inclusive; cut to the rows there are) as UTF-8 text, each line ended
// by a line feed.
QByteArray RowsText(const CLogList& list, long first, long last);

// Writes RowsText to path, replacing the file only when the whole text is written. False
// with the reason in *error (when given).
bool SaveRows(const CLogList& list, long first, long last, const QString& path,
              QString* error = nullptr);

// Writes text to path the same way: the file is replaced only when all of it is written.
bool SaveText(const QByteArray& text, const QString& path, QString* error = nullptr);
