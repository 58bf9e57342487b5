#include "monitor/ui/run_windowed.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <memory>

#include "monitor/ui/app_icon.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/sirelo_app.h"

void SetUpApplicationLook() {
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
    QApplication::setFont(font);
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
    QApplication::setWindowIcon(AppIcon());
}

namespace {

// SIGINT, SIGTERM and SIGHUP end the monitor as its close command does: the handler only
// writes a byte into a pipe, whose reading end the UI thread watches. So a monitor stopped
// by its session or a service manager still stops its threads in order and removes the
// channel's objects when it was the last reader.
int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char c = 1;
    (void)!::write(g_stopPipe[1], &c, 1);
}

// Watches the pipe on the UI thread for the lifetime of the event loop.
class CStopSignals {
public:
    CStopSignals() {
        if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_notifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char buf[16];
            while (::read(g_stopPipe[0], buf, sizeof buf) > 0) {
            }
            m_requested = true;
            QCoreApplication::exit(0);  // leaves every running loop, a modal dialog's too
        });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    }
    ~CStopSignals() {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        m_notifier.reset();
        for (int& fd : g_stopPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;
    bool Requested() const { return m_requested; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_requested = false;
};

}  // namespace

int RunWindowed(int argc, char** argv, const std::vector<std::string>& files) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the frame's close ends the loop
    SetUpApplicationLook();
    CStopSignals stopSignals;
    CSireloApp theApp;
    if (!theApp.InitInstance()) return theApp.ExitInstance(1);
    for (const std::string& file : files)
        theApp.MainFrame()->Tools().OpenStoredLog(QString::fromLocal8Bit(file.c_str()));
    // A stop that came during start-up (the chooser's loop) must not be lost.
    const int status = stopSignals.Requested() ? 0 : QApplication::exec();
    return theApp.ExitInstance(status);
}
