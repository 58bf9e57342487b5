#pragma once
// Application-wide services of the station's windows. GUI thread only.
//
// - The default error report: a handler run through RunHandler (or any event handler that
//   lets an exception reach the application) shows a message box with the error's text; the
//   window stays open.
// - The pending end of the application: Terminate() ends every running event loop and makes
//   every later ShowModal return at once, so the start-up sequence ends also when a login had
//   already succeeded.
// - EndProcessNow(): the close buttons' immediate end of the process (exit code 0, no
//   clean-up). Tests replace it to keep their process.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

class TStationApplication : public QApplication {
public:
    TStationApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the default error report for text, modal to the active window.
void ShowDefaultErrorReport(const QString& text);

// Runs a window handler; an exception escaping it is reported by the default error report.
void RunHandler(const std::function<void()>& handler);

// Asks the application to terminate (see above).
void Terminate();
bool Terminated();
// Clears the pending end (tests that run several sequences in one process).
void ResetTerminated();

// Shows dialog modally unless the end of the application is pending. The dialog's result.
int ShowModal(QDialog& dialog);

// Ends the process with exit code 0 without any clean-up (no events are pumped first).
void EndProcessNow();
using TEndProcessHook = std::function<void()>;
// Replaces the process end (null restores it). Tests only.
void SetEndProcessHook(TEndProcessHook hook);

// A message box with an empty title, modal to owner. The button pressed.
QMessageBox::StandardButton StationMessageBox(QWidget* owner, const QString& text,
                                              QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons);

// The Chinese font of every window in the given pixel size and weight.
enum class TFontWeight { Normal, Bold };
QFont StationFont(int pixelSize, TFontWeight weight = TFontWeight::Normal);
// Sets the application font (Noto Sans CJK SC), the Simplified Chinese locale and Qt's own
// Simplified Chinese translations (Debian qt6-translations-l10n) when installed.
void SetStationApplicationFont();
