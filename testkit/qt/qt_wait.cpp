/*
 * Blocks on the Qt main thread while keeping its event loop running, and answers message boxes
 * without nesting a loop. WaitUntil pumps events in slices of at most 5 ms and flushes deferred
 * deletes until the condition holds or a QDeadlineTimer expires; RunFor reuses it with a condition
 * that never holds. DialogAnswerer filters every application event from construction to
 * destruction, reacting only to a QMessageBox's Show.
 */
#include "testkit/qt/qt_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>

namespace testkit::qt {

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline.count());
    while (!cond()) {
        // Checks cond once more after expiry, so a condition met during the last slice still
        // counts.
        if (timer.hasExpired()) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void RunFor(std::chrono::milliseconds time) {
    WaitUntil([] { return false; }, time);
}

DialogAnswerer::DialogAnswerer() {
    qApp->installEventFilter(this);
}

DialogAnswerer::~DialogAnswerer() {
    qApp->removeEventFilter(this);
}

QMessageBox* DialogAnswerer::Open() const {
    return m_last && m_last->isVisible() ? m_last.data() : nullptr;
}

void DialogAnswerer::Release(QMessageBox::StandardButton button) {
    if (QMessageBox* box = Open()) Answer(box, button);
}

void DialogAnswerer::Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    if (QAbstractButton* b = box->button(button)) {
        b->click();
    } else {
        box->reject();
    }
}

bool DialogAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    // Repeated Show events for the same box are ignored, so each box is recorded and answered
    // once.
    if (box == nullptr || box == m_last) return false;
    m_last = box;
    m_texts << box->text();
    if (m_hold) return false;
    const QMessageBox::StandardButton answer =
        m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
    // Answered from the event loop, after the code that opened the box went on.
    QPointer<QMessageBox> guarded = box;
    // Queued so the answer runs after the code that showed the box has gone on; the QPointer and
    // isVisible check skip a box deleted or closed in the meantime.
    QMetaObject::invokeMethod(
        this,
        [this, guarded, answer] {
            if (guarded && guarded->isVisible()) Answer(guarded, answer);
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace testkit::qt
