#pragma once
// The monitor's line router: every captured line passes the include/exclude filter, then goes
// to the daily log store, then to each registered sink whose binding accepts it (the windows'
// queue, the headless program's standard output, any later sink), in registration order.
// The windowed and the headless program both route through one of these.
//
// Threads: RouteLine runs on one routing thread (the capture thread). The settings, the sink
// registration and the counters may be used from any thread. The filter has a lock of its
// own, held only while one line is matched, so changing the filter never waits for a sink.
// AddSink never waits for the routing thread: the list of sinks is replaced, and a line
// being handed out goes on with the list it started with. A sink may block in OnLine (the
// windows' queue waits when full); RemoveSink waits for a line being handed out, so release
// such a sink (CLineQueue::Close) before removing it.
//
// Lifetime: the log writer runs from Start until Stop (or destruction). ACE is initialised
// by the filter's matcher for the router's whole life.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "monitor/line_filter.h"
#include "monitor/line_sink.h"
#include "monitor/log_task.h"

class CConfig;

class CLineRouter {
public:
    struct Options {
        std::string baseDir;               // holds "Log/" and "Sirelo.ini"; empty: GetModuleDir()
        const ILogClock* clock = nullptr;  // not owned; null: the system clock
    };

    CLineRouter();
    explicit CLineRouter(const Options& options);
    // Stops the log writer (queued records written, as CLogTask::Stop), then the filter.
    ~CLineRouter();
    CLineRouter(const CLineRouter&) = delete;
    CLineRouter& operator=(const CLineRouter&) = delete;

    // The filter lists and the store's limits from the record (which Load has clamped).
    void ApplySettings(const CConfig& config);
    // Sets both lists as the user typed them and builds the patterns; applies to lines
    // routed from then on. A list the engine rejects is told to the filter notice (see
    // CLineFilter: the filter then keeps those lines), and so is its correction.
    void SetFilterLists(const std::string& include, const std::string& exclude);
    // Called on the thread that sets the lists; set before the first settings.
    void SetFilterNotice(std::function<void(const std::string& text)> notice);
    // Why the filter does not work as its lists say; "" when it does.
    std::string FilterProblem() const;
    // The store's limits: days, megabytes, roll slots.
    void SetStoreLimits(int maxDay, int maxSizeMegabytes, int maxRoll);
    // The include and exclude patterns now in use.
    std::string IncludePattern() const;
    std::string ExcludePattern() const;

    // The log writer.
    void Start();
    bool Stop();

    // sink: not owned; it must stay alive until RemoveSink returned.
    void AddSink(ILineSink* sink, SinkBinding binding = {});
    void RemoveSink(ILineSink* sink);

    // Routing thread. False when the filter dropped the line (then it is neither logged nor
    // handed to any sink).
    bool RouteLine(const LineStamp& stamp, std::string_view text);
    // The same with a stamp made now; the log record dated by the store's clock.
    bool RouteLine(std::uint32_t pid, std::string_view text);
    bool RouteLine(std::uint32_t pid, const char* text);

    CLogTask& LogTask() { return m_logTask; }

    // Lines kept and lines dropped by the filter, ever.
    std::uint64_t KeptCount() const { return m_kept.load(); }
    std::uint64_t FilteredCount() const { return m_filtered.load(); }
    // Lines kept because a filter search reached the engine's limits, ever.
    std::uint64_t LimitKeptCount() const { return m_limitKept.load(); }

private:
    bool Route(const LineStamp& stamp, std::string_view text, bool stamped);

    mutable std::mutex m_filterLock;
    CLineFilter m_filter;  // first in, last out: its matcher keeps ACE initialised
    CLogTask m_logTask;
    std::mutex m_fanoutLock;  // held by RouteLine while it hands one line to the sinks
    std::mutex m_listLock;    // guards the pointer below
    std::shared_ptr<const CSinkList> m_sinks = std::make_shared<CSinkList>();
    std::atomic<std::uint64_t> m_kept{0};
    std::atomic<std::uint64_t> m_filtered{0};
    std::atomic<std::uint64_t> m_limitKept{0};
    std::function<void(const std::string&)> m_filterNotice;
    std::string m_toldProblem;  // guarded by m_filterLock
};
