#include "monitor/ui/save_rows.h"

#include <QHeaderView>
#include <QSaveFile>

#include <algorithm>

#include "monitor/ui/log_list.h"

QByteArray RowsText(const CLogList& list, long first, long last) {
    QByteArray out;
    const QHeaderView* header = list.Header();
    first = std::max(0L, first);
    last = std::min(last, static_cast<long>(list.RowCount()) - 1);
    for (long row = first; row <= last; ++row) {
        bool firstCell = true;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column)) continue;
            QString cell = list.CellText(static_cast<std::size_t>(row), column);
            while (cell.endsWith(QLatin1Char('\n')) || cell.endsWith(QLatin1Char('\r')))
                cell.chop(1);
            cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
            cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
            if (!firstCell) out += '\t';
            out += cell.toUtf8();
            firstCell = false;
        }
        out += '\n';
    }
    return out;
}

bool SaveRows(const CLogList& list, long first, long last, const QString& path, QString* error) {
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(RowsText(list, first, last)) >= 0 && file.commit();
    if (!ok && error) *error = path + QStringLiteral(": ") + file.errorString();
    return ok;
}
