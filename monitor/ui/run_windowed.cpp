#include "monitor/ui/run_windowed.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

#include "monitor/ui/app_icon.h"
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

int RunWindowed(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the frame's close ends the loop
    SetUpApplicationLook();
    CSireloApp theApp;
    if (!theApp.InitInstance()) return theApp.ExitInstance(1);
    const int status = QApplication::exec();
    return theApp.ExitInstance(status);
}
