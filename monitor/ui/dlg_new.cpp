/*
 * Builds the process chooser. EnumProcessEntries collects this user's processes from
 * platform::ListProcesses, and CDlgNew lists them under a leading all-processes row with pid 0. A
 * timer counts ticks and calls OnOK at the tenth, the same path as OK and a double-click. OnOK
 * copies the selected row's pid and name, stops the timer and accepts.
 */
#include "monitor/ui/dlg_new.h"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "monitor/ui/commands.h"
#include "platform/procs.h"

namespace {
constexpr std::size_t kMaxName = 255;
}

std::size_t EnumProcessEntries(std::vector<ProcessEntry>& entries) {
    // Only this user's programs write into this user's debug channel.
    const auto self = static_cast<std::uint32_t>(::getuid());
    for (platform::ProcessInfo& p : platform::ListProcesses()) {
        // Pid 0 is left out, so the only pid 0 in the list is the all-processes row that the
        // constructor adds.
        if (p.pid == 0 || p.uid != self) continue;
        ProcessEntry e;
        e.pid = p.pid;
        e.path = std::move(p.path);
        e.name = std::move(p.name);
        if (e.name.size() > kMaxName) e.name.resize(kMaxName);
        entries.push_back(std::move(e));
    }
    // The count includes entries already in the vector: one all-processes row plus twelve
    // processes returns 13.
    return entries.size();
}

CDlgNew::CDlgNew(QWidget* parent, std::chrono::milliseconds tick)
    : QDialog(parent),
      m_strName(res::kAllTitle),
      m_listProcess(new QTreeWidget(this)),
      m_timer(new QTimer(this)) {
    setWindowTitle(QStringLiteral("选择要捕捉的进程"));
    m_listProcess->setColumnCount(3);
    m_listProcess->setHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("PID"), QStringLiteral("进程名")});
    m_listProcess->setRootIsDecorated(false);
    m_listProcess->setUniformRowHeights(true);
    m_listProcess->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listProcess->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listProcess->setAllColumnsShowFocus(true);
    m_listProcess->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listProcess->header()->setStretchLastSection(false);
    m_listProcess->setColumnWidth(0, 40);
    m_listProcess->setColumnWidth(1, 50);
    m_listProcess->setColumnWidth(2, 200);
    connect(m_listProcess, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });

    std::vector<ProcessEntry> entries;
    // Row 0 is the all-processes entry and its "#" shows 0; real processes follow in the order
    // ListProcesses gives them.
    entries.push_back(ProcessEntry{0, std::string(), res::kAllProcesses});
    EnumProcessEntries(entries);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        items.push_back(new QTreeWidgetItem({QString::number(i), QString::number(entries[i].pid),
                                             QString::fromStdString(entries[i].name)}));
    }
    m_listProcess->addTopLevelItems(items);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgNew::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listProcess);
    layout->addWidget(buttons);
    resize(320, 440);

    m_nTick = 0;
    connect(m_timer, &QTimer::timeout, this, &CDlgNew::OnTimer);
    // With the default one-second tick, the dialog closes itself after ten seconds, and selecting
    // a row does not restart the count.
    m_timer->start(tick);
}

void CDlgNew::OnTimer() {
    if (++m_nTick >= kAutoConfirmTicks) {
        m_timer->stop();
        OnOK();
    }
}

void CDlgNew::OnOK() {
    const QList<QTreeWidgetItem*> selected = m_listProcess->selectedItems();
    if (!selected.isEmpty()) {
        QTreeWidgetItem* item = selected.front();
        // Index 0 is the all-processes row, so choosing it keeps m_nPid at 0 and m_strName at
        // "全部", the same as an empty selection.
        if (m_listProcess->indexOfTopLevelItem(item) > 0) {
            m_nPid = item->text(1).toInt();
            m_strName = item->text(2).toStdString();
        }
    }
    // Stopping the timer here keeps a pending tick from calling OnOK again after a click has
    // already closed the dialog.
    m_timer->stop();
    accept();
}
