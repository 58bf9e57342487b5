#pragma once
// The Qt side of the test kit: waiting on the main thread while its event loop runs, and
// answering the message boxes a program opens without a nested event loop.
//
// Main thread only, with the test's QApplication alive. Tests call these at their own top
// level, never from inside a handler.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>

namespace testkit::qt {

using namespace std::chrono_literals;

// Runs the main thread's events (timers, sockets, queued calls, deferred deletes) until cond
// holds or the deadline passes; returns cond().
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline = 20s);

// Runs the main thread's events for the given time.
void RunFor(std::chrono::milliseconds time);

// While alive, sees every message box the moment it is shown (opened with open() or show())
// and records its text. Unless held, it answers the box from the event loop with the next
// queued button (OK when none is queued).
class DialogAnswerer : public QObject {
public:
    DialogAnswerer();
    ~DialogAnswerer() override;

    void Queue(QMessageBox::StandardButton button) { m_answers << button; }
    // Held boxes stay open until Release (which answers the box open now) or the test closes
    // them.
    void Hold(bool hold) { m_hold = hold; }
    void Release(QMessageBox::StandardButton button);
    // Texts of the boxes shown so far, in order.
    const QStringList& Texts() const { return m_texts; }
    // The box shown last, while it is open.
    QMessageBox* Open() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(QMessageBox* box, QMessageBox::StandardButton button);

    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
    QPointer<QMessageBox> m_last;
    bool m_hold = false;
};

}  // namespace testkit::qt
