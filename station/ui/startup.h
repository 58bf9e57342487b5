#pragma once
// The station's start-up sequence after the single-instance lock: AppPath, the updater, the
// login, the binding and the main window with the event loop. GUI thread only.

#include <QString>

#include "station/core/main_core.h"

class TStationApplication;

// Runs the windows in order and returns the program's exit status. appPath is the
// application directory ending in "/" (the executable's own in the program; a test folder
// in tests). mainSeams go to the main window's devices and weigh cycle.
int RunStation(TStationApplication& app, const QString& appPath, TMainSeams mainSeams = {});
