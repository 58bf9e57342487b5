/*
 * Paints the application icon with QPainter and caches it: DrawIcon renders one square pixmap of a
 * rounded blue frame, three light bars and a bold "S", and AppIcon gathers five sizes of it into
 * one QIcon.
 */
#include "monitor/ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased outline inside the pixmap; at size 16 the pen is
    // 16/16 + 0.5 = 1.5 px and the corner radius about 2.7 px.
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    p.setPen(QPen(QColor(20, 60, 110), size / 16.0 + 0.5));
    p.setBrush(QColor(40, 110, 190));
    p.drawRoundedRect(r, size / 6.0, size / 6.0);
    // Three "lines of output" in the lower part, an "S" above them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 240, 255));
    const qreal lineH = size / 14.0;
    for (int i = 0; i < 3; ++i) {
        const qreal y = size * (0.62 + i * 0.11);
        p.drawRect(QRectF(size * 0.18, y, size * (i == 1 ? 0.44 : 0.64), lineH));
    }
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(size * 0.5));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, size * 0.04, size, size * 0.56), Qt::AlignCenter, QStringLiteral("S"));
    return pm;
}

}  // namespace

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64}) i.addPixmap(DrawIcon(size));
        return i;
    }();
    return icon;
}
