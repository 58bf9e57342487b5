#include "platform/qt/task_mailbox.h"

namespace platform {

TaskMailbox::TaskMailbox() : m_wake([this] { RunPending(); }) {
    m_tasks.SetWake([this](auto) { m_wake.Wake(); });
}

void TaskMailbox::Attach() {
    if (OnMainThread()) m_wake.Attach();
}

void TaskMailbox::Post(Task task) {
    if (OnMainThread()) {
        m_wake.Attach();
        m_tasks.PushPastBound(std::move(task));
    } else {
        m_tasks.Push(std::move(task));
    }
}

std::size_t TaskMailbox::RunPending() {
    // A task may post again: those run in a later round, after the ones taken now.
    std::vector<Task> batch;
    m_tasks.TakeAll(batch);
    for (Task& task : batch) task();
    return batch.size();
}

TaskMailbox& MainMailbox() {
    static TaskMailbox* mailbox = new TaskMailbox();
    mailbox->Attach();
    return *mailbox;
}

}  // namespace platform
