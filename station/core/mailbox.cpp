#include "station/core/mailbox.h"

#include <atomic>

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
    return platform::OnMainThread();
}
