/*
 * Filters each line, queues kept lines for the log store and fans them out to registered sinks,
 * while settings may change the filter concurrently. m_filterLock guards the filter; the sink list
 * is copied on each change and swapped under m_listLock, and m_fanoutLock serialises fan-outs so
 * RemoveSink can wait for one.
 */
#include "monitor/line_router.h"

#include "monitor/config.h"

CLineRouter::CLineRouter() : CLineRouter(Options{}) {}

CLineRouter::CLineRouter(const Options& options) : m_logTask(options.baseDir, options.clock) {}

CLineRouter::~CLineRouter() {
    m_logTask.Stop();
}

void CLineRouter::ApplySettings(const CConfig& config) {
    SetFilterLists(config.Include, config.Exclude);
    m_logTask.ApplySettings(config);
}

void CLineRouter::SetFilterLists(const std::string& include, const std::string& exclude) {
    std::string tell;
    {
        std::lock_guard guard(m_filterLock);
        m_filter.SetLists(include, exclude);
        const std::string& problem = m_filter.Problem();
        // Only a change is told: the same broken lists again stay silent, and a problem that goes
        // away is told once as corrected.
        if (problem != m_toldProblem) {
            tell = problem.empty() ? "filter corrected: it works as its lists say" : problem;
            m_toldProblem = problem;
        }
    }
    // The notice runs after m_filterLock is released, so routing is not held up by it.
    if (!tell.empty() && m_filterNotice) m_filterNotice(tell);
}

void CLineRouter::SetFilterNotice(std::function<void(const std::string&)> notice) {
    m_filterNotice = std::move(notice);
}

std::string CLineRouter::FilterProblem() const {
    std::lock_guard guard(m_filterLock);
    return m_filter.Problem();
}

void CLineRouter::SetStoreLimits(int maxDay, int maxSizeMegabytes, int maxRoll) {
    m_logTask.MaxDay = maxDay;
    // Widened before multiplying: 2048 megabytes give 2147483648 bytes, past the int range.
    m_logTask.MaxSize = static_cast<std::int64_t>(maxSizeMegabytes) * 1048576;
    m_logTask.MaxRoll = maxRoll;
}

std::string CLineRouter::IncludePattern() const {
    std::lock_guard guard(m_filterLock);
    return m_filter.m_includePattern;
}

std::string CLineRouter::ExcludePattern() const {
    std::lock_guard guard(m_filterLock);
    return m_filter.m_excludePattern;
}

void CLineRouter::Start() {
    m_logTask.Start();
}

bool CLineRouter::Stop() {
    return m_logTask.Stop();
}

void CLineRouter::AddSink(ILineSink* sink, SinkBinding binding) {
    std::lock_guard guard(m_listLock);
    auto next = std::make_shared<CSinkList>(*m_sinks);
    next->Add(sink, binding);
    m_sinks = std::move(next);
}

void CLineRouter::RemoveSink(ILineSink* sink) {
    {
        // A fan-out holds m_fanoutLock while it reads and uses the list, so the final lock waits
        // out any fan-out that still holds the old list.
        std::lock_guard guard(m_listLock);
        auto next = std::make_shared<CSinkList>(*m_sinks);
        next->Remove(sink);
        m_sinks = std::move(next);
    }
    // A line handed out with the old list may still reach the sink: wait for it.
    std::lock_guard wait(m_fanoutLock);
}

bool CLineRouter::RouteLine(std::uint32_t pid, const char* text) {
    return RouteLine(pid, std::string_view(text ? text : ""));
}

bool CLineRouter::RouteLine(std::uint32_t pid, std::string_view text) {
    return Route(StampNow(pid), text, false);
}

bool CLineRouter::RouteLine(const LineStamp& stamp, std::string_view text) {
    return Route(stamp, text, true);
}

bool CLineRouter::Route(const LineStamp& stamp, std::string_view text, bool stamped) {
    bool drop;
    {
        std::lock_guard guard(m_filterLock);
        // LimitKept grows only when this line was kept by a limited search; the change is mirrored
        // into an atomic counter read without the lock.
        const std::uint64_t limited = m_filter.LimitKept();
        drop = m_filter.IsFiltered(text);
        if (m_filter.LimitKept() != limited) m_limitKept.fetch_add(1, std::memory_order_relaxed);
    }
    if (drop) {
        m_filtered.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_kept.fetch_add(1, std::memory_order_relaxed);
    if (stamped) {
        m_logTask.QueueLine(stamp, text);
    } else {
        m_logTask.QueueLine(static_cast<int>(stamp.pid), text);  // dated by the store's clock
    }
    // Fan-outs run one at a time, so sinks see lines in the order routes took this lock.
    std::lock_guard fanout(m_fanoutLock);
    std::shared_ptr<const CSinkList> sinks;
    {
        std::lock_guard guard(m_listLock);
        sinks = m_sinks;
    }
    sinks->Fanout(stamp, text);
    return true;
}
