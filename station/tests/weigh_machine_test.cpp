// The weigh cycle's state machine driven directly: readings and outcomes in, effects and
// exchange requests out, without a window, a thread or a device.
#include <gtest/gtest.h>

#include <QStringList>

#include "station/core/session.h"
#include "station/core/weigh_cycle.h"

namespace {

// One input: a reading ("r" with kg, repeated times) or the outcome of the request in flight.
struct Input {
    // 'f' sets neither ok nor raised, 'x' sets raised; each answers the step in flight when it is
    // reached.
    char kind;  // 'r' reading, 'o' outcome ok, 'f' outcome not ok, 'x' the exchange raised
    int kg = 0;
    int times = 1;
};
// A run of one weight fed times times.
Input R(int kg, int times = 1) {
    return {'r', kg, times};
}
const Input Ok{'o'};
const Input No{'f'};
const Input Raised{'x'};

// Wires every output of the cycle into one effects list, so a row can check the order of speech,
// logs, traces, requests and file removals together.
class Machine {
public:
    Machine() {
        session.AppPath = "/site/";
        session.DiBangInfo.username = "demo";
        session.DiBangInfo.bulkId = "1001";
        session.Config.weight_same_count = 100;
        TCycleOutput out;
        // The tick stays at the clock field's starting value, since nothing in these tests changes
        // it.
        out.tick = [this] { return clock; };
        // A fixed time, so kFront and kRear are the picture paths the cycle builds.
        out.now = [] { return QDateTime(QDate(2026, 12, 12), QTime(9, 0, 0)); };
        out.speak = [this](const QString& t) { effects << "speak:" + t; };
        out.addLog = [this](const QString& t) { effects << "log:" + t; };
        out.writeTrace = [this](const QString& t) { effects << "trace:" + t; };
        // Stores the request as pending, so the next outcome in Run answers this request.
        out.start = [this](const TCycleRequest& r) {
            pending = r;
            effects << Describe(r);
        };
        // Records the removal and reports success without touching the disk.
        out.removeFile = [this](const QString& p) {
            effects << "remove:" + p;
            return true;
        };
        cycle = std::make_unique<TWeighCycle>(session, out);
    }
    // Text form of a request as it appears in effects; an Order carries username, weight and both
    // picture paths, which are empty after a failed capture, e.g. "order:demo:1560::".
    static QString Describe(const TCycleRequest& r) {
        switch (r.step) {
            case TCycleStep::StatusQuery:
                return "query:" + r.bulkId;
            case TCycleStep::FrontCapture:
                return "front:" + r.picturePath;
            case TCycleStep::RearCapture:
                return "rear:" + r.picturePath;
            case TCycleStep::Order:
                return QStringLiteral("order:%1:%2:%3:%4").arg(r.username).arg(r.weight).arg(
                    r.frontPath, r.rearPath);
            case TCycleStep::ZeroOrder:
                return "zero:" + r.username;
            case TCycleStep::Idle:
                break;
        }
        return "?";
    }
    // Readings go to Reading one by one; any other input becomes a result for pending.step, so an
    // outcome always answers the request last started.
    void Run(const std::vector<Input>& inputs) {
        for (const Input& in : inputs) {
            if (in.kind == 'r') {
                for (int i = 0; i < in.times; ++i) cycle->Reading(in.kg);
                continue;
            }
            TCycleResult result;
            result.step = pending.step;
            result.ok = in.kind == 'o';
            result.raised = in.kind == 'x';
            cycle->Complete(result);
        }
    }
    TStationSession session;
    std::unique_ptr<TWeighCycle> cycle;
    TCycleRequest pending;
    QStringList effects;
    // Starting tick for every Machine.
    std::uint64_t clock = 1000000;
};

// AppPath "/site/" plus pic/, a stamp from the fixed time, and _1 for the front picture or _2 for
// the rear one.
const QString kFront = "/site/pic/20261212090000_1.jpg";
const QString kRear = "/site/pic/20261212090000_2.jpg";

// Only the tail of effects is checked, so each row lists just the effects that make its point.
TEST(WeighMachine, CycleTable) {
    struct Row {
        const char* name;
        std::vector<Input> inputs;
        QStringList effects;  // the tail of the effects, in order
        TCycleStep step;      // in flight afterwards
        bool locked;
    };
    // In the ready row the four Oks answer, in order, the query, the front capture, the rear
    // capture and the order. In "the load left during the query", 1571 is 11 from 1560, so the
    // query is voided even though the last reading was 1560 again. In "the bridge emptied during
    // the order", three zeros and five 2000s are refused, giving eight traces, and the order's
    // answer then removes the pictures and sends the zero order.
    const std::vector<Row> rows = {
        {"zero held for three readings asks for one zero order", {R(0, 3)},
         {"log:重量清零提交", "zero:demo"}, TCycleStep::ZeroOrder, false},
        {"zero for fewer readings asks nothing", {R(0, 2)}, {}, TCycleStep::Idle, false},
        {"readings during the zero order are refused",
         {R(0, 3), R(1560, 2)},
         {"zero:demo", "trace:重量未处理完毕", "trace:重量未处理完毕"},
         TCycleStep::ZeroOrder, false},
        {"zero order done: further zeros ask nothing", {R(0, 3), Ok, R(0, 3)}, {"zero:demo"},
         TCycleStep::Idle, false},
        {"a stable load asks whether the bridge is ready", {R(1560, 100)}, {"query:1001"},
         TCycleStep::StatusQuery, false},
        {"readings during the query are refused and not collected",
         {R(1560, 100), R(1570, 3), No},
         {"trace:重量未处理完毕", "trace:重量未处理完毕", "trace:重量未处理完毕", "log:请扫码后称重",
          "speak:请扫码后称重"},
         TCycleStep::Idle, false},
        {"ready: speech, both captures, the order, the lock, pictures removed",
         {R(1560, 100), Ok, Ok, Ok, Ok},
         {"query:1001", "speak:重量1560千克", "log:==重量稳定了,开始拍照==", "front:" + kFront,
          "log:==前拍照成功==", "rear:" + kRear, "log:==后拍照成功==",
          "order:demo:1560:" + kFront + ":" + kRear, "remove:" + kFront, "remove:" + kRear},
         TCycleStep::Idle, true},
        {"failed captures leave their pictures out",
         {R(1560, 100), Ok, No, No, Ok},
         {"log:==前拍照失败==", "rear:" + kRear, "log:==后拍照失败==", "order:demo:1560::"},
         TCycleStep::Idle, true},
        {"refused order keeps the pictures and still locks",
         {R(1560, 100), Ok, Ok, Ok, No},
         {"order:demo:1560:" + kFront + ":" + kRear,
          "trace:重量提交失败,照片保留: " + kFront + " " + kRear},
         TCycleStep::Idle, true},
        {"locked: the done prompt", {R(1560, 100), Ok, Ok, Ok, Ok, R(1560)},
         {"speak:称重完成请下磅", "log:称重完成请下磅", "trace:重量已提交，等待为0的时候在进行称重"},
         TCycleStep::Idle, true},
        {"locked, then zero unlocks with a zero order",
         {R(1560, 100), Ok, Ok, Ok, Ok, R(0, 3)}, {"log:重量清零提交", "zero:demo"},
         TCycleStep::ZeroOrder, false},
        {"a query that raised ends the step without the lock",
         {R(1560, 100), Raised}, {"query:1001", "trace:====称重异常============================"},
         TCycleStep::Idle, false},
        {"an order that raised ends the step without the lock",
         {R(1560, 100), Ok, Ok, Ok, Raised},
         {"order:demo:1560:" + kFront + ":" + kRear, "trace:====称重异常============================"},
         TCycleStep::Idle, false},
        // A slow cloud: the bridge empties and the next truck drives on during the order.
        {"the bridge emptied during the order: unlocked with a zero order",
         {R(1560, 100), Ok, Ok, Ok, R(0, 3), R(2000, 5), Ok},
         {"order:demo:1560:" + kFront + ":" + kRear, "trace:重量未处理完毕",
          "trace:重量未处理完毕", "trace:重量未处理完毕", "trace:重量未处理完毕",
          "trace:重量未处理完毕", "trace:重量未处理完毕", "trace:重量未处理完毕",
          "trace:重量未处理完毕", "remove:" + kFront, "remove:" + kRear, "log:重量清零提交",
          "zero:demo"},
         TCycleStep::ZeroOrder, false},
        {"the bridge emptied during the order: the next truck is weighed",
         {R(1560, 100), Ok, Ok, Ok, R(0, 3), R(2000, 5), Ok, Ok, R(2000, 100)},
         {"zero:demo", "query:1001"}, TCycleStep::StatusQuery, false},
        {"the bridge emptied during a capture that raised",
         {R(1560, 100), Ok, R(0, 3), Raised, R(2000)},
         {"trace:====称重异常============================", "log:重量清零提交", "zero:demo",
          "trace:重量未处理完毕"},
         TCycleStep::ZeroOrder, false},
        // A slow readiness answer: it counts only for the load still on the bridge.
        {"the load left during the query: nothing taken, the weighing starts over",
         {R(1560, 100), R(1560, 2), R(1571), R(1560), Ok},
         {"trace:重量未处理完毕",
          "trace:磅上重量在查询期间变化 (1560千克 → 1571千克)，本次称重作废，重新称重"},
         TCycleStep::Idle, false},
        {"the load left during the query: the next load is weighed",
         {R(1560, 100), R(2000), Ok, R(2000, 100)}, {"query:1001"}, TCycleStep::StatusQuery,
         false},
        {"the bridge emptied during the query: dropped, then the zero order",
         {R(1560, 100), R(0, 3), Ok},
         {"trace:磅上重量在查询期间变化 (1560千克 → 0千克)，本次称重作废，重新称重",
          "log:重量清零提交", "zero:demo"},
         TCycleStep::ZeroOrder, false},
        {"the load stayed within 10 kg during the query: weighed",
         {R(1560, 100), R(1570), R(1550), Ok}, {"query:1001", "trace:重量未处理完毕",
          "trace:重量未处理完毕", "speak:重量1560千克", "log:==重量稳定了,开始拍照==",
          "front:" + kFront}, TCycleStep::FrontCapture, false},
        {"a zero order that raised is asked again at the next zero",
         {R(0, 3), Raised, R(0)},
         {"zero:demo", "trace:====称重异常============================", "log:重量清零提交",
          "zero:demo"},
         TCycleStep::ZeroOrder, false},
        // One garbled frame, or an empty bridge that flickers by a division, is not a return
        // to zero.
        {"one zero reading under a truck just weighed keeps the lock",
         {R(1560, 100), Ok, Ok, Ok, Ok, R(0), R(1560, 100)},
         {"speak:称重完成请下磅", "log:称重完成请下磅", "trace:重量已提交，等待为0的时候在进行称重"},
         TCycleStep::Idle, true},
        {"one zero reading during the order keeps the lock",
         {R(1560, 100), Ok, Ok, Ok, R(0), R(1560, 5), Ok},
         {"remove:" + kFront, "remove:" + kRear}, TCycleStep::Idle, true},
        {"an empty bridge that flickers sends no further zero order",
         {R(0, 3), Ok, R(10), R(0), R(10), R(0), R(20, 2), R(0, 2), R(10), R(0, 3)},
         {"zero:demo"}, TCycleStep::Idle, false},
        {"a load held for three readings: the next zero held sends its zero order",
         {R(0, 3), Ok, R(10, 3), R(0, 3)}, {"zero:demo", "log:重量清零提交", "zero:demo"},
         TCycleStep::ZeroOrder, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Machine m;
        m.Run(r.inputs);
        // Checked first so the tail taken by mid never starts before the first effect; on failure
        // the whole effects list is printed.
        ASSERT_GE(m.effects.size(), r.effects.size()) << m.effects.join('\n').toStdString();
        // mid from size minus n gives the last n effects.
        EXPECT_EQ(m.effects.mid(m.effects.size() - r.effects.size()), r.effects)
            << m.effects.join('\n').toStdString();
        // The step still waiting for an outcome once every input has been run.
        EXPECT_EQ(m.cycle->Step(), r.step);
        // Set only after the order step completes without raising, whether it was accepted or
        // refused.
        EXPECT_EQ(m.cycle->WeightSubmitted, r.locked);
    }
}

// A result whose step differs from the step in flight leaves the step and the lock as they were.
TEST(WeighMachine, OutcomeOfAnotherStepIsIgnored) {
    Machine m;
    m.Run({R(1560, 100)});
    ASSERT_EQ(m.cycle->Step(), TCycleStep::StatusQuery);
    TCycleResult stray;
    stray.step = TCycleStep::Order;
    stray.ok = true;
    m.cycle->Complete(stray);
    EXPECT_EQ(m.cycle->Step(), TCycleStep::StatusQuery);
    EXPECT_FALSE(m.cycle->WeightSubmitted);
}

TEST(WeighMachine, DecidesOnlyOnReadingsAfterTheStep) {
    // 99 readings, a zero order in between would have restarted the list; readings refused
    // during a step never count toward the window.
    Machine m;
    // Three zeros start the zero order; the 150 readings of 1560 come while it is in flight and
    // are refused; after Ok, 99 fresh readings are one short of the window of 100.
    m.Run({R(0, 3), R(1560, 150), Ok, R(1560, 99)});
    EXPECT_EQ(m.cycle->WeightList.size(), 99u);
    EXPECT_EQ(m.cycle->Step(), TCycleStep::Idle);
    // The 100th reading after the step completes the window and starts the readiness query.
    m.Run({R(1560)});
    EXPECT_EQ(m.cycle->Step(), TCycleStep::StatusQuery);
}

}  // namespace
