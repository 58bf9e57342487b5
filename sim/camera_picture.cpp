/*
 * Draws one JPEG snapshot with QPainter, serialising calls through a function-local mutex so
 * pictures can be requested from any thread.
 */
#include "sim/camera_picture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <mutex>

namespace sim {

std::string DrawSnapshot(const QString& name, QSize size, unsigned long long number) {
    // Text layout shares the font caches; one picture at a time keeps it simple and safe.
    static std::mutex drawing;
    std::lock_guard lock(drawing);

    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 70, 110));
    sky.setColorAt(1, QColor(90, 90, 80));
    painter.fillRect(image.rect(), sky);

    // A moving bar shows that every picture is fresh.
    const int bar = static_cast<int>(number % 20);
    painter.fillRect(bar * size.width() / 20, size.height() - size.height() / 12, size.width() / 20,
                     size.height() / 12, QColor(230, 180, 40));

    QFont font("Noto Sans CJK SC");
    // Sizes follow the height with a floor: 360 gives 36 pixels here and 22 for the stamp.
    font.setPixelSize(std::max(12, size.height() / 10));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect top(0, size.height() / 10, size.width(), size.height() / 4);
    painter.drawText(top, Qt::AlignCenter, name);

    font.setPixelSize(std::max(10, size.height() / 16));
    painter.setFont(font);
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz") +
                          QString("  #%1").arg(number);
    const QRect middle(0, size.height() / 2, size.width(), size.height() / 5);
    painter.drawText(middle, Qt::AlignCenter, stamp);
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded into memory through a QBuffer at quality 85.
    image.save(&buffer, "JPG", 85);
    return bytes.toStdString();
}

}  // namespace sim
