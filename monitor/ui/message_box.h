#pragma once
// Messages that hold nothing up: a box of its own, modal to its owner's window, opened and
// left to the user. No event loop runs inside the caller, so a stop, arriving lines and the
// log store's notices go on while the box is open. UI thread only.

#include <QMessageBox>
#include <QString>

#include <functional>

// Opens a message box with an OK button over owner (none: a window of its own) and returns at
// once; the box deletes itself when closed. The text is shown as plain text. then, when given,
// runs once the box has been closed, and only while owner (or, without one, the box) is still
// there.
QMessageBox* OpenMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                         const QString& text, std::function<void()> then = {});
