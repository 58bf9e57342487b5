/*
 * Polls pred while the Qt event loop runs in 20 ms slices, giving up after timeoutMs with one last
 * check.
 */
#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace uitest {

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace uitest
