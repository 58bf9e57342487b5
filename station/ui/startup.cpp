/*
 * Ties the controller's stages to the station's windows and runs the event loop. On each stage
 * change, TStationWindows retires the windows of the other stages and creates the current stage's
 * window if it has none. StationOptions fills the controller's options. The second RunStation
 * builds a controller from those options and hands it to the first, which wires the finish and
 * stop paths and then blocks in app.exec().
 */
#include "station/ui/startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/qt/stop_signals.h"
#include "platform/spawn.h"
#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/settings/credentials.h"
#include "station/ui/app.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/uMain.h"

TStationWindows::TStationWindows(TStationController& controller) : m_controller(controller) {
    connect(&controller, &TStationController::StageChanged, this,
            [this](TStationController::TStage stage) { Show(stage); });
    // Shows the stage the controller is already at, since StageChanged reports only later changes.
    Show(controller.Stage());
}

TStationWindows::~TStationWindows() {
    delete m_login;
    delete m_bind;
    delete m_main;
    // A retired window the event loop has already deleted leaves a null QPointer here, and
    // deleting null does nothing.
    for (QPointer<QWidget>& w : m_retired) delete w;
}

template <typename T>
void TStationWindows::Retire(QPointer<T>& window) {
    if (!window) return;
    // Hidden at once, so the stage change is visible before the deferred delete runs.
    window->hide();
    window->deleteLater();
    m_retired.emplace_back(window.data());
    window = nullptr;
}

TfLogin* TStationWindows::Login() const {
    return m_login.data();
}
TfBind* TStationWindows::Bind() const {
    return m_bind.data();
}
TfMain* TStationWindows::Main() const {
    return m_main.data();
}

void TStationWindows::Show(TStationController::TStage stage) {
    using TStage = TStationController::TStage;
    if (stage != TStage::Login) Retire(m_login);
    if (stage != TStage::Binding) Retire(m_bind);
    if (stage != TStage::Running) Retire(m_main);
    // A repeated signal for the current stage finds that stage's window already there and creates
    // no second one.
    if (stage == TStage::Login && !m_login) {
        m_login = new TfLogin(m_controller);
        connect(m_login, &QDialog::rejected, &m_controller, [this] { m_controller.Stop(0); });
        m_login->show();
    } else if (stage == TStage::Binding && !m_bind) {
        m_bind = new TfBind(m_controller);
        m_bind->show();
    } else if (stage == TStage::Running && !m_main) {
        m_main = new TfMain(m_controller);
        m_main->show();
    }
}

TStationController::TOptions StationOptions(const QString& appPath, TMainSeams mainSeams) {
    TStationController::TOptions options;
    options.appPath = appPath;
    options.mainSeams = std::move(mainSeams);
    options.saveAccount = [appPath](const QString& account, const QString& password) {
        // The cloud said yes: a store that cannot be written costs the remembered password,
        // not the login (the window would blame the network for it).
        try {
            SaveAccount(CredentialFilePath(appPath), account, password);
        } catch (const ECredentialWriteError& e) {
            WriteTrace(
                QStringLiteral("账号密码无法保存: %1").arg(QString::fromStdString(e.what())));
        }
    };
    return options;
}

int RunStation(TStationApplication& app, TStationController& controller) {
    AnnounceServiceAddress();

    // The updater is started when present; its outcome is not examined.
    const QString updater = controller.Session().AppPath + QStringLiteral("Update");
    if (QFileInfo(updater).isFile()) platform::SpawnDetached(updater.toStdString(), {});

    QObject::connect(&controller, &TStationController::Finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    // The handler lives until exec returns. A signal asks the controller to stop with status 0,
    // and its Finished then ends the loop with that status.
    platform::StopSignals stopSignals([&controller] { controller.Stop(0); });
    TStationWindows windows(controller);
    return app.exec();
}

int RunStation(TStationApplication& app, const QString& appPath, TMainSeams mainSeams) {
    TStationController controller(StationOptions(appPath, std::move(mainSeams)));
    return RunStation(app, controller);
}
