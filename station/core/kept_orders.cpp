#include "station/core/kept_orders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QString MoveInto(const QString& dir, const QString& file) {
    if (file.isEmpty() || !QFile::exists(file)) return {};
    const QString target = dir + QFileInfo(file).fileName();
    if (QFile::rename(file, target)) return target;
    return file;  // kept where it is
}

}  // namespace

TKeptPaths KeepOrder(const QString& picDir, const TKeptOrder& order) {
    const QString dir = picDir + QStringLiteral("unsent/");
    QDir().mkpath(dir);
    TKeptPaths kept;
    kept.front = MoveInto(dir, order.front);
    kept.rear = MoveInto(dir, order.rear);
    const QString stamp = order.time.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString json = dir + stamp + QStringLiteral(".json");
    for (int n = 2; QFile::exists(json); ++n)
        json = dir + stamp + QStringLiteral("-%1.json").arg(n);
    QJsonObject fields{
        {QStringLiteral("username"), order.username},
        {QStringLiteral("wagonID"), order.bulkId},
        {QStringLiteral("wagonName"), order.bulkName},
        {QStringLiteral("weight"), static_cast<qint64>(order.weight)},
        {QStringLiteral("time"), order.time.toString(Qt::ISODate)},
        {QStringLiteral("picture1"), QFileInfo(kept.front).fileName()},
        {QStringLiteral("picture2"), QFileInfo(kept.rear).fileName()},
    };
    QSaveFile file(json);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(QJsonDocument(fields).toJson(QJsonDocument::Indented)) >= 0 && file.commit())
        kept.json = json;
    else
        QFile::remove(json);  // nothing half-written is left to be counted (the name was free)
    return kept;
}

int PruneKeptOrders(const QString& picDir, const QDateTime& now, int maxAgeDays) {
    QDir dir(picDir + QStringLiteral("unsent"));
    if (!dir.exists()) return 0;
    const QDateTime limit = now.addDays(-maxAgeDays);
    int orders = 0;
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) {
        if (f.lastModified() < limit) {
            QFile::remove(f.absoluteFilePath());
            continue;
        }
        if (f.suffix() == QLatin1String("json")) ++orders;
    }
    return orders;
}

int RemoveInterruptedPictures(const QString& picDir) {
    static const QRegularExpression name(
        QStringLiteral("^\\d{14}_[12]\\.jpg(\\.[A-Za-z0-9]{6})?$"));
    int removed = 0;
    for (const QFileInfo& f : QDir(picDir).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (name.match(f.fileName()).hasMatch() && QFile::remove(f.absoluteFilePath())) ++removed;
    }
    return removed;
}
