#pragma once
// The station's start-up after the single-instance lock: AppPath, the updater, then the
// controller's stages shown as windows (login, binding, main window) in the application's one
// event loop. GUI thread only.
//
// SIGINT, SIGTERM and SIGHUP stop the station in the controller's stop order: the handler only
// writes a byte into a pipe that the event loop watches.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "station/core/station_controller.h"

class TStationApplication;
class TfBind;
class TfLogin;
class TfMain;

// Shows the window of each stage of controller and closes the one before. The login window
// closed without a login stops the station. Windows are deleted from the event loop (a
// window's own handler may be what moved the stage on); the destructor deletes every window
// still there. controller outlives the object.
class TStationWindows : public QObject {
public:
    explicit TStationWindows(TStationController& controller);
    ~TStationWindows() override;

    TfLogin* Login() const;
    TfBind* Bind() const;
    TfMain* Main() const;

private:
    void Show(TStationController::TStage stage);
    template <typename T>
    void Retire(QPointer<T>& window);

    TStationController& m_controller;
    QPointer<TfLogin> m_login;
    QPointer<TfBind> m_bind;
    QPointer<TfMain> m_main;
    std::vector<QPointer<QWidget>> m_retired;  // deleted later; the destructor deletes the rest
};

// The controller's options for a station in appPath (ending in "/"): the credential store
// there remembers accepted accounts.
TStationController::TOptions StationOptions(const QString& appPath, TMainSeams mainSeams = {});

// Runs the station of controller (at the login) in the application's loop until it stops:
// announces the service address, starts the updater beside it when present, shows the
// windows. The program's exit status.
int RunStation(TStationApplication& app, TStationController& controller);
// The program: a controller for appPath, then the above.
int RunStation(TStationApplication& app, const QString& appPath, TMainSeams mainSeams = {});
