// Capture and submission of the weigh cycle, and its delivery guards.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "station/core/kept_orders.h"
#include "station/tests/cycle_fixture.h"
#include "testkit/testkit.h"

namespace {

using stationtest::CycleFixture;

TEST(WeighCapture, CameraOutcomesTable) {
    struct Row {
        const char* name;
        std::uint32_t frontError;
        std::uint32_t rearError;
        const char* frontLog;
        const char* rearLog;
    };
    const Row rows[] = {
        {"both cameras", 0, 0, "==前拍照成功==", "==后拍照成功=="},
        {"front fails", 4, 0, "==前拍照失败==", "==后拍照成功=="},
        {"rear fails", 0, 5, "==前拍照成功==", "==后拍照失败=="},
        {"both fail", 2, 2, "==前拍照失败==", "==后拍照失败=="},
        // The disk did not take the picture: no camera is lost, the cause is traced.
        {"front picture cannot be written", NETCAM_E_FILE, 0, "==前拍照失败==", "==后拍照成功=="},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.sdk.cameras["front"].captureError = r.frontError;
        f.sdk.cameras["rear"].captureError = r.rearError;
        f.nowQueue = {QDateTime(QDate(2026, 12, 12), QTime(9, 5, 59)),
                      QDateTime(QDate(2026, 12, 12), QTime(9, 6, 0))};
        f.Feed(1560, 100);
        const QString pic = f.session.AppPath + "pic/";
        const QString front = pic + "20261212090559_1.jpg";
        const QString rear = pic + "20261212090600_2.jpg";
        // Both captures asked for, with the size and quality codes, into the absolute folder.
        ASSERT_EQ(f.sdk.calls.size(), 2u);
        EXPECT_EQ(f.sdk.calls[0], "capture 0 ch1 0/19 " + front.toStdString());
        EXPECT_EQ(f.sdk.calls[1], "capture 1 ch1 0/19 " + rear.toStdString());
        const QStringList expected = {
            QString::fromUtf8("speak:重量1560千克"),
            QString::fromUtf8("log:==重量稳定了,开始拍照=="),
            QString::fromUtf8("log:") + QString::fromUtf8(r.frontLog),
            QString::fromUtf8("log:") + QString::fromUtf8(r.rearLog),
            QStringLiteral("submit:demo:1560:%1:%2")
                .arg(r.frontError ? "" : front, r.rearError ? "" : rear),
        };
        QStringList cycle;  // the cycle's own effects; a failed camera's loss is traced beside
        for (const QString& e : f.events)
            if (!e.startsWith(QString::fromUtf8("trace:摄像机"))) cycle << e;
        EXPECT_EQ(cycle.mid(cycle.size() - 5), expected);
        const auto lost = [](std::uint32_t error) { return error != 0 && error != NETCAM_E_FILE; };
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1断开")), lost(r.frontError) ? 1 : 0);
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机2断开")), lost(r.rearError) ? 1 : 0);
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:摄像机1照片无法写入: ") + front +
                          QString::fromUtf8(" (磁盘已满或不可写)")),
                  r.frontError == NETCAM_E_FILE ? 1 : 0);
        EXPECT_TRUE(f.core->WeightSubmitted);
        EXPECT_FALSE(QFile::exists(front));  // accepted: deleted
        EXPECT_FALSE(QFile::exists(rear));
    }
}

TEST(WeighCapture, RefusedOrderKeepsThePicturesAndStillLocks) {
    CycleFixture f;
    f.accept = false;
    f.Feed(1560, 100);
    // Kept for review in pic/unsent/: both pictures and the order's fields.
    const QDir unsent(f.session.AppPath + "pic/unsent");
    const QStringList pictures = unsent.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_TRUE(pictures[0].endsWith("_1.jpg"));
    EXPECT_TRUE(pictures[1].endsWith("_2.jpg"));
    EXPECT_TRUE(QDir(f.session.AppPath + "pic").entryList({"*.jpg"}, QDir::Files).isEmpty());
    const QStringList orders = unsent.entryList({"*.json"}, QDir::Files);
    ASSERT_EQ(orders.size(), 1);
    QFile json(unsent.filePath(orders[0]));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject fields = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(fields["weight"].toInt(), 1560);
    EXPECT_EQ(fields["wagonID"].toString(), "1001");
    EXPECT_EQ(fields["username"].toString(), "demo");
    EXPECT_EQ(fields["picture1"].toString(), pictures[0]);
    EXPECT_FALSE(fields.contains("imgs"));  // no picture data
    EXPECT_TRUE(f.events.back().startsWith(QString::fromUtf8("trace:重量提交失败,照片保留: ")));
    EXPECT_TRUE(f.events.back().contains(unsent.filePath(pictures[0])));
    EXPECT_TRUE(f.core->WeightSubmitted);
    f.Feed(1560, 200);
    EXPECT_EQ(f.Submits().size(), 1);  // no second order for the same load
}

// An order that can be kept neither in pic/unsent/ nor sent must not vanish: its fields go to
// the trace, which the monitor stores.
TEST(WeighCapture, ARefusedOrderThatCannotBeKeptIsTracedWithItsFields) {
    CycleFixture f;
    f.accept = false;
    f.nowQueue = {QDateTime(QDate(2026, 12, 12), QTime(9, 5, 59)),
                  QDateTime(QDate(2026, 12, 12), QTime(9, 6, 0)),
                  QDateTime(QDate(2026, 12, 12), QTime(9, 6, 1))};
    // Taken by a plain file, the folder cannot be made (whoever runs the test, root included).
    QDir().mkpath(f.session.AppPath + "pic");
    testkit::WriteFile((f.session.AppPath + "pic/unsent").toStdString(), "not a folder");
    f.Feed(1560, 100);
    EXPECT_EQ(f.Count(QString::fromUtf8("trace:称重单无法保存: 重量 1560 千克, 时间 "
                                        "2026-12-12T09:06:01, 地磅 ") +
                      f.session.DiBangInfo.bulkName + " (" + f.session.AppPath + "pic/unsent/)"),
              1)
        << f.events.join('\n').toStdString();
    EXPECT_TRUE(f.core->WeightSubmitted);
    EXPECT_EQ(testkit::ReadFile((f.session.AppPath + "pic/unsent").toStdString()), "not a folder");
}

TEST(WeighCapture, CameraWithFailedLoginIsLeftOutWhateverTheLibraryHolds) {
    for (std::uint32_t held : {7u, 0u}) {
        SCOPED_TRACE(held);
        CycleFixture f;
        f.core->Camera1.UserID = -1;
        f.sdk.lastError = held;  // the library's latest code at that moment
        f.Feed(1560, 100);
        ASSERT_EQ(f.sdk.calls.size(), 1u);  // only camera 2 is asked
        EXPECT_EQ(f.sdk.calls[0].rfind("capture 1 ", 0), 0u);
        EXPECT_EQ(f.Count(QString::fromUtf8("log:==前拍照失败==")), 1);
        ASSERT_EQ(f.Submits().size(), 1);
        EXPECT_TRUE(f.Submits()[0].startsWith("submit:demo:1560::" + f.session.AppPath + "pic/"));
    }
}

TEST(WeighCapture, DeliveryGuardsTable) {
    struct Row {
        const char* name;
        QByteArray bytes;
        bool nullBuffer;
        const char* trace;
    };
    const Row rows[] = {
        {"11 bytes that start no frame", stationtest::WeightFrame(1560).mid(1), false,
         "重量: 非法长度过长退出"},
        {"13 bytes without a frame", stationtest::WeightFrame(1560).left(11) + "xx", false,
         "重量: 非法长度过长退出"},
        {"24 bytes that are no frames", QByteArray("x+000000001x", 12).repeated(2), false,
         "重量: 非法长度过长退出"},
        {"two frames, both without their ETX",
         (stationtest::WeightFrame(0).left(11) + "x").repeated(2), false, "重量: 非法长度过长退出"},
        {"the second half of a frame", stationtest::WeightFrame(0).mid(6), false,
         "重量: 非法长度过长退出"},
        {"12 bytes of line noise", QByteArray("AAAAAAAA0AAA", 12), false, "重量: 非法长度过长退出"},
        {"no data", QByteArray(12, 'x'), true, "重量无效指针退出1"},
        {"zero byte in the frame",
         QByteArray("\x02+001560"
                    "0\x00"
                    "B\x03",
                    12),
         false, "数据解析异常"},
        {"zero byte in the weight",
         QByteArray("\x02+00\x00"
                    "560001B\x03",
                    12),
         false, "重量: 非法长度过长退出"},
        {"zero first byte",
         QByteArray("\x00+001560"
                    "01B\x03",
                    12),
         false, "重量: 非法长度过长退出"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.Feed(1560, 100);  // locked, list empty, zero not yet sent
        f.Feed(1560, 1);
        f.events.clear();
        f.Advance(123);
        f.core->Comm1ReceiveData(&f.core->Comm1, r.nullBuffer ? nullptr : r.bytes.constData(),
                                 static_cast<std::uint16_t>(r.bytes.size()));
        EXPECT_EQ(f.events, QStringList{"trace:" + QString::fromUtf8(r.trace)});
        EXPECT_EQ(f.core->LastDataTick, f.clock);  // still a sign of life
        EXPECT_TRUE(f.core->WeightSubmitted);      // nothing else changed
        EXPECT_FALSE(f.core->ZeroSubmitted);
        EXPECT_FALSE(f.core->Busy());
    }
}

// A USB serial adapter hands on what it has every few milliseconds; at 9600 baud a frame can
// come in two or more deliveries. Pieces of every size still make the truck's readings.
TEST(WeighCapture, FramesInPiecesOfAnySizeAreWeighed) {
    const QByteArray stream = stationtest::WeightFrame(1560).repeated(100);
    for (qsizetype piece = 1; piece < 12; ++piece) {
        SCOPED_TRACE(piece);
        CycleFixture f;
        for (qsizetype at = 0; at < stream.size(); at += piece) f.FeedBytes(stream.mid(at, piece));
        EXPECT_EQ(f.shown.size(), 100);
        ASSERT_EQ(f.Submits().size(), 1);
        EXPECT_TRUE(f.Submits()[0].startsWith("submit:demo:1560:"));
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:重量: 非法长度过长退出")), 0);
    }
}

TEST(WeighCapture, WholeFramesInOneDeliveryAreReadingsInOrder) {
    struct Row {
        const char* name;
        std::vector<int> weights;  // frames of one delivery
        QStringList shown;
        std::size_t listSize;
    };
    const Row rows[] = {
        {"two frames", {1560, 1570}, {"1560", "1570"}, 2},
        {"three frames", {1560, 1570, 1580}, {"1560", "1570", "1580"}, 3},
        {"a loaded frame then zero", {1560, 0}, {"1560", "0"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.Feed(1, 1);  // leaves zero: no zero order in flight
        f.shown.clear();
        f.core->WeightList.clear();
        QByteArray delivery;
        for (int w : r.weights) delivery += stationtest::WeightFrame(w);
        f.FeedBytes(delivery);
        EXPECT_EQ(f.shown, r.shown);
        EXPECT_EQ(f.core->WeightList.size(), r.listSize);
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:重量: 非法长度过长退出")), 0);
    }
}

// A stream of frames cut anywhere: every frame is one reading, the pieces are joined, and
// bytes that fit no frame are traced with their count.
TEST(WeighCapture, ContinuousStreamTable) {
    using stationtest::WeightFrame;
    struct Row {
        const char* name;
        std::vector<QByteArray> deliveries;
        QStringList shown;
        QStringList dropTraces;
    };
    QByteArray stream;
    for (int w = 1500; w < 1590; ++w) stream += WeightFrame(w);
    QStringList streamShown;
    for (int w = 1500; w < 1590; ++w) streamShown << QString::number(w);
    const Row rows[] = {
        {"1024 bytes then the rest", {stream.left(1024), stream.mid(1024)}, streamShown, {}},
        {"cut inside the weight digits",
         {WeightFrame(1560) + WeightFrame(1570).left(5), WeightFrame(1570).mid(5)},
         {"1560", "1570"},
         {}},
        {"noise between frames",
         {"\x01\x02" + WeightFrame(1560) + "\r\n" + WeightFrame(1570)},
         {"1560", "1570"},
         {"重量: 丢弃不成帧的字节 4"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.Feed(1, 1);
        f.shown.clear();
        f.events.clear();
        f.core->WeightList.clear();
        for (const QByteArray& d : r.deliveries) f.FeedBytes(d);
        EXPECT_EQ(f.shown, r.shown);
        EXPECT_EQ(f.core->WeightList.size(), static_cast<std::size_t>(r.shown.size()));
        QStringList traces;
        for (const QString& e : f.events)
            if (e.startsWith("trace:")) traces << e.mid(6);
        EXPECT_EQ(traces, r.dropTraces);
    }
}

TEST(WeighCapture, DroppedBytesAreTracedAtMostOncePerSecond) {
    CycleFixture f;
    const auto drops = [&] { return f.After(QString::fromUtf8("trace:重量: 丢弃不成帧的字节 ")); };
    f.FeedBytes("x" + stationtest::WeightFrame(1));
    EXPECT_EQ(drops(), QStringList{"1"});
    f.Advance(100);
    f.FeedBytes("xx" + stationtest::WeightFrame(1));
    f.Advance(100);
    f.FeedBytes("xxx" + stationtest::WeightFrame(1));
    EXPECT_EQ(drops(), QStringList{"1"});  // held back for the rest of the second
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return drops().size() == 2; }, 3000));
    EXPECT_EQ(drops(), (QStringList{"1", "5"}));
    f.Advance(1000);
    f.FeedBytes("xxxx" + stationtest::WeightFrame(1));
    EXPECT_EQ(drops(), (QStringList{"1", "5", "4"}));
}

// A line that only ever sends noise is traced once a second with the count, not once per
// delivery (ten lines a second, for months).
TEST(WeighCapture, DeliveriesWithoutAFrameAreTracedAtMostOncePerSecond) {
    CycleFixture f;
    const auto rejected = [&] {
        return f.After(QString::fromUtf8("trace:重量: 非法长度过长退出"));
    };
    const QByteArray noise("AAAAAAAA0AAA", 12);
    f.FeedBytes(noise);
    EXPECT_EQ(rejected(), QStringList{""});
    for (int i = 0; i < 3; ++i) {
        f.Advance(100);
        f.FeedBytes(noise);
    }
    EXPECT_EQ(rejected(), QStringList{""});  // held back for the rest of the second
    ASSERT_TRUE(stationtest::RunEventsUntil([&] { return rejected().size() == 2; }, 3000));
    EXPECT_EQ(rejected(), (QStringList{"", QString::fromUtf8(" (3 次)")}));
    EXPECT_TRUE(f.Submits().isEmpty());
}

TEST(WeighCapture, NegativeReadingsTakeTheZeroBranch) {
    CycleFixture f;
    f.Feed(-1500, 300);  // steady below zero: an empty bridge, never a truck
    EXPECT_EQ(f.Submits(), QStringList{"submit:demo:0::"});
    EXPECT_EQ(f.statusQueries, 0);
    EXPECT_TRUE(f.core->WeightList.empty());
    EXPECT_EQ(f.shown.back(), "-1500");
    f.Feed(1500, 100);  // a truck afterwards is weighed as usual
    ASSERT_EQ(f.Submits().size(), 2);
    EXPECT_TRUE(f.Submits()[1].startsWith("submit:demo:1500:"));
}

TEST(WeighCapture, ErrorEndsTheDeliveryAndClearsProcessing) {
    CycleFixture f;
    f.duringSubmit = [] { throw std::runtime_error("camera library failed"); };
    f.Feed(1560, 100);
    EXPECT_EQ(f.events.back(), QString::fromUtf8("trace:====称重异常============================"));
    EXPECT_FALSE(f.core->Busy());
    EXPECT_FALSE(f.core->WeightSubmitted);  // the error came before the lock
    f.duringSubmit = nullptr;
    f.Feed(1560, 100);
    EXPECT_TRUE(f.core->WeightSubmitted);
}

}  // namespace

namespace {

// A station stopped (or cut off) during a capture leaves the order's pictures in pic/; the
// next start removes them, and only them.
TEST(KeptOrders, PicturesOfAnOrderCutShortAreRemovedAtTheNextStart) {
    CycleFixture f;
    const QString pic = f.session.AppPath + "pic/";
    ASSERT_TRUE(QDir().mkpath(pic + "unsent"));
    struct Row {
        const char* name;
        bool removed;
    };
    const Row rows[] = {
        {"20261213101010_1.jpg", true},          // front picture of the order in flight
        {"20261213101010_2.jpg", true},          // rear
        {"20261213101010_2.jpg.a1B2c3", true},   // the library's unfinished picture
        {"unsent/20261213090000_1.jpg", false},  // kept for review
        {"20261213101010_3.jpg", false},         // not a name of ours
        {"site-plan.jpg", false},
        {"20261213101010_1.jpg.txt", false},
    };
    for (const Row& r : rows) {
        QFile file(pic + r.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << r.name;
        file.write("\xff\xd8picture\xff\xd9");
    }
    f.session.Config.yiBiaoCom = "/nonexistent/vemora-com";
    f.core->StartBringUp();
    for (const Row& r : rows) EXPECT_EQ(!QFile::exists(pic + r.name), r.removed) << r.name;
    EXPECT_EQ(f.Count(QString::fromUtf8("log:上次未完成的称重单的照片已删除: 3 张")), 1);
    f.core->tmr_ConnectDevice.stop();
}

// A stop cancels the exchange in flight and its outcome is never handled: a weighing whose
// pictures were being taken or whose order was being sent is kept for review, with the
// pictures whose capture completed.
TEST(KeptOrders, AWeighingCutShortByAStopIsKept) {
    enum class Hold { status, front, rear, order };
    struct Row {
        const char* name;
        Hold hold;
        bool kept;
        bool front, rear;   // the pictures kept with it
        const char* trace;  // how the trace begins
    };
    const Row rows[] = {
        {"during the readiness query: nothing taken yet", Hold::status, false, false, false, ""},
        {"during the front capture", Hold::front, true, false, false,
         "程序退出时称重单未提交 (重量 1560 千克)，已保留在 pic/unsent，没有照片"},
        {"during the rear capture", Hold::rear, true, true, false,
         "程序退出时称重单未提交 (重量 1560 千克)，已保留在 pic/unsent，照片: "},
        {"while the order is being sent", Hold::order, true, true, true,
         "程序退出时称重单正在提交, 是否已提交未知 (重量 1560 千克)，已保留在 pic/unsent，照片: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        stationtest::WorkerHold hold;
        const auto wait = [&hold] { hold.Wait(); };
        if (r.hold == Hold::status) f.duringStatus = wait;
        if (r.hold == Hold::order) f.duringSubmit = wait;
        if (r.hold == Hold::front || r.hold == Hold::rear)
            f.sdk.duringCapture = [&hold, camera = r.hold == Hold::front ? 0 : 1](std::int32_t id) {
                if (id == camera) hold.Wait();
            };
        f.Feed(1560, 99);
        const QByteArray last = stationtest::WeightFrame(1560);
        f.core->Comm1ReceiveData(&f.core->Comm1, last.constData(),
                                 static_cast<std::uint16_t>(last.size()));
        const bool reached = stationtest::RunEventsUntil([&] { return hold.Holding(); }, 10000);
        // Its outcome is posted to this thread, which handles no event before the stop.
        hold.Release();
        ASSERT_TRUE(reached);
        f.core.reset();

        const QDir unsent(f.session.AppPath + "pic/unsent");
        const QStringList orders = unsent.entryList({"*.json"}, QDir::Files);
        const QStringList traces = f.After(QString::fromUtf8("trace:程序退出时"));
        if (!r.kept) {
            EXPECT_TRUE(orders.isEmpty());
            EXPECT_TRUE(traces.isEmpty());
            continue;
        }
        ASSERT_EQ(orders.size(), 1);
        QFile json(unsent.filePath(orders[0]));
        ASSERT_TRUE(json.open(QIODevice::ReadOnly));
        const QJsonObject fields = QJsonDocument::fromJson(json.readAll()).object();
        EXPECT_EQ(fields["weight"].toInt(), 1560);
        EXPECT_EQ(fields["picture1"].toString().endsWith("_1.jpg"), r.front);
        EXPECT_EQ(fields["picture2"].toString().endsWith("_2.jpg"), r.rear);
        EXPECT_EQ(unsent.entryList({"*.jpg"}, QDir::Files).size(), int(r.front) + int(r.rear));
        ASSERT_EQ(traces.size(), 1) << f.events.join('\n').toStdString();
        EXPECT_TRUE(
            (QString::fromUtf8("程序退出时") + traces[0]).startsWith(QString::fromUtf8(r.trace)))
            << traces[0].toStdString();
    }
}

TEST(KeptOrders, OlderThan30DaysAreRemovedAndTheRestCounted) {
    testkit::TempDir dir;
    const QString pic = QString::fromStdString(dir.Path()) + "/pic/";
    const QDateTime now(QDate(2026, 12, 12), QTime(12, 0));
    TKeptOrder order;
    order.weight = 1560;
    order.time = now;
    KeepOrder(pic, order);
    order.time = now.addSecs(1);
    KeepOrder(pic, order);
    EXPECT_EQ(PruneKeptOrders(pic, now).kept, 2);
    // Thirty-one days later the first two are gone; one kept since stays.
    order.time = now.addDays(31);
    const TKeptPaths fresh = KeepOrder(pic, order);
    for (const QFileInfo& f : QDir(pic + "unsent").entryInfoList(QDir::Files)) {
        QFile file(f.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(f.absoluteFilePath() == fresh.json ? now.addDays(31) : now,
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(PruneKeptOrders(pic, now.addDays(31)).kept, 1);
    EXPECT_EQ(QDir(pic + "unsent").entryList(QDir::Files).size(), 1);
}

// Kept orders older than 30 days go at start, each said with its weight; a wall clock that
// looks wrong (every kept order past the limit, a file from the future) removes none. Nine
// kept orders once went at a start after a clock jump, said only as a count of 0.
TEST(KeptOrders, OldOnesAreRemovedAndSaidUnlessTheClockLooksWrong) {
    struct Row {
        const char* name;
        std::vector<int> ageDays;  // one kept order with two pictures each
        std::vector<bool> removed;
        const char* trace;  // how the trace about them begins; null: nothing traced
    };
    const Row rows[] = {
        {"one old, one new",
         {31, 1},
         {true, false},
         "未提交的称重单超过30天已删除: 1 单, 3 个文件"},
        {"all past the limit: the clock jumped ahead",
         {31, 40},
         {false, false},
         "未提交的称重单未删除, 时钟可能有误: 最新的一单也超过 30 天"},
        {"a file from the future: the clock went back",
         {31, -2},
         {false, false},
         "未提交的称重单未删除, 时钟可能有误: "},
        {"none old", {1, 29}, {false, false}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        const QString pic = f.session.AppPath + "pic/";
        ASSERT_TRUE(QDir().mkpath(pic));
        std::vector<TKeptPaths> kept;
        for (std::size_t i = 0; i < r.ageDays.size(); ++i) {
            TKeptOrder order;
            order.weight = 1000 + static_cast<std::int32_t>(i);
            order.time = f.now.addDays(-r.ageDays[i]);
            order.front = pic + QString("front%1.jpg").arg(i);
            order.rear = pic + QString("rear%1.jpg").arg(i);
            testkit::WriteFile(order.front.toStdString(),
                               "\xff\xd8"
                               "front");
            testkit::WriteFile(order.rear.toStdString(),
                               "\xff\xd8"
                               "rear");
            kept.push_back(KeepOrder(pic, order));
            for (const QString& path : {kept.back().json, kept.back().front, kept.back().rear}) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
                ASSERT_TRUE(file.setFileTime(order.time, QFileDevice::FileModificationTime));
            }
        }
        f.session.Config.yiBiaoCom = "/nonexistent/vemora-com";
        f.core->StartBringUp();
        f.core->tmr_ConnectDevice.stop();
        int left = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            for (const QString& path : {kept[i].json, kept[i].front, kept[i].rear})
                EXPECT_EQ(!QFile::exists(path), r.removed[i]) << path.toStdString();
            if (!r.removed[i]) ++left;
            // A removed order is named with its weight and time.
            const QString said = QString::fromUtf8("trace:已删除: pic/unsent/%1 (重量 %2, 时间 %3)")
                                     .arg(QFileInfo(kept[i].json).fileName())
                                     .arg(1000 + i)
                                     .arg(f.now.addDays(-r.ageDays[i]).toString(Qt::ISODate));
            EXPECT_EQ(f.Count(said), r.removed[i] ? 1 : 0);
        }
        const QStringList traced = f.After(QString::fromUtf8("trace:未提交的称重单"));
        if (r.trace) {
            ASSERT_EQ(traced.size(), 1);
            EXPECT_TRUE((QString::fromUtf8("未提交的称重单") + traced[0]).startsWith(r.trace))
                << traced[0].toStdString();
        } else {
            EXPECT_TRUE(traced.isEmpty());
        }
        EXPECT_EQ(f.Count(QString::fromUtf8("log:未提交的称重单: %1 单 (pic/unsent)").arg(left)),
                  1);
    }
}

}  // namespace
