// Vemora, the weighing station: single-instance check, then the start-up sequence.
#include <QString>

#include "platform/instance.h"
#include "platform/paths.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"

int main(int argc, char** argv) {
    // The lock marks the running station for the life of the process; a second start ends
    // here, before any window or program is started.
    platform::InstanceLock instance("vemora");
    if (!instance.TryAcquire()) return 0;

    TStationApplication app(argc, argv);
    SetStationApplicationFont();
    return RunStation(app, QString::fromStdString(platform::GetModuleDir()));
}
