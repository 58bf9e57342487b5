/*
 * Passes wake-ups from any thread to the Qt loop thread through an eventfd. Each Wake adds one to
 * its counter. The notifier that Attach creates calls Fire, which clears the counter and runs the
 * handler.
 */
#include "platform/qt/loop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

namespace platform {

LoopWake::LoopWake(std::function<void()> handler) : m_handler(std::move(handler)) {
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The notifier is made only on the loop's thread, because it watches from the thread it is
    // created on.
    if (QCoreApplication::instance() != nullptr && OnMainThread()) Attach();
}

LoopWake::~LoopWake() {
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void LoopWake::Attach() {
    if (m_notifier != nullptr || m_fd < 0 || QCoreApplication::instance() == nullptr) return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { Fire(); });
}

void LoopWake::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void LoopWake::Fire() {
    std::uint64_t count = 0;
    // One read takes the sum of all wakes so far and sets the counter to zero, so a hundred wakes
    // give one handler run.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
    if (m_handler) m_handler();
}

bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace platform
