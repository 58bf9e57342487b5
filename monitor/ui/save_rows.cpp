#include "monitor/ui/save_rows.h"

#include <QHeaderView>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    return SaveText(RowsText(list, first, last), path, error);
}

bool SaveText(const QByteArray& text, const QString& path, QString* error) {
    QSaveFile file(path);
    QString why;
    // Unbuffered: a write cut short shows in what write returns (a buffered one would only
    // fail, unnoticed, when the buffer goes out at the commit).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        why = file.errorString();
    } else {
        errno = 0;
        const qint64 written = file.write(text);
        const int writeErrno = errno;
        if (written != text.size()) {
            // A write cut short (a full disk, a size limit) is no error to the file: the reason
            // is the system's for the write that failed.
            why = written < 0 || writeErrno == 0
                      ? file.errorString()
                      : QString::fromLocal8Bit(std::strerror(writeErrno));
            file.cancelWriting();  // the file at path stays as it was
        } else if (!file.commit()) {
            why = file.errorString();
        }
    }
    if (!why.isEmpty() && error) *error = path + QStringLiteral(": ") + why;
    return why.isEmpty();
}
