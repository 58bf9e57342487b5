#pragma once
// Where routed lines go. A sink receives every line that passed the filter and that its
// binding accepts, in the order the lines were captured.
//
// Every line comes with the capture's stamp (OnStampedLine); a sink that needs only the process
// id and the text overrides OnLine, which the default OnStampedLine calls.
//
// Thread: OnLine is called on the thread that routes lines (the capture thread when the sink
// is registered with a CLineRouter; the UI thread when it is registered with the windows'
// list). text is valid only during the call; copy what you keep. A sink that may block in
// OnLine (a bounded queue that waits when full) must offer a way to release the waiting
// caller before it is removed, or removal waits for it.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "monitor/line_stamp.h"

class ILineSink {
public:
    virtual ~ILineSink() = default;
    virtual void OnLine(std::uint32_t pid, std::string_view text) = 0;
    virtual void OnStampedLine(const LineStamp& stamp, std::string_view text) {
        OnLine(stamp.pid, text);
    }
};

// A sink made of one function (for a sink that needs no state of its own).
class CLineFunctionSink : public ILineSink {
public:
    using Fn = std::function<void(std::uint32_t pid, std::string_view text)>;
    explicit CLineFunctionSink(Fn fn) : m_fn(std::move(fn)) {}
    void OnLine(std::uint32_t pid, std::string_view text) override { m_fn(pid, text); }

private:
    Fn m_fn;
};

// Which lines a sink wants: those of one process, or of all processes.
struct SinkBinding {
    static constexpr std::uint32_t kAllProcesses = 0;
    std::uint32_t pid = kAllProcesses;

    bool Accepts(std::uint32_t linePid) const { return pid == kAllProcesses || pid == linePid; }
};

// Sinks with their bindings, kept in registration order. Not thread-safe: the owner guards
// it (CLineRouter with its lock; the windows' feed uses it on the UI thread only).
class CSinkList {
public:
    // Adds sink (not owned; it must stay alive until removed). A sink already listed keeps
    // its place and takes the new binding.
    void Add(ILineSink* sink, SinkBinding binding);
    // Removes sink; unknown sinks are ignored.
    void Remove(ILineSink* sink);
    // Hands the line to every sink whose binding accepts it, in registration order. Returns
    // the number of sinks that received it.
    int Fanout(const LineStamp& stamp, std::string_view text) const;
    // The same with a stamp made now.
    int Fanout(std::uint32_t pid, std::string_view text) const;

    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        ILineSink* sink;
        SinkBinding binding;
    };
    std::vector<Entry> m_entries;
};
