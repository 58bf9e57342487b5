#include "monitor/headless_router.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monitor/capture_task.h"
#include "monitor/config.h"

namespace {

// Writes all of data to fd; gives up on an error other than EINTR.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

CHeadlessRouter::CHeadlessRouter(int outFd) : m_outFd(outFd) {
    CConfig& config = GetConfig();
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
    char buf[32 + CDebugCaptureTask::kLineBufferSize];
    const int head = std::snprintf(buf, 32, "[%d]\t", static_cast<int>(pid));
    const std::size_t len = std::strlen(text);
    const std::size_t room = sizeof buf - static_cast<std::size_t>(head) - 1;
    const std::size_t copied = len < room ? len : room;
    std::memcpy(buf + head, text, copied);
    std::size_t total = static_cast<std::size_t>(head) + copied;
    if (copied == 0 || text[copied - 1] != '\n') buf[total++] = '\n';
    WriteAll(m_outFd, buf, total);
}
