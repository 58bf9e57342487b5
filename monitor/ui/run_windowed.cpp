#include "monitor/ui/run_windowed.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include "monitor/ui/app_icon.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/sirelo_app.h"
#include "platform/qt/qt_messages.h"
#include "platform/qt/stop_signals.h"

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

int RunWindowed(int argc, char** argv, const std::vector<std::string>& files) {
    platform::qt::SendQtMessagesToErrorOutput();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the frame's close ends the loop
    SetUpApplicationLook();
    // SIGINT, SIGTERM and SIGHUP end the monitor as its close command does.
    // A stop that comes before the loop runs is taken up by it.
    platform::StopSignals stopSignals([] { QCoreApplication::exit(0); });
    CSireloApp theApp;
    if (!theApp.InitInstance()) {
        // Another instance: the monitor ends once its box has been closed (or on a stop).
        if (QMessageBox* box = theApp.Refusal()) {
            QObject::connect(box, &QDialog::finished, qApp, &QCoreApplication::quit);
            QApplication::exec();
        }
        return theApp.ExitInstance(1);
    }
    // The stored logs named on the command line open after the first capture window.
    theApp.WhenStarted([&theApp, files] {
        for (const std::string& file : files)
            theApp.MainFrame()->Tools().OpenStoredLog(QString::fromLocal8Bit(file.c_str()));
    });
    return theApp.ExitInstance(QApplication::exec());
}
