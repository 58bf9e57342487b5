/*
 * Opens a window-modal, plain-text message box that deletes itself when closed and returns at
 * once, then runs an optional callback when the box finishes.
 */
#include "monitor/ui/message_box.h"

QMessageBox* OpenMessage(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                         const QString& text, std::function<void()> then) {
    auto* box = new QMessageBox(icon, title, QString(), QMessageBox::Ok, owner);
    // Texts quote files, patterns and lines as they are: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then) {
        // The callback is tied to the owner when there is one, so it is dropped if the owner goes
        // first.
        QObject* context = owner ? static_cast<QObject*>(owner) : static_cast<QObject*>(box);
        QObject::connect(box, &QMessageBox::finished, context,
                         [then = std::move(then)] { then(); });
    }
    box->open();
    return box;
}
