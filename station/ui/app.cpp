/*
 * Gives the station's windows one path for errors. An exception that escapes event delivery
 * (notify) or a handler run through RunHandler becomes a message box queued to the event loop.
 * OpenStationMessageBox opens boxes without blocking and passes the pressed button to a
 * continuation. A process-wide hook, empty by default, can replace EndProcessNow; without a hook,
 * EndProcessNow calls _exit(0). One call sets up the fonts, the Chinese locale and Qt's Chinese
 * translation.
 */
#include "station/ui/app.h"

#include <unistd.h>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <exception>

namespace {

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation across files.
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
    // Reached only after an exception, and the event then counts as not handled.
    return false;
}

void ShowDefaultErrorReport(const QString& text) {
    // The report is queued rather than shown here, so the box opens after the throwing handler or
    // notify has unwound. The active window is read when the queued call runs, not when the error
    // happened.
    QMetaObject::invokeMethod(
        qApp,
        [text] {
            OpenStationMessageBox(QApplication::activeWindow(), text, QMessageBox::Critical,
                                  QMessageBox::Ok);
        },
        Qt::QueuedConnection);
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

void EndProcessNow() {
    // An empty hook (the default, or after SetEndProcessHook(nullptr)) falls through to _exit,
    // which skips atexit handlers and static destructors.
    if (EndHook()) {
        EndHook()();
        return;
    }
    ::_exit(0);
}

void SetEndProcessHook(TEndProcessHook hook) {
    EndHook() = std::move(hook);
}

QMessageBox* OpenStationMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons, TMessageBoxThen then) {
    auto* box = new QMessageBox(icon, QString(), QString(), buttons, owner);
    // The texts come from the cloud, files and the user too: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setObjectName(QStringLiteral("StationMessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (then) {
        // The connection lives only as long as its context. With an owner the context is the
        // owner, so deleting the owner before the box finishes drops the continuation; without an
        // owner the box itself is the context.
        QObject* context = owner ? static_cast<QObject*>(owner) : static_cast<QObject*>(box);
        QObject::connect(box, &QMessageBox::finished, context, [box, then = std::move(then)] {
            // clickedButton() is null when the box closed without a button, and standardButton
            // then yields NoButton.
            const auto button = box->standardButton(box->clickedButton());
            RunHandler([&] { then(button); });
        });
    }
    box->open();
    return box;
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
    // The static pointer makes later calls only reset the font and locale. The translator is
    // created once, parented to qApp, and installed only if the qtbase file loaded.
    if (translator == nullptr) {
        translator = new QTranslator(qApp);
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(translator);
    }
}
