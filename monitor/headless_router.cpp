/*
 * Sends each captured line the filter keeps to the log store and standard output; settings are
 * read once, at construction.
 */
#include "monitor/headless_router.h"

#include <cstring>

#include "monitor/config.h"
#include "monitor/headless_output.h"

CHeadlessRouter::CHeadlessRouter(CHeadlessOutput& output) : m_output(output) {
    CConfig& config = GetConfig();
    // Load first: the filter lists and store settings below come from it.
    config.Load();
    m_filter.SetLists(config.Include, config.Exclude);
    m_logTask.ApplySettings(config);
    m_logTask.Start();
}

CHeadlessRouter::~CHeadlessRouter() {
    m_logTask.Stop();
}

void CHeadlessRouter::RouteLine(std::uint32_t pid, const char* text) {
    if (m_filter.IsFiltered(text)) return;
    m_logTask.QueueLine(static_cast<int>(pid), text);
    m_output.Put(pid, text, std::strlen(text));
}
