// Vemora, the weighing station: single-instance check, then the start-up sequence.
#include <QString>

#include "platform/error_output.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/qt/qt_messages.h"
#include "platform/std_fds.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"

int main(int argc, char** argv) {
    // Started with a standard descriptor closed, the station would hand its number to the next
    // file or socket it opens (the lock, the display's connection) and write messages into it.
    platform::OpenClosedStandardFds();
    // The lock marks the running station for the life of the process; a second start ends
    // here, before any window or program is started.
    platform::InstanceLock instance("vemora");
    if (!instance.TryAcquire()) {
        // No window: only a word on standard error for whoever started it.
        if (!instance.Problem().empty()) {
            platform::TellProgramMessage("Vemora", instance.Problem());
            return 2;
        }
        platform::TellProgramMessage("Vemora", "只能运行一个实例");
        return 0;
    }

    // Qt's messages must not hold up or end the station when its error output is not read.
    platform::qt::SendQtMessagesToErrorOutput();
    TStationApplication app(argc, argv);
    SetStationApplicationFont();
    return RunStation(app, QString::fromStdString(platform::GetModuleDir()));
}
