#include "station/ui/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include "platform/spawn.h"
#include "station/core/cloud.h"
#include "station/settings/credentials.h"
#include "station/ui/app.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/uMain.h"

namespace {

int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char c = 1;
    (void)!::write(g_stopPipe[1], &c, 1);
}

// Turns the stop signals into a call on the main thread while alive.
class TStopSignals {
public:
    explicit TStopSignals(std::function<void()> onStop) {
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                         [onStop = std::move(onStop)] {
                             char buf[16];
                             while (::read(g_stopPipe[0], buf, sizeof buf) > 0) {
                             }
                             onStop();
                         });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    }
    ~TStopSignals() {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        m_notifier.reset();
        for (int& fd : g_stopPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace

TStationWindows::TStationWindows(TStationController& controller) : m_controller(controller) {
    connect(&controller, &TStationController::StageChanged, this,
            [this](TStationController::TStage stage) { Show(stage); });
    Show(controller.Stage());
}

TStationWindows::~TStationWindows() {
    delete m_login;
    delete m_bind;
    delete m_main;
    for (QPointer<QWidget>& w : m_retired) delete w;
}

template <typename T>
void TStationWindows::Retire(QPointer<T>& window) {
    if (!window) return;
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
        SaveAccount(CredentialFilePath(appPath), account, password);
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
    TStopSignals stopSignals([&controller] { controller.Stop(0); });
    TStationWindows windows(controller);
    return app.exec();
}

int RunStation(TStationApplication& app, const QString& appPath, TMainSeams mainSeams) {
    TStationController controller(StationOptions(appPath, std::move(mainSeams)));
    return RunStation(app, controller);
}
