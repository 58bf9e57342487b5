// The weigh cycle's states, stability rule, list cap and announcement throttles.
#include <gtest/gtest.h>

#include <vector>

#include "station/tests/cycle_fixture.h"

namespace {

using stationtest::CycleFixture;

// The weights of the orders the cycle submitted, in order.
std::vector<int> SubmittedWeights(CycleFixture& f) {
    // Takes the third ':'-separated field of each submit record as the weight, so a record
    // "a:b:1560:c" gives 1560; QString::toInt returns 0 for a field that is not a number.
    std::vector<int> weights;
    for (const QString& s : f.Submits()) weights.push_back(s.section(':', 2, 2).toInt());
    return weights;
}

// A run of identical indicator readings: kg is fed times times in a row.
struct Readings {
    int kg;
    int times;
};

// One scenario: the configured window W, the fixture's answer to the readiness query, the readings
// fed, and the state expected once they are all fed.
struct StateRow {
    const char* name;
    // Passed to the fixture as weight_same_count; wAfter below shows that values under 100 are
    // raised to 100 and larger ones kept.
    int W;
    bool ready;
    std::vector<Readings> runs;
    std::vector<int> orders;  // weights submitted, in order
    // How many readiness queries the fixture received.
    int statusQueries;
    // Readings still held in WeightList at the end, i.e. collected toward a window that has not
    // yet produced a weighing.
    size_t listSize;
    bool weightSubmitted;
    bool zeroSubmitted;
    int wAfter;
};

// Worked traces: with W 100 and not ready, 250 readings of 1560 query at the 100th and the 200th,
// each time emptying the list, so 2 queries and 50 readings remain. In "one outlier keeps it
// unstable" the newest 1011 is 11 from the 1000s, more than 10, so the full 100 stay unweighed; in
// "outlier leaves the window" the 1011 is oldest and the newest 100 agree.
TEST(WeighCycle, StateTable) {
    const std::vector<StateRow> rows = {
        {"zero held for three readings sends a zero order",
         100,
         true,
         {{0, 3}},
         {0},
         0,
         0,
         false,
         true,
         100},
        {"two zero readings send nothing yet", 100, true, {{0, 2}}, {}, 0, 0, false, false, 100},
        {"further zeros send nothing", 100, true, {{0, 6}}, {0}, 0, 0, false, true, 100},
        {"99 readings are not enough", 100, true, {{1560, 99}}, {}, 0, 99, false, false, 100},
        {"100 steady readings weigh and lock",
         100,
         true,
         {{1560, 100}},
         {1560},
         1,
         0,
         true,
         false,
         100},
        {"W 5 is raised to 100", 5, true, {{1560, 99}}, {}, 0, 99, false, false, 100},
        {"W 150 needs 150", 150, true, {{1560, 149}, {1561, 1}}, {1561}, 1, 0, true, false, 150},
        // A count of 0 or less once emptied the list at every reading: nothing was weighed.
        {"W 0 is raised to 100 and weighs", 0, true, {{1560, 300}}, {1560}, 1, 0, true, false, 100},
        {"W below 0 is raised to 100 and weighs",
         -3,
         true,
         {{1560, 300}},
         {1560},
         1,
         0,
         true,
         false,
         100},
        {"one outlier keeps it unstable",
         100,
         true,
         {{1000, 99}, {1011, 1}},
         {},
         0,
         100,
         false,
         false,
         100},
        {"outlier leaves the window",
         100,
         true,
         {{1011, 1}, {1000, 100}},
         {1000},
         1,
         0,
         true,
         false,
         100},
        {"not ready empties the list", 100, false, {{1560, 100}}, {}, 1, 0, false, false, 100},
        {"not ready asks again after W more",
         100,
         false,
         {{1560, 250}},
         {},
         2,
         50,
         false,
         false,
         100},
        {"locked readings are not collected",
         100,
         true,
         {{1560, 100}, {1560, 60}},
         {1560},
         1,
         0,
         true,
         false,
         100},
        {"zero unlocks with a zero order",
         100,
         true,
         {{1560, 100}, {0, 3}},
         {1560, 0},
         1,
         0,
         false,
         true,
         100},
        {"every return to zero reports once",
         100,
         true,
         {{0, 3}, {1560, 100}, {0, 3}, {20, 3}, {0, 3}},
         {0, 1560, 0, 0},
         1,
         0,
         false,
         true,
         100},
        // A garbled frame, or an empty bridge that flickers by a division.
        {"one zero reading under a weighed truck keeps the lock",
         100,
         true,
         {{1560, 100}, {0, 1}, {1560, 200}, {0, 2}, {1560, 100}},
         {1560},
         1,
         0,
         true,
         false,
         100},
        {"a flicker is no return to zero",
         100,
         true,
         {{0, 3}, {20, 1}, {0, 1}, {20, 2}, {0, 3}},
         {0},
         0,
         0,
         false,
         true,
         100},
        {"zero midway starts the collection over",
         100,
         true,
         {{1560, 60}, {0, 1}, {1560, 60}},
         {},
         0,
         60,
         false,
         false,
         100},
    };
    // Each row builds its own fixture, so no lock, list or throttle state carries from one row to
    // the next.
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f(r.W);
        f.ready = r.ready;
        for (const Readings& run : r.runs) f.Feed(run.kg, run.times);
        EXPECT_EQ(SubmittedWeights(f), r.orders);
        EXPECT_EQ(f.statusQueries, r.statusQueries);
        // The window count left after a weighing, a reset or a not-ready answer: 0 after a
        // weighing, and 60 in "zero midway" because the zero reading discarded the first 60.
        EXPECT_EQ(f.core->WeightList.size(), r.listSize);
        EXPECT_EQ(f.core->WeightSubmitted, r.weightSubmitted);
        EXPECT_EQ(f.core->ZeroSubmitted, r.zeroSubmitted);
        EXPECT_EQ(f.session.Config.weight_same_count, r.wAfter);
        // Every row must end with no exchange still in flight.
        EXPECT_FALSE(f.core->Busy());
    }
}

// A slow cloud: the answer to one step is held back while the indicator goes on reading.
struct SlowRow {
    const char* name;
    // Selects which fixture hook blocks the worker: duringStatus for StatusQuery, duringSubmit for
    // Order.
    TCycleStep held;                  // the step whose answer waits
    std::vector<Readings> meanwhile;  // readings that come while it waits
    std::vector<Readings> after;      // readings once it answered
    std::vector<int> orders;          // weights submitted, in order
    // Calls to the device SDK whose name begins with "capture"; one weighing makes two, front and
    // rear.
    int captures;
    int donePrompts;  // "称重完成请下磅" spoken
};

// In the first row the truck leaves and a 2000 kg load arrives while the 1560 order waits;
// afterwards 1560, a zero order and 2000 are sent, giving 4 captures. In "the load stays within 10
// kg", 1570 and 1550 stay within 10 of 1560, so the held query still leads to a weighing.
TEST(WeighCycle, SlowCloudTable) {
    const std::vector<SlowRow> rows = {
        {"the truck leaves during the order and the next one is weighed",
         TCycleStep::Order,
         {{1560, 3}, {0, 3}, {2000, 5}},
         {{2000, 100}},
         {1560, 0, 2000},
         4,
         0},
        {"the truck leaves during the readiness query: nothing is taken or sent for it",
         TCycleStep::StatusQuery,
         {{0, 3}, {2000, 5}},
         {{2000, 100}},
         {0, 2000},
         2,
         0},
        {"the bridge empties during the readiness query",
         TCycleStep::StatusQuery,
         {{1560, 3}, {0, 5}},
         {{0, 2}},
         {0},
         0,
         0},
        {"the load stays within 10 kg during the readiness query",
         TCycleStep::StatusQuery,
         {{1570, 3}, {1550, 2}},
         {},
         {1560},
         2,
         0},
        {"the truck stays during the order: locked",
         TCycleStep::Order,
         {{1560, 5}},
         {{1560, 5}},
         {1560},
         2,
         1},
    };
    for (const SlowRow& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        stationtest::WorkerHold hold;
        (r.held == TCycleStep::StatusQuery ? f.duringStatus : f.duringSubmit) = [&hold] {
            hold.Wait();
        };
        // 99 readings leave the window one short of the default 100.
        f.Feed(1560, 99);
        const QByteArray last = stationtest::WeightFrame(1560);
        // The 100th reading completes the window and starts the query on the worker; it is handed
        // straight to Comm1ReceiveData rather than through Feed.
        f.core->Comm1ReceiveData(&f.core->Comm1, last.constData(),
                                 static_cast<std::uint16_t>(last.size()));
        // The readings below are recorded on this thread: the worker, which records its calls
        // too, must be in the hold first.
        const bool reached = stationtest::RunEventsUntil(
            [&] { return f.core->Cycle.Step() == r.held && hold.Holding(); }, 10000);
        // The meanwhile readings are fed only once the worker is known to be held, so they always
        // land while the step is in flight.
        if (reached)
            for (const Readings& run : r.meanwhile)
                for (int i = 0; i < run.times; ++i) {
                    const QByteArray frame = stationtest::WeightFrame(run.kg);
                    f.core->Comm1ReceiveData(&f.core->Comm1, frame.constData(),
                                             static_cast<std::uint16_t>(frame.size()));
                }
        // Released before the ASSERT because ASSERT_TRUE returns from the test on failure, and the
        // worker would otherwise stay blocked.
        hold.Release();
        ASSERT_TRUE(reached);
        // Lets the released step and anything it started finish before the after readings are fed.
        ASSERT_TRUE(f.Settle());
        for (const Readings& run : r.after) f.Feed(run.kg, run.times);
        EXPECT_EQ(SubmittedWeights(f), r.orders);
        // rfind with position 0 matches only at the start, so this counts calls whose name begins
        // with "capture".
        EXPECT_EQ(std::count_if(f.sdk.calls.begin(), f.sdk.calls.end(),
                                [](const std::string& c) { return c.rfind("capture", 0) == 0; }),
                  r.captures);
        // The done prompt is spoken only when a locked load stays on the bridge after its order,
        // as in the last row.
        EXPECT_EQ(f.Count(QString::fromUtf8("speak:称重完成请下磅")), r.donePrompts);
        EXPECT_FALSE(f.core->Busy());
    }
}

// Alternating 1000 and 1100 readings are never stable, so the list grows up to the cap of W times
// 50.
TEST(WeighCycle, UnstableLoadStartsOverAboveWTimes50) {
    CycleFixture f(5);  // raised to 100: the cap becomes 5000
    // 5000 readings reach the cap exactly and the list is kept.
    for (int i = 0; i < 5000; ++i) f.Feed(i % 2 ? 1100 : 1000);
    EXPECT_EQ(f.core->WeightList.size(), 5000u);
    // The 5001st reading exceeds the cap: the list is emptied, and this reading is not kept
    // either.
    f.Feed(1000);
    EXPECT_TRUE(f.core->WeightList.empty());
    // Collection starts over from this reading.
    f.Feed(1000);
    EXPECT_EQ(f.core->WeightList.size(), 1u);
    EXPECT_TRUE(f.Submits().isEmpty());
}

// Stability is measured against the newest reading only: 990 and 1010 differ by 20 from each
// other, but each is within 10 of the newest 1000.
TEST(WeighCycle, ReadingsWithinTenOfTheNewestAreStable) {
    CycleFixture f;
    for (int i = 0; i < 99; ++i) f.Feed(i % 2 ? 1010 : 990);  // 20 apart from each other
    f.Feed(1000);
    EXPECT_EQ(f.Submits().size(), 1);
    EXPECT_TRUE(f.core->WeightSubmitted);
}

TEST(WeighCycle, UnstableTraceNamesTheNewestAndTheFirstOutlier) {
    CycleFixture f;
    f.Feed(1000, 50);
    f.Feed(1020, 49);
    f.Feed(1000, 1);
    // The trace names the newest reading and the first reading in the list that differs from it by
    // more than 10: 1020 after the fifty 1000s.
    EXPECT_EQ(f.events.back(), QString::fromUtf8("trace:重量未满足稳定条件：1000千克 - 1020千克"));
    // The newest reading is shown even when the window is unstable.
    EXPECT_EQ(f.shown.back(), "1000");
}

// Announcement throttles on the fake clock: steps of (ms to advance, weight, readings).
struct Step {
    std::uint64_t advance;
    int kg;
    int times;
};

// Expected counts of the done prompt and the scan prompt, spoken and logged, after a sequence of
// clock steps.
struct ThrottleRow {
    const char* name;
    bool ready;
    std::vector<Step> steps;
    int doneSpoken;  // "称重完成请下磅" spoken
    int doneLogged;  // its log lines
    int scanSpoken;  // "请扫码后称重" spoken
    int scanLogged;  // its log lines
};

// Worked throttle: the done prompt needs more than 5000 ms since the last prompt, so 5000 is
// silent and 5001 speaks. With the bridge not ready, each step's 100 readings make one query; at
// 0, 1000, 4000 and 4001 ms the prompt is spoken at 0 and 4001, since 4000 is not over 4000, but
// logged all four times.
TEST(WeighCycle, ThrottleTable) {
    const std::vector<ThrottleRow> rows = {
        {"locked: first reading speaks", true, {{0, 1560, 100}, {0, 1560, 1}}, 1, 1, 0, 0},
        {"locked: not again within 5000 ms",
         true,
         {{0, 1560, 100}, {0, 1560, 1}, {5000, 1560, 1}},
         1,
         1,
         0,
         0},
        {"locked: again after 5001 ms",
         true,
         {{0, 1560, 100}, {0, 1560, 1}, {5001, 1560, 1}, {1, 1560, 1}},
         2,
         2,
         0,
         0},
        {"not ready: spoken at most every 4000 ms, logged every time",
         false,
         {{0, 1560, 100}, {1000, 1560, 100}, {3000, 1560, 100}, {1, 1560, 100}},
         0,
         0,
         2,
         4},
    };
    for (const ThrottleRow& r : rows) {
        SCOPED_TRACE(r.name);
        CycleFixture f;
        f.ready = r.ready;
        for (const Step& s : r.steps) {
            f.Advance(s.advance);
            f.Feed(s.kg, s.times);
        }
        EXPECT_EQ(f.Count(QString::fromUtf8("speak:称重完成请下磅")), r.doneSpoken);
        EXPECT_EQ(f.Count(QString::fromUtf8("log:称重完成请下磅")), r.doneLogged);
        // The waiting trace is written once for each spoken done prompt, so it is counted against
        // doneSpoken.
        EXPECT_EQ(f.Count(QString::fromUtf8("trace:重量已提交，等待为0的时候在进行称重")),
                  r.doneSpoken);
        EXPECT_EQ(f.Count(QString::fromUtf8("speak:请扫码后称重")), r.scanSpoken);
        EXPECT_EQ(f.Count(QString::fromUtf8("log:请扫码后称重")), r.scanLogged);
    }
}

// The done prompt's 5000 ms wait is counted from the last spoken scan prompt, because both prompts
// set one shared time.
TEST(WeighCycle, ScanPromptAndDonePromptShareTheTick) {
    CycleFixture f;
    f.ready = false;
    f.Feed(1560, 100);  // "请扫码后称重" spoken at t0
    f.ready = true;
    f.Advance(4500);
    f.Feed(1560, 100);  // weighs and locks
    f.Feed(1560);       // 4500 ms after the scan prompt: silent
    EXPECT_EQ(f.Count(QString::fromUtf8("speak:称重完成请下磅")), 0);
    f.Advance(501);
    f.Feed(1560);  // 5001 ms after it: spoken
    EXPECT_EQ(f.Count(QString::fromUtf8("speak:称重完成请下磅")), 1);
}

// The meter type chooses how the frame is read; the match is case-insensitive, since YH_A9 and
// yh_a9 show the same value. An unknown type yields weight 0 with nothing shown, so the held zero
// sends one zero order.
TEST(WeighCycle, ModelsAndTheWeightDisplay) {
    struct Row {
        const char* meterType;
        QByteArray frame;
        QStringList shown;
        int zeroOrders;
    };
    // The explicit length of 12 makes QByteArray copy exactly the frame bytes given here.
    const QByteArray tenths(
        "\x02+0156001"
        "1B\x03",
        12);  // 15600 with one decimal
    const Row rows[] = {
        {"YH_A9", tenths, {"1560", "1560", "1560"}, 0},
        {"yh_a9", tenths, {"1560", "1560", "1560"}, 0},
        {"KL_D2008", tenths, {"15600", "15600", "15600"}, 0},
        {"OTHER", tenths, {}, 1},  // no model: weight 0, nothing shown
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.meterType);
        CycleFixture f(100, r.meterType);
        // As often as a zero must hold before its zero order.
        for (int i = 0; i < TWeighCycle::kHoldReadings; ++i) f.FeedBytes(r.frame);
        // One shown value per frame fed, in the model's own scale.
        EXPECT_EQ(f.shown, r.shown);
        EXPECT_EQ(f.Submits().size(), r.zeroOrders);
    }
}

}  // namespace
