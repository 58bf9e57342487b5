#include "station/core/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <cstdint>

TMainMailbox::TMainMailbox() {
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void TMainMailbox::AttachToMainThread() {
    if (m_notifier != nullptr || QCoreApplication::instance() == nullptr || !OnMainThread()) return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { RunPending(); });
}

TMainMailbox::~TMainMailbox() {
    delete m_notifier;
    ::close(m_fd);
}

void TMainMailbox::Post(std::function<void()> task) {
    if (OnMainThread() && m_notifier == nullptr) AttachToMainThread();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
}

void TMainMailbox::RunPending() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(m_fd, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task();
}

namespace {
std::atomic<TMainMailbox*> g_installed{nullptr};
}  // namespace

TMainMailbox* InstallMainMailbox(TMainMailbox* mailbox) {
    return g_installed.exchange(mailbox);
}

TMainMailbox& MainMailbox() {
    if (TMainMailbox* installed = g_installed.load()) {
        if (OnMainThread()) installed->AttachToMainThread();
        return *installed;
    }
    // Lives until the process ends: threads of static owners may still post during exit.
    static TMainMailbox* mailbox = new TMainMailbox();
    if (OnMainThread()) mailbox->AttachToMainThread();
    return *mailbox;
}

bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}
