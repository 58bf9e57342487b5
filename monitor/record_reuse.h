#pragma once
// How the monitor's record queues (log store, standard output, window feed) reuse the text
// storage of records already written out: a queue keeps up to kRecords of them, and none
// whose text holds more than kBytes, so a burst of unusually long lines leaves no large
// spares behind. One rule for all three, set where each queue is made.

#include <cstddef>

namespace recordreuse {

constexpr std::size_t kRecords = 512;
constexpr std::size_t kBytes = 8 * 1024;

// Sets the rule on a platform::BoundedQueue of values with a std::string member text.
template <typename Queue>
void Apply(Queue& queue) {
    queue.SetSpareLimit(kRecords,
                        [](const auto& value) { return value.text.capacity() <= kBytes; });
}

}  // namespace recordreuse
