#pragma once
// What the headless monitor does with each captured line: the filter, the log store and
// standard output, in that order.

#include <cstdint>

#include "monitor/line_filter.h"
#include "monitor/log_task.h"

class CHeadlessOutput;

class CHeadlessRouter {
public:
    // Loads the settings (GetConfig), builds the filter and starts the log writer; kept lines
    // are put to output, which must outlive the router. ACE is initialised by the filter's
    // matcher for the router's life.
    explicit CHeadlessRouter(CHeadlessOutput& output);
    // Stops the log writer first (it writes what is queued), then releases the filter.
    ~CHeadlessRouter();
    CHeadlessRouter(const CHeadlessRouter&) = delete;
    CHeadlessRouter& operator=(const CHeadlessRouter&) = delete;

    // On the capture thread: drops a filtered line; otherwise queues it for the log store and
    // puts it to the output (never waits for it).
    void RouteLine(std::uint32_t pid, const char* text);

    CLineFilter& Filter() { return m_filter; }
    CLogTask& LogTask() { return m_logTask; }

private:
    CLineFilter m_filter;
    CLogTask m_logTask;
    CHeadlessOutput& m_output;
};
