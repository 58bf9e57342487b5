#pragma once
// The tests' view of engine members that no part of the program needs: declared friends in
// the classes' headers, defined here only.

#include <cstdint>
#include <mutex>

#include "monitor/capture_task.h"
#include "monitor/line_queue.h"

class CDebugCaptureTaskTestPeer {
public:
    // Removes the handler unless a call is in progress right now; true when removed.
    static bool TryClearLineHandler(CDebugCaptureTask& task) {
        std::unique_lock guard(task.m_handlerLock, std::try_to_lock);
        if (!guard.owns_lock()) return false;
        task.m_handler = nullptr;
        return true;
    }
    // Lines dropped for want of a handler since construction.
    static std::uint64_t DroppedCount(const CDebugCaptureTask& task) {
        return task.m_dropped.load();
    }
};

class CLineQueueTestPeer {
public:
    // Lines refused because the queue was closed.
    static std::uint64_t DroppedCount(const CLineQueue& queue) { return queue.Refused(); }
};
