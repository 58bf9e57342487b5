#pragma once
// What the headless monitor does with each captured line: the filter, the log store and
// standard output, in that order.

#include <cstdint>

#include "monitor/line_filter.h"
#include "monitor/log_task.h"

class CHeadlessRouter {
public:
    // Loads the settings (GetConfig), builds the filter and starts the log writer; kept lines
    // are printed to outFd. ACE is initialised by the filter's matcher for the router's life.
    explicit CHeadlessRouter(int outFd);
    // Stops the log writer first (it writes what is queued), then releases the filter.
    ~CHeadlessRouter();
    CHeadlessRouter(const CHeadlessRouter&) = delete;
    CHeadlessRouter& operator=(const CHeadlessRouter&) = delete;

    // On the capture thread: drops a filtered line; otherwise queues it for the log store and
    // prints "[pid]" TAB text, with a line feed added when the text has none.
    void RouteLine(std::uint32_t pid, const char* text);

    CLineFilter& Filter() { return m_filter; }
    CLogTask& LogTask() { return m_logTask; }

private:
    CLineFilter m_filter;
    CLogTask m_logTask;
    int m_outFd;
};
