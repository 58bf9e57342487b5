#pragma once
// Application-wide services of the station's windows. GUI thread only.
//
// - The default error report: a handler run through RunHandler (or any event handler that
//   lets an exception reach the application) reports the error's text in a message box. The
//   box is opened from the event loop after the handler returned (never inside notify), and
//   the window stays open.
// - Message boxes open window-modal or application-modal without a nested event loop; the
//   continuation runs when the box is finished.
// - EndProcessNow(): the close buttons' immediate end of the process (exit code 0, no
//   clean-up). Tests replace it to keep their process.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

class TStationApplication : public QApplication {
public:
    TStationApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Queues the default error report for text; it opens modal to the window active then.
void ShowDefaultErrorReport(const QString& text);

// Runs a window handler; an exception escaping it is reported by the default error report.
void RunHandler(const std::function<void()>& handler);

// Ends the process with exit code 0 without any clean-up (no events are pumped first).
void EndProcessNow();
using TEndProcessHook = std::function<void()>;
// Replaces the process end (null restores it). Tests only.
void SetEndProcessHook(TEndProcessHook hook);

// Opens a message box with an empty title, modal to owner (to the application without one),
// and returns at once. then (may be null) receives the button pressed (NoButton when the box
// closed otherwise); it does not run when owner goes first. The box deletes itself.
using TMessageBoxThen = std::function<void(QMessageBox::StandardButton)>;
QMessageBox* OpenStationMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons,
                                   TMessageBoxThen then = nullptr);

// The Chinese font of every window in the given pixel size and weight.
enum class TFontWeight { Normal, Bold };
QFont StationFont(int pixelSize, TFontWeight weight = TFontWeight::Normal);
// Sets the application font (Noto Sans CJK SC), the Simplified Chinese locale and Qt's own
// Simplified Chinese translations (Debian qt6-translations-l10n) when installed.
void SetStationApplicationFont();
