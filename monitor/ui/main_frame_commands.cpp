// CMainFrame's commands: routing through the active view, the frame and the application,
// menu states, the recent-file and window lists, and the settings dialogs it opens.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>

#include "monitor/line_router.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/document.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/save_rows.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"

// ---- commands ------------------------------------------------------------------------------

CmdUi CMainFrame::QueryCommand(int id) {
    // The first handler that claims the id fills ui and ends the search. So the active view can
    // override the tools, the tools can override the frame, and the frame can override the
    // application. A claim with a disabled result also ends the search.
    CmdUi ui;
    if (CSireloView* view = ActiveView(); view && view->OnUpdateCommand(id, ui)) return ui;
    if (m_tools->OnUpdateCommand(id, ui)) return ui;
    if (OnUpdateCommand(id, ui)) return ui;
    if (m_app.OnUpdateCommand(id, ui)) return ui;
    return CmdUi{};  // nothing handles it: disabled
}

void CMainFrame::ExecuteCommand(int id) {
    // Runs the same chain as QueryCommand first, so a command that shows as disabled does nothing
    // even when it arrives by shortcut. Then the first handler that returns true carries it out,
    // and the application comes last.
    if (!QueryCommand(id).enabled) return;
    if (CSireloView* view = ActiveView(); view && view->OnCommand(id)) return;
    if (m_tools->OnCommand(id)) return;
    if (OnCommand(id)) return;
    m_app.OnCommand(id);
}

void CMainFrame::UpdateMenuStates(QMenu* menu) {
    // Only the popup's own actions are updated: a sub-popup's action has id 0 from CommandId and
    // is skipped, as are separators.
    for (QAction* a : menu->actions()) {
        const int id = CommandId(a);
        if (id == 0) continue;
        const CmdUi ui = QueryCommand(id);
        a->setEnabled(ui.enabled);
        if (a->isCheckable()) a->setChecked(ui.checked);
    }
    // A capture window is nearly always open: the list is in both file menus.
    if (menu == m_menu128.value(0) || menu == m_menu129.value(0)) RefreshRecentFiles(menu);
    // Index 2 of menu 129 is the window menu; value() gives null when the list is shorter. The
    // list is rebuilt before its checks are set, because the rebuilt items are new actions.
    if (menu == m_menu129.value(2)) {
        QStringList titles;
        for (QMdiSubWindow* w : ChildrenInOrder()) titles.push_back(w->windowTitle());
        RefreshWindowList(menu, titles);
        for (QAction* a : menu->actions()) {
            const int id = CommandId(a);
            if (id >= cmd::kWindowListFirst && id < cmd::kWindowListFirst + cmd::kWindowListCount)
                a->setChecked(QueryCommand(id).checked);
        }
    }
}

void CMainFrame::RefreshRecentFiles(QMenu* fileMenu) {
    // The place-holder stands for the list: it shows the entries, or itself disabled.
    QAction* before = nullptr;
    // Collects the recent-file actions and keeps the first action after them as the insertion
    // point. When nothing follows them, before stays null and insertAction appends.
    QList<QAction*> old;
    for (QAction* a : fileMenu->actions()) {
        const int id = CommandId(a);
        if (id >= cmd::kFileMruFirst && id < cmd::kFileMruFirst + cmd::kFileMruCount) {
            old.push_back(a);
        } else if (!old.isEmpty() && !before) {
            before = a;
        }
    }
    for (QAction* a : old) {
        fileMenu->removeAction(a);
        a->deleteLater();
    }
    // With no files, a disabled place-holder gets the first recent-file id, so the next refresh
    // finds and replaces it like any entry.
    const QStringList files = m_app.RecentFiles();
    if (files.isEmpty()) {
        QAction* a = new QAction(QStringLiteral("最近的文件"), fileMenu);
        a->setData(cmd::kFileMruFirst);
        a->setEnabled(false);
        fileMenu->insertAction(before, a);
        return;
    }
    // Entry i gets id kFileMruFirst + i and mnemonic i + 1: the third file becomes "&3 path" with
    // id kFileMruFirst + 2.
    for (int i = 0; i < files.size(); ++i) {
        QAction* a =
            new QAction(QStringLiteral("&%1 %2").arg(QString::number(i + 1), files[i]), fileMenu);
        a->setData(cmd::kFileMruFirst + i);
        fileMenu->insertAction(before, a);
    }
}

void CMainFrame::TrackOperationMenu(const QPoint& globalPos) {
    // The popup is built afresh each time and its states are set before it shows. exec gives null
    // when the popup is dismissed, CommandId turns that into 0, and then no command runs.
    QMenu* popup = BuildOperationPopup(this);
    UpdateMenuStates(popup);
    QAction* chosen = popup->exec(globalPos);
    const int id = CommandId(chosen);
    popup->deleteLater();
    if (id != 0) ExecuteCommand(id);
}

bool CMainFrame::OnUpdateCommand(int id, CmdUi& ui) {
    const bool haveChild = ActiveChild() != nullptr;
    if (id >= cmd::kWindowListFirst && id < cmd::kWindowListFirst + cmd::kWindowListCount) {
        const auto children = ChildrenInOrder();
        // Window item i maps to the i-th child in ChildrenInOrder. With two windows, id
        // kWindowListFirst + 2 is disabled and unchecked, and an existing window's item is checked
        // only when that window is the MDI area's active one.
        const int i = id - cmd::kWindowListFirst;
        ui = {i < children.size(),
              i < children.size() && children[i] == m_mdiArea->activeSubWindow()};
        return true;
    }
    switch (id) {
        case cmd::kFilter:
        case cmd::kSaveSettings:
            ui = {true, false};
            return true;
        case cmd::kAutoRun:
            ui = {true, m_bAutoRun};
            return true;
        case cmd::kViewStatusBar:
            ui = {true, m_wndStatusBar && !m_wndStatusBar->isHidden()};
            return true;
        case cmd::kViewToolbar:
            ui = {false, false};
            return true;  // no toolbar exists
        case cmd::kEditCopy:
            ui = {ActiveView() && ActiveView()->SelectionFirst() >= 0, false};
            return true;
        case cmd::kWindowNew:
        case cmd::kWindowArrange:
        case cmd::kWindowCascade:
        case cmd::kWindowTile:
        case cmd::kFileClose:
            ui = {haveChild, false};
            return true;
        default:
            return false;
    }
}

bool CMainFrame::OnCommand(int id) {
    if (id >= cmd::kWindowListFirst && id < cmd::kWindowListFirst + cmd::kWindowListCount) {
        const auto children = ChildrenInOrder();
        const int i = id - cmd::kWindowListFirst;
        if (i < children.size()) {
            // A minimised window is restored before it is activated.
            if (children[i]->isMinimized()) children[i]->showNormal();
            m_mdiArea->setActiveSubWindow(children[i]);  // the tab follows
        }
        return true;
    }
    switch (id) {
        case cmd::kFilter:
            OnFilter();
            return true;
        case cmd::kSaveSettings:
            OnSaveSettings();
            return true;
        case cmd::kAutoRun:
            // Flips the remembered choice, then writes or removes the entry to match it.
            m_bAutoRun = !m_bAutoRun;
            SetAutoRun(m_bAutoRun);
            return true;
        case cmd::kViewStatusBar:
            // Shows a hidden bar and hides a shown one.
            m_wndStatusBar->setVisible(m_wndStatusBar->isHidden());
            return true;
        case cmd::kEditCopy:
            if (CSireloView* view = ActiveView()) CopySelectedRows(*view);
            return true;
        case cmd::kWindowCascade:
            m_mdiArea->cascadeSubWindows();
            return true;
        case cmd::kWindowTile:
            m_mdiArea->tileSubWindows();
            return true;
        case cmd::kWindowArrange:
            // Minimised windows line up along the bottom of the MDI area by themselves.
            return true;
        case cmd::kFileClose:
            if (CChildFrame* child = ActiveChild()) {
                // Closing the document closes every window on it.
                if (CSireloView* view = child->View()) {
                    // Walks a copy of the document's view list, so the loop does not rely on that
                    // list while its windows close. A view for which Of gives no frame is skipped.
                    for (CSireloView* v : std::vector<CSireloView*>(view->GetDocument()->Views()))
                        if (CChildFrame* f = CChildFrame::Of(v)) f->close();
                }
            }
            return true;
        default:
            return false;
    }
}

void CMainFrame::CopySelectedRows(CSireloView& view) {
    const long first = view.SelectionFirst();
    const long last = view.SelectionLast();
    // A negative first row means no selection, the same test that disables kEditCopy.
    if (first < 0) return;
    // One row: its text, as a double-click copies it. A range: the rows as 另存为 writes them.
    if (first == last) return view.CopySelectedRow();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromUtf8(RowsText(view, first, last)));
}

// The settings dialogs open over the frame and leave its loop running; OK applies their values
// while the frame is there.
void CMainFrame::OnFilter() {
    // open() shows the dialog window-modal and returns at once, and WA_DeleteOnClose frees the
    // dialog when it closes. The lambda is connected with the frame as its context; on OK it hands
    // the dialog's lists to the router.
    auto* dlg = new CDlgFilter(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this,
            [this, dlg] { Router().SetFilterLists(dlg->Include, dlg->Exclude); });
    dlg->open();
}

void CMainFrame::OnSaveSettings() {
    auto* dlg = new CDlgSaveFile(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        // The dialog's three values are narrowed to int before the router gets them.
        Router().SetStoreLimits(static_cast<int>(dlg->MaxDay), static_cast<int>(dlg->MaxSize),
                                static_cast<int>(dlg->MaxRoll));
    });
    dlg->open();
}
