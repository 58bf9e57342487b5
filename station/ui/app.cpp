#include "station/ui/app.h"

#include <unistd.h>
#include <QDialog>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <exception>

namespace {

bool g_terminated = false;

TEndProcessHook& EndHook() {
    static TEndProcessHook hook;
    return hook;
}

const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");

}  // namespace

TStationApplication::TStationApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TStationApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowDefaultErrorReport(QString::fromStdString(e.what()));
    } catch (...) {
        ShowDefaultErrorReport(QStringLiteral("未知错误"));
    }
    return false;
}

void ShowDefaultErrorReport(const QString& text) {
    StationMessageBox(QApplication::activeWindow(), text, QMessageBox::Critical, QMessageBox::Ok);
}

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowDefaultErrorReport(QString::fromStdString(e.what()));
    } catch (...) {
        ShowDefaultErrorReport(QStringLiteral("未知错误"));
    }
}

void Terminate() {
    g_terminated = true;
    // Closes the modal windows that are open and leaves every running event loop.
    for (int guard = 0; guard < 16; ++guard) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) break;
        dialog->reject();
    }
    QCoreApplication::exit(0);
}

bool Terminated() {
    return g_terminated;
}
void ResetTerminated() {
    g_terminated = false;
}

int ShowModal(QDialog& dialog) {
    if (g_terminated) return QDialog::Rejected;
    return dialog.exec();
}

void EndProcessNow() {
    if (EndHook()) {
        EndHook()();
        return;
    }
    ::_exit(0);
}

void SetEndProcessHook(TEndProcessHook hook) {
    EndHook() = std::move(hook);
}

QMessageBox::StandardButton StationMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString(), text, buttons, owner);
    box.setObjectName(QStringLiteral("StationMessageBox"));
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const int r = box.exec();
    return static_cast<QMessageBox::StandardButton>(r);
}

QFont StationFont(int pixelSize, TFontWeight weight) {
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(weight == TFontWeight::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void SetStationApplicationFont() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QApplication::setFont(StationFont(12));
    // Qt's own texts (standard buttons, dialogs, context menus) in Chinese too.
    static QTranslator* translator = nullptr;
    if (translator == nullptr) {
        translator = new QTranslator(qApp);
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(translator);
    }
}
