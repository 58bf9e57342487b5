#include "station/tests/station_testutil.h"

#include "station/core/feedback.h"

namespace stationtest {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "station_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

LogCapture::LogCapture() {
    LastLogText.clear();
    SetLogSink([this](const QString& line) { m_lines << line.mid(11); });
}

LogCapture::~LogCapture() {
    SetLogSink(nullptr);
    LastLogText.clear();
}

}  // namespace stationtest
