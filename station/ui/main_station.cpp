/*
 * Connects the window's two timers to this object's handlers, each run through RunHandler. The
 * status timer starts at construction, while the connect timer starts only in Start.
 */
#include "station/ui/main_station.h"

#include <QTimer>

#include "station/ui/app.h"
#include "station/ui/uMain.h"

TMainStation::TMainStation(TfMain& window) : m_window(window) {
    QObject::connect(window.tmr_ConnectDevice, &QTimer::timeout, &window,
                     [this] { RunHandler([this] { tmr_ConnectDeviceTimer(); }); });
    QObject::connect(window.tmr_DeviceStatus, &QTimer::timeout, &window,
                     [this] { RunHandler([this] { tmr_DeviceStatusTimer(); }); });
    window.tmr_DeviceStatus->start();
}

TMainStation::~TMainStation() = default;

void TMainStation::Start() {
    m_window.tmr_ConnectDevice->start();
}

void TMainStation::tmr_ConnectDeviceTimer() {
    // Stopping on the first timeout makes each Start yield a single bring-up run.
    m_window.tmr_ConnectDevice->stop();
}

void TMainStation::tmr_DeviceStatusTimer() {}
