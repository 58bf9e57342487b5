// The bounded queue: both full policies, the weight bound, close, order and the counters.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bounded_queue.h"
#include "testkit/testkit.h"

namespace {

using namespace std::chrono_literals;
using platform::BoundedQueue;
using platform::FullPolicy;

// Weighs a string by its length, so the weight bound counts characters over all queued values:
// "aaaa", "bbbb" and "cccc" weigh 12 against a bound of 10, and dropOldest discards "aaaa" to get
// back to 8.
struct TextWeight {
    std::size_t operator()(const std::string& s) const { return s.size(); }
};

template <FullPolicy P>
using TextQueue = BoundedQueue<std::string, P, TextWeight>;

// Pushes without a consumer (so only pushes that never wait), then takes everything.
struct FillCase {
    const char* name;
    FullPolicy policy;
    std::size_t maxItems;
    std::size_t maxWeight;
    std::vector<std::string> pushed;
    std::vector<std::string> taken;
    // The expected value of the dropped counter after all pushes.
    std::uint64_t dropped;
};

// The policy is a template argument, so each case is run through the instantiation that matches
// its runtime policy field.
template <FullPolicy P>
void RunFill(const FillCase& c) {
    TextQueue<P> queue(c.maxItems, c.maxWeight);
    // Only "not closed" is checked: a queued push and one that dropped older values both pass.
    for (const std::string& s : c.pushed) EXPECT_NE(queue.Push(s), TextQueue<P>::Pushed::closed);
    std::vector<std::string> out;
    queue.TakeAll(out);
    EXPECT_EQ(out, c.taken);
    EXPECT_EQ(queue.Counters().dropped, c.dropped);
    // No consumer runs, so a wait-policy push that waited would never return; the cases keep every
    // wait push within the item bound.
    EXPECT_EQ(queue.Counters().fullWaits, 0u);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(BoundedQueue, FillsAsItsPolicySays) {
    const auto kNone = TextQueue<FullPolicy::wait>::kNoLimit;
    // In the heavy case, "0123456789ABC" weighs 13 against a bound of 10, so "aa" and "bb" (2
    // dropped) both go. In the last case, a value of weight 10 still enters an empty queue with a
    // weight bound of 3.
    const FillCase cases[] = {
        {"wait up to the bound keeps all in order",
         FullPolicy::wait,
         3,
         kNone,
         {"a", "b", "c"},
         {"a", "b", "c"},
         0},
        {"drop oldest keeps the newest",
         FullPolicy::dropOldest,
         3,
         kNone,
         {"1", "2", "3", "4", "5"},
         {"3", "4", "5"},
         2},
        {"drop oldest by weight",
         FullPolicy::dropOldest,
         100,
         10,
         {"aaaa", "bbbb", "cccc"},
         {"bbbb", "cccc"},
         1},
        {"a heavy value drops all before it",
         FullPolicy::dropOldest,
         100,
         10,
         {"aa", "bb", "0123456789ABC"},
         {"0123456789ABC"},
         2},
        {"a value heavier than the bound enters an empty queue",
         FullPolicy::wait,
         4,
         3,
         {"0123456789"},
         {"0123456789"},
         0},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.policy == FullPolicy::wait) {
            RunFill<FullPolicy::wait>(c);
        } else {
            RunFill<FullPolicy::dropOldest>(c);
        }
    }
}

TEST(BoundedQueue, CloseReleasesAWaitingProducerAndKeepsWhatWasQueued) {
    BoundedQueue<int, FullPolicy::wait> queue(2);
    queue.Push(1);
    queue.Push(2);
    using Q = decltype(queue);
    Q::Pushed third = Q::Pushed::queued;
    std::thread producer([&] { third = queue.Push(3); });
    // Waiting until fullWaits is 1 makes sure the third push is blocked on the full queue before
    // Close runs.
    ASSERT_TRUE(testkit::WaitFor([&] { return queue.Counters().fullWaits == 1; }));
    queue.Close();
    producer.join();
    EXPECT_EQ(third, Q::Pushed::closed);
    EXPECT_EQ(queue.Push(4), Q::Pushed::closed);
    // Both the released third push and the push after Close count as refused.
    EXPECT_EQ(queue.Counters().refused, 2u);
    std::vector<int> out;
    // After Close, WaitTake still hands out what was queued, then returns false at once;
    // WaitTakeFor returns false at once too, without using its 10 s.
    EXPECT_TRUE(queue.WaitTake(out));
    EXPECT_EQ(out, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue.WaitTake(out));  // closed and empty: no wait
    EXPECT_FALSE(queue.WaitTakeFor(out, 10s));
}

TEST(BoundedQueue, CloseReleasesAWaitingConsumer) {
    BoundedQueue<int, FullPolicy::dropOldest> queue(4);
    bool got = true;
    std::thread consumer([&] {
        std::vector<int> out;
        got = queue.WaitTake(out);
    });
    // The sleep only gives the consumer time to start waiting. When Close comes first, WaitTake on
    // a closed empty queue still returns false.
    std::this_thread::sleep_for(20ms);
    queue.Close();
    consumer.join();
    EXPECT_FALSE(got);
}

// A producer much faster than the queue's bound: every value arrives once, in order, and the
// producer was held back rather than anything dropped.
TEST(BoundedQueue, WaitPolicyKeepsOrderThroughFullWaits) {
    constexpr int kCount = 5000;
    // 5000 values through 8 slots keep the producer waiting on full again and again.
    BoundedQueue<int, FullPolicy::wait> queue(8);
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) queue.Push(i);
        queue.Close();
    });
    // The consumer starts only after the producer has hit the bound once, so at least one full
    // wait is sure to happen.
    ASSERT_TRUE(testkit::WaitFor([&] { return queue.Counters().fullWaits >= 1; }));
    std::vector<int> all;
    std::vector<int> batch;
    // The second argument caps each batch at 3 values.
    while (queue.WaitTake(batch, 3)) {
        EXPECT_LE(batch.size(), 3u);
        all.insert(all.end(), batch.begin(), batch.end());
    }
    producer.join();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(all[i], i);
    EXPECT_EQ(queue.Counters().dropped, 0u);
}

TEST(BoundedQueue, WakesOncePerBatchAndAtHalfFull) {
    BoundedQueue<int, FullPolicy::wait> queue(8);
    using Q = decltype(queue);
    std::vector<Q::Wake> wakes;
    queue.SetWake([&](Q::Wake w) { wakes.push_back(w); });
    for (int i = 0; i < 5; ++i) queue.Push(i);
    // Five pushes into an 8-slot queue give exactly one firstItem wake and one halfFull wake, not
    // one wake per push.
    EXPECT_EQ(wakes, (std::vector<Q::Wake>{Q::Wake::firstItem, Q::Wake::halfFull}));
    std::vector<int> out;
    queue.TakeAll(out);
    wakes.clear();
    queue.Push(9);
    queue.Push(10);
    // Once TakeAll has emptied the queue, the next push is a first item again; the second push
    // adds no wake.
    EXPECT_EQ(wakes, (std::vector<Q::Wake>{Q::Wake::firstItem}));
}

TEST(BoundedQueue, PushPastBoundNeverWaitsAndIsCounted) {
    BoundedQueue<int, FullPolicy::wait> queue(1);
    queue.Push(1);
    // Each of these goes beyond the bound of 1 without waiting and is counted in pastBound; order
    // is kept.
    queue.PushPastBound(2);
    queue.PushPastBound(3);
    std::vector<int> out;
    queue.TakeAll(out);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.Counters().pastBound, 2u);
    EXPECT_EQ(queue.Counters().fullWaits, 0u);
}

TEST(BoundedQueue, WaitTakeForTimesOutEmptyWhileOpen) {
    BoundedQueue<int, FullPolicy::wait> queue(2);
    std::vector<int> out{7};
    // A timeout on an open queue returns true with out cleared, so the 7 already in it is gone.
    EXPECT_TRUE(queue.WaitTakeFor(out, 5ms));
    EXPECT_TRUE(out.empty());
}

}  // namespace

// Given-back values come out of TakeSpare with their storage, up to the limit; a queue with no
// limit set keeps none, and a spare is never a queued value.
TEST(BoundedQueue, GivenBackValuesAreFilledAgainUpToTheLimit) {
    platform::BoundedQueue<std::string, platform::FullPolicy::wait> q(8);
    std::vector<std::string> used = {std::string(1000, 'a')};
    std::string spare;
    q.GiveBack(used);
    EXPECT_TRUE(used.empty());
    // GiveBack empties the vector even when no spare is kept.
    EXPECT_FALSE(q.TakeSpare(spare)) << "no spares unless a limit is set";

    q.SetSpareLimit(2);
    used = {std::string(1000, 'a'), std::string(2000, 'b'), std::string(3000, 'c')};
    // The first string's buffer is recorded before GiveBack, to check that a spare comes back with
    // that same storage.
    const char* storage = used[0].data();
    q.GiveBack(used);
    EXPECT_TRUE(used.empty());
    // A queued value sits beside the spares, so the test can show TakeSpare never returns it.
    ASSERT_TRUE(q.Push("queued") == decltype(q)::Pushed::queued);
    std::vector<const char*> spares;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(q.TakeSpare(spare)) << i;
        EXPECT_GE(spare.capacity(), 1000u);
        spares.push_back(spare.data());
    }
    // With a limit of 2, one of the three given-back strings was not kept.
    EXPECT_FALSE(q.TakeSpare(spare)) << "the third went beyond the limit";
    EXPECT_NE(std::find(spares.begin(), spares.end(), storage), spares.end())
        << "a spare keeps the storage it was given back with";

    // Only what the keep function accepts is kept.
    q.SetSpareLimit(2, [](const std::string& s) { return s.capacity() <= 1500; });
    // The keep function refuses the 3000-character string, so only the 1000-character one becomes
    // a spare.
    used = {std::string(3000, 'c'), std::string(1000, 'a')};
    q.GiveBack(used);
    ASSERT_TRUE(q.TakeSpare(spare));
    EXPECT_LE(spare.capacity(), 1500u);
    EXPECT_FALSE(q.TakeSpare(spare)) << "the large one was not kept";
    std::vector<std::string> out;
    ASSERT_TRUE(q.TakeAll(out));
    // Only the pushed value is queued; no given-back string appears among the taken values.
    EXPECT_EQ(out, std::vector<std::string>{"queued"});
}
