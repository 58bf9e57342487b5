#pragma once
// BoundedQueue: the one queue that carries values from thread to thread.
//
// Bound: at most maxItems values and, when a Weigh function is given, at most maxWeight units
// of their weight (bytes of text, say); a single value heavier than maxWeight still goes into
// an empty queue. What happens when a value arrives at a full queue is the Policy, named in
// the queue's type where it is declared:
//   FullPolicy::wait        the producer waits until a consumer takes or the queue closes
//                           (counted in fullWaits); nothing is lost while the queue is open.
//   FullPolicy::dropOldest  the oldest queued values make room and are counted in dropped;
//                           the producer never waits.
// TryPush never waits nor drops: it leaves a value out when the queue is full and says so.
// PushPastBound queues a value whatever the bound (for a producer that is its own consumer
// and so cannot wait); such values are counted in pastBound.
//
// Order: values come out in the order they went in (per producer; between producers, in the
// order they took the lock).
//
// Close: from then on no value is taken in (each refused push is counted in refused), every
// waiting producer returns at once, and consumers still get what was queued before the close;
// a waiting consumer returns false once the queue is closed and empty. Close is idempotent.
//
// Wake-ups: an optional wake function runs on the producer's thread, outside the lock, when a
// value lands in an empty queue (Wake::firstItem) and when the queue passes half its bound
// (Wake::halfFull), each at most once between two takes, so a busy queue costs one wake-up
// per batch rather than one per value.
//
// Reuse (optional): a consumer done with values it took may give them back (GiveBack), and a
// producer fills one of those (TakeSpare) instead of making a new value, so values that own
// storage (text, say) are not made on one thread and freed on another for each value. At most
// SetSpareLimit spares are kept (none unless set), and only those its keep function accepts
// (an unusually large text, say, is not kept); the rest are freed on the consumer's thread.
//
// Threads: any number of producers and consumers on any threads. SetWake before values flow.
// Ownership: the queue owns the queued values; a take moves them out to the caller.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

enum class FullPolicy { wait, dropOldest };

struct QueueCounters {
    std::uint64_t dropped = 0;    // values dropped as the oldest of a full queue
    std::uint64_t fullWaits = 0;  // pushes that found the queue full and waited
    std::uint64_t refused = 0;    // pushes refused because the queue was closed
    std::uint64_t pastBound = 0;  // values queued past the bound by PushPastBound
};

// The weight of a value when only the count of values is bounded.
struct NoWeight {
    template <typename T>
    std::size_t operator()(const T& /*value*/) const {
        return 0;
    }
};

template <typename T, FullPolicy Policy, typename Weigh = NoWeight>
class BoundedQueue {
public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    enum class Wake { firstItem, halfFull };
    using WakeFn = std::function<void(Wake)>;
    // What became of a pushed value.
    enum class Pushed { queued, droppedOldest, closed, full };

    explicit BoundedQueue(std::size_t maxItems, std::size_t maxWeight = kNoLimit, Weigh weigh = {})
        : m_maxItems(maxItems < 1 ? 1 : maxItems),
          m_maxWeight(maxWeight < 1 ? 1 : maxWeight),
          m_weigh(std::move(weigh)) {}
    ~BoundedQueue() { Close(); }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    void SetWake(WakeFn wake) {
        std::lock_guard guard(m_lock);
        m_wake = std::move(wake);
    }

    using KeepFn = std::function<bool(const T&)>;
    void SetSpareLimit(std::size_t n, KeepFn keep = {}) {
        std::lock_guard guard(m_lock);
        m_spareLimit = n;
        m_keep = std::move(keep);
    }

    // Producer: moves a spare into into; false (into untouched) when there is none.
    bool TakeSpare(T& into) {
        std::lock_guard guard(m_lock);
        if (m_spares.empty()) return false;
        into = std::move(m_spares.back());
        m_spares.pop_back();
        return true;
    }

    // Consumer: keeps values of used as spares while there is room; used is empty afterwards.
    void GiveBack(std::vector<T>& used) {
        {
            std::lock_guard guard(m_lock);
            for (T& value : used) {
                if (m_spares.size() >= m_spareLimit) break;
                if (!m_keep || m_keep(value)) m_spares.push_back(std::move(value));
            }
        }
        used.clear();  // what did not fit is freed here, outside the lock
    }

    // Producer: queues value as the Policy says. Returns queued, droppedOldest (queued after
    // dropping one or more older values) or closed (not queued).
    Pushed Push(T value) {
        const std::size_t weight = m_weigh(value);
        std::unique_lock guard(m_lock);
        Pushed result = Pushed::queued;
        if constexpr (Policy == FullPolicy::wait) {
            if (!m_closed && FullLocked(weight)) {
                ++m_counters.fullWaits;
                m_notFull.wait(guard, [&] { return m_closed || !FullLocked(weight); });
            }
        } else {
            while (!m_closed && FullLocked(weight)) {
                m_weight -= m_weigh(m_items.front());
                m_items.pop_front();
                ++m_counters.dropped;
                result = Pushed::droppedOldest;
            }
        }
        if (m_closed) {
            ++m_counters.refused;
            return Pushed::closed;
        }
        return Enqueue(std::move(value), weight, guard, result);
    }

    // Producer: queues value when there is room, without waiting or dropping; full (not
    // queued, nothing counted) otherwise.
    Pushed TryPush(T value) {
        const std::size_t weight = m_weigh(value);
        std::unique_lock guard(m_lock);
        if (m_closed) {
            ++m_counters.refused;
            return Pushed::closed;
        }
        if (FullLocked(weight)) return Pushed::full;
        return Enqueue(std::move(value), weight, guard, Pushed::queued);
    }

    // Producer: queues value now even when the queue is full (never waits, never drops).
    Pushed PushPastBound(T value) {
        const std::size_t weight = m_weigh(value);
        std::unique_lock guard(m_lock);
        if (m_closed) {
            ++m_counters.refused;
            return Pushed::closed;
        }
        if (FullLocked(weight)) ++m_counters.pastBound;
        return Enqueue(std::move(value), weight, guard, Pushed::queued);
    }

    // Consumer: moves up to maxItems queued values, oldest first, into out (cleared first)
    // without waiting. Returns true when out holds at least one value.
    bool TakeAll(std::vector<T>& out, std::size_t maxItems = kNoLimit) {
        out.clear();
        std::unique_lock guard(m_lock);
        TakeLocked(out, maxItems, guard);
        return !out.empty();
    }

    // The same, and atTake gets the counters as they stood at the take: every value counted
    // there as dropped went before every value taken now.
    bool TakeAll(std::vector<T>& out, std::size_t maxItems, QueueCounters& atTake) {
        out.clear();
        std::unique_lock guard(m_lock);
        atTake = m_counters;
        TakeLocked(out, maxItems, guard);
        return !out.empty();
    }

    // Consumer: waits until a value is queued or the queue is closed, then takes as TakeAll.
    // Returns false when the queue is closed and empty (out is empty then).
    bool WaitTake(std::vector<T>& out, std::size_t maxItems = kNoLimit) {
        out.clear();
        std::unique_lock guard(m_lock);
        m_notEmpty.wait(guard, [&] { return m_closed || !m_items.empty(); });
        TakeLocked(out, maxItems, guard);
        return !out.empty();
    }

    // Consumer: as WaitTake, waiting at most timeout. Returns false only when the queue is
    // closed and empty; on a timeout it returns true with out empty.
    template <typename Rep, typename Period>
    bool WaitTakeFor(std::vector<T>& out, std::chrono::duration<Rep, Period> timeout,
                     std::size_t maxItems = kNoLimit) {
        out.clear();
        std::unique_lock guard(m_lock);
        m_notEmpty.wait_for(guard, timeout, [&] { return m_closed || !m_items.empty(); });
        TakeLocked(out, maxItems, guard);
        return !out.empty() || !m_closed;
    }

    void Close() {
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

    bool Closed() const {
        std::lock_guard guard(m_lock);
        return m_closed;
    }
    std::size_t Size() const {
        std::lock_guard guard(m_lock);
        return m_items.size();
    }
    QueueCounters Counters() const {
        std::lock_guard guard(m_lock);
        return m_counters;
    }

private:
    bool FullLocked(std::size_t adding) const {
        if (m_items.empty()) return false;
        return m_items.size() >= m_maxItems ||
               (m_maxWeight != kNoLimit && m_weight + adding > m_maxWeight);
    }

    Pushed Enqueue(T value, std::size_t weight, std::unique_lock<std::mutex>& guard,
                   Pushed result) {
        m_items.push_back(std::move(value));
        m_weight += weight;
        bool call = false;
        Wake wake = Wake::firstItem;
        if (m_firstArmed) {
            m_firstArmed = false;
            call = true;
        }
        if (m_halfArmed && (m_items.size() * 2 >= m_maxItems ||
                            (m_maxWeight != kNoLimit && m_weight * 2 >= m_maxWeight))) {
            m_halfArmed = false;
            wake = Wake::halfFull;
            call = true;
        }
        WakeFn fn = call ? m_wake : WakeFn();
        guard.unlock();
        m_notEmpty.notify_one();
        if (fn) fn(wake);
        return result;
    }

    void TakeLocked(std::vector<T>& out, std::size_t maxItems,
                    std::unique_lock<std::mutex>& guard) {
        const std::size_t n = std::min(maxItems, m_items.size());
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            m_weight -= m_weigh(m_items.front());
            out.push_back(std::move(m_items.front()));
            m_items.pop_front();
        }
        if (m_items.empty()) m_weight = 0;
        const bool left = !m_items.empty();
        m_firstArmed = true;
        m_halfArmed = true;
        guard.unlock();
        if (n > 0) m_notFull.notify_all();
        if (left) m_notEmpty.notify_one();  // another consumer may take the rest
    }

    const std::size_t m_maxItems;
    const std::size_t m_maxWeight;
    Weigh m_weigh;
    WakeFn m_wake;
    mutable std::mutex m_lock;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<T> m_items;
    std::vector<T> m_spares;
    std::size_t m_spareLimit = 0;
    KeepFn m_keep;  // which given-back values are worth keeping (all when empty)
    std::size_t m_weight = 0;
    bool m_closed = false;
    bool m_firstArmed = true;
    bool m_halfArmed = true;
    QueueCounters m_counters;
};

}  // namespace platform
