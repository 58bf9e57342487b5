#pragma once
// Helpers for the station's tests: Qt application for queued deliveries, log pane capture.
#include <QCoreApplication>
#include <QStringList>

namespace stationtest {

// The process's QCoreApplication, created on first use (tests run on the main thread).
QCoreApplication& App();

// Collects the log pane lines while alive (the time prefix stripped) and resets LastLogText.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const QStringList& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

}  // namespace stationtest
