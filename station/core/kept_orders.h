#pragma once
// Orders the service refused or never answered, kept for people to review: the order's two
// pictures and a small JSON file with its fields (no picture data) in <pic>/unsent/. Nothing
// is sent again (the service ties an order to the truck on the bridge at that moment).
// Kept orders older than 30 days are removed at start and daily, and said in the trace; a wall
// clock that looks wrong holds the removal back (see PruneKeptOrders).
//
// Threads: main thread (small local file operations). GUI-free.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TKeptOrder {
    QString username;
    QString bulkId;    // "wagonID" of the order
    QString bulkName;  // "wagonName"
    std::int32_t weight = 0;
    QDateTime time;
    QString front;  // picture files in the picture folder; empty = none
    QString rear;
};

struct TKeptPaths {
    QString front;  // where the pictures went (empty = none)
    QString rear;
    QString json;  // the order's fields; empty when it could not be written
};

// Moves the pictures into picDir + "unsent/" and writes the fields beside them, named after
// the order's time ("yyyyMMddHHmmss.json", a number added when taken).
TKeptPaths KeepOrder(const QString& picDir, const TKeptOrder& order);

struct TPruneOutcome {
    int kept = 0;           // kept orders (JSON files) that remain
    int removedOrders = 0;  // kept orders removed
    QStringList removed;    // each file removed; an order's with its weight and time
    QString held;           // why nothing was removed although it was old; empty when not held
};

// Removes the files in picDir + "unsent/" last changed more than maxAgeDays before now, unless
// the wall clock looks wrong: a file changed after now, or even the newest file older than the
// limit, holds back every removal (a kept order lost is worse than one kept longer).
TPruneOutcome PruneKeptOrders(const QString& picDir, const QDateTime& now, int maxAgeDays = 30);

// Removes what an order cut short left in picDir itself (the station ended while the order was
// in flight: a stop during a capture, a crash, a power cut): its pictures
// ("yyyyMMddHHmmss_1.jpg", "_2.jpg") and the camera library's unfinished ones (a picture's
// name and ".XXXXXX"). For the start, when no order is in flight; other files are left alone.
// Returns the number of files removed.
int RemoveInterruptedPictures(const QString& picDir);
