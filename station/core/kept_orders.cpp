/*
 * Keeps refused or unanswered orders on disk and clears them out later. KeepOrder moves an order's
 * pictures into picDir + "unsent/" and writes its fields as a JSON file named after its time.
 * PruneKeptOrders later removes old files there unless the wall clock looks wrong.
 * RemoveInterruptedPictures clears leftovers of an order cut short from picDir itself. Paths are
 * built by plain concatenation, so picDir is expected to end with a separator.
 */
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
    // A missing or empty picture yields an empty path, which becomes an empty picture name in the
    // JSON.
    if (file.isEmpty() || !QFile::exists(file)) return {};
    const QString target = dir + QFileInfo(file).fileName();
    // When the rename fails, the picture stays where it was and its original path is returned, so
    // the JSON still names its file.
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
    // When stamp.json exists, stamp-2.json is tried, then stamp-3.json, until a free name is
    // found.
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
    // QSaveFile writes to a temporary file and only commit puts it under the final name.
    QSaveFile file(json);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(QJsonDocument(fields).toJson(QJsonDocument::Indented)) >= 0 && file.commit())
        kept.json = json;
    else
        QFile::remove(json);  // nothing half-written is left to be counted (the name was free)
    return kept;
}

namespace {

// A removed file as the trace names it: a kept order with its weight and time.
QString Described(const QFileInfo& f) {
    if (f.suffix() != QLatin1String("json")) return f.fileName();
    QFile file(f.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) return f.fileName();
    // At most 64 KiB is read; unreadable or invalid JSON gives an empty object, so the weight
    // shows as 0 and the time as empty.
    const QJsonObject fields = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    return QStringLiteral("%1 (重量 %2, 时间 %3)")
        .arg(f.fileName())
        .arg(fields.value(QStringLiteral("weight")).toInteger())
        .arg(fields.value(QStringLiteral("time")).toString());
}

}  // namespace

TPruneOutcome PruneKeptOrders(const QString& picDir, const QDateTime& now, int maxAgeDays) {
    TPruneOutcome outcome;
    QDir dir(picDir + QStringLiteral("unsent"));
    if (!dir.exists()) return outcome;
    // Files last changed before this moment count as old.
    const QDateTime limit = now.addDays(-maxAgeDays);
    const QFileInfoList files = dir.entryInfoList(QDir::Files);
    QDateTime newest;
    for (const QFileInfo& f : files) {
        const QDateTime changed = f.lastModified();
        if (!newest.isValid() || changed > newest) newest = changed;
        // Only the first file from the future is named in held.
        if (changed > now && outcome.held.isEmpty())
            outcome.held = QStringLiteral("%1 的时间晚于现在").arg(f.fileName());
    }
    // The wall clock may have jumped: with every kept order past the limit, or a file from the
    // future, the clock is more likely wrong than the orders old. Nothing is removed then.
    if (outcome.held.isEmpty() && newest.isValid() && newest < limit)
        outcome.held = QStringLiteral("最新的一单也超过 %1 天").arg(maxAgeDays);
    for (const QFileInfo& f : files) {
        const bool order = f.suffix() == QLatin1String("json");
        // A file whose removal fails falls through and, if it is a JSON order, counts as kept.
        if (outcome.held.isEmpty() && f.lastModified() < limit) {
            const QString what = Described(f);
            if (QFile::remove(f.absoluteFilePath())) {
                outcome.removed << what;
                if (order) ++outcome.removedOrders;
                continue;
            }
        }
        if (order) ++outcome.kept;
    }
    return outcome;
}

int RemoveInterruptedPictures(const QString& picDir) {
    // Matches 14 digits, "_1" or "_2", ".jpg", and optionally a dot with six letters or digits.
    static const QRegularExpression name(
        QStringLiteral("^\\d{14}_[12]\\.jpg(\\.[A-Za-z0-9]{6})?$"));
    int removed = 0;
    // Hidden is included so that files with hidden names are listed too.
    for (const QFileInfo& f : QDir(picDir).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (name.match(f.fileName()).hasMatch() && QFile::remove(f.absoluteFilePath())) ++removed;
    }
    return removed;
}
