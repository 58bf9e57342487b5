/*
 * Keeps sinks in registration order, each with its binding, and hands every line only to sinks
 * whose binding accepts the line's process id.
 */
#include "monitor/line_sink.h"

#include <algorithm>

void CSinkList::Add(ILineSink* sink, SinkBinding binding) {
    if (!sink) return;
    for (Entry& e : m_entries) {
        if (e.sink == sink) {
            e.binding = binding;
            return;
        }
    }
    m_entries.push_back({sink, binding});
}

void CSinkList::Remove(ILineSink* sink) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [sink](const Entry& e) { return e.sink == sink; }),
                    m_entries.end());
}

int CSinkList::Fanout(std::uint32_t pid, std::string_view text) const {
    // The stamp is taken once here, so every sink sees the same time for this line.
    return Fanout(StampNow(pid), text);
}

int CSinkList::Fanout(const LineStamp& stamp, std::string_view text) const {
    int reached = 0;
    for (const Entry& e : m_entries) {
        // Binding 0 accepts every pid; binding 42 skips a line from pid 7.
        if (!e.binding.Accepts(stamp.pid)) continue;
        e.sink->OnStampedLine(stamp, text);
        ++reached;
    }
    return reached;
}
