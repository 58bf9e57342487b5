/*
 * Carries out the row commands of the capture windows. OnUpdateCommand reports which of its four
 * commands are enabled, and OnCommand dispatches them. Each dialog is created on the heap, deletes
 * itself on close and is opened with open(); its result is handled in a connected lambda. Opening
 * a stored log builds a document, a stored view and a child frame, fills the view through
 * LoadStoredLog, and hands the child to the frame only on success. Saving copies the selected
 * rows' text before the dialog opens, because the window may change while it is open.
 */
#include "monitor/ui/log_tools.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>

#include "monitor/config.h"
#include "monitor/module_dir.h"
#include "monitor/ui/app_icon.h"
#include "monitor/ui/dlg_highlight.h"
#include "monitor/ui/document.h"
#include "monitor/ui/find_bar.h"
#include "monitor/ui/highlight_rules.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/message_box.h"
#include "monitor/ui/save_rows.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/stored_log.h"

CLogTools::CLogTools(CMainFrame& frame, CSireloApp& app) : m_frame(frame), m_app(app) {
    // The rules are loaded from the same settings file that OnHighlightRules saves them to.
    CHighlightRules::Shared().Load(CConfig::FilePath());
}

CLogTools::~CLogTools() = default;

// The first member of ui is whether the command is enabled; the second is false for all four ids.
// Find needs an active child and Save needs an active view with at least one row. False leaves any
// other id unhandled here.
bool CLogTools::OnUpdateCommand(int id, CmdUi& ui) {
    switch (id) {
        case cmd::kFind:
            ui = {m_frame.ActiveChild() != nullptr, false};
            return true;
        case cmd::kSaveRowsAs:
            ui = {m_frame.ActiveView() && m_frame.ActiveView()->RowCount() > 0, false};
            return true;
        case cmd::kOpenLog:
        case cmd::kHighlightRules:
            ui = {true, false};
            return true;
        default:
            return false;
    }
}

// Returns false for any id other than these four, so the caller can look for it elsewhere.
bool CLogTools::OnCommand(int id) {
    switch (id) {
        case cmd::kFind:
            OnFind();
            return true;
        case cmd::kHighlightRules:
            OnHighlightRules();
            return true;
        case cmd::kOpenLog:
            OnOpenLog();
            return true;
        case cmd::kSaveRowsAs:
            OnSaveRowsAs();
            return true;
        default:
            return false;
    }
}

void CLogTools::OnFind() {
    if (CChildFrame* child = m_frame.ActiveChild()) child->FindBar()->Open();
}

void CLogTools::OnHighlightRules() {
    const CHighlightRules& shared = CHighlightRules::Shared();
    // The dialog starts from the shared rules and costly rules. The shared rules change only when
    // it is accepted, and are then saved at once.
    auto* dlg = new CDlgHighlight(shared.Rules(), shared.CostlyRules(), &m_frame);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        CHighlightRules& rules = CHighlightRules::Shared();
        rules.SetRules(dlg->Rules());
        // When saving fails, the rules already set by SetRules stay in effect and a warning is
        // shown.
        if (!rules.Save(CConfig::FilePath()))
            ShowProblem(QStringLiteral("高亮规则未能保存到 %1")
                            .arg(QString::fromStdString(CConfig::FilePath())));
    });
    dlg->open();
}

void CLogTools::OnOpenLog() {
    // Starts in the Log folder of the module directory. Several existing files may be chosen.
    auto* dlg = new QFileDialog(&m_frame, QStringLiteral("打开日志"),
                                QString::fromStdString(GetModuleDir() + "Log"),
                                QStringLiteral("日志文件 (*.log);;所有文件 (*)"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setFileMode(QFileDialog::ExistingFiles);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    connect(dlg, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        // A file that fails shows its own warning and returns null, and the loop goes on with the
        // next one.
        for (const QString& f : files) OpenStoredLog(f);
    });
    dlg->open();
}

CChildFrame* CLogTools::OpenStoredLog(const QString& path, QString* error) {
    const QString name = QFileInfo(path).fileName();
    CSireloDoc* doc = m_app.NewDocument();
    auto* view = new CSireloView(doc, &m_frame, 0, name.toStdString(), ViewSource::stored);
    auto* child = new CChildFrame(view);
    child->setWindowIcon(AppIcon());
    doc->AddView(view);
    std::string reason;
    if (!LoadStoredLog(*view, path, &reason)) {
        delete child;  // the document goes with its only view
        const QString text = QStringLiteral("无法打开日志 ") + QString::fromStdString(reason);
        if (error) *error = text;
        ShowProblem(text);
        return nullptr;
    }
    // Reached only after a successful load, so a file that fails leaves no path name, recent-file
    // entry or window behind.
    doc->SetPathName(QFileInfo(path).absoluteFilePath());
    m_app.AddToRecentFiles(path);
    m_frame.AddChild(child);
    doc->SetTitle(view->m_strTitle);
    return child;
}

bool CLogTools::LoadStoredLog(CSireloView& view, const QString& path, std::string* reason) {
    // Counted first, so that the rows are stored without growing (and leaving) copies.
    std::size_t rows = 0;
    // The first pass only counts the records. Its result is ignored, because the second pass
    // reports any failure through reason.
    storedlog::Read(path.toStdString(), [&rows](std::uint32_t, std::string_view) { ++rows; });
    // The rows already in the view are added, so the reservation covers them and the new ones.
    view.ReserveRows(view.RowCount() + rows);
    CSireloView* target = &view;
    const bool read = storedlog::Read(
        path.toStdString(),
        [target](std::uint32_t pid, std::string_view text) {
            // Time -1 marks the time as unknown, so the Date column shows the text set below. No
            // scrolling happens per row; EnsureVisible places the last row once at the end.
            target->AppendRowAt(-1, pid, text, ScrollToNew::no);
        },
        reason);
    // The records hold no time; the day is in the file's name.
    const std::string name = QFileInfo(path).fileName().toStdString();
    // Set whether or not the read succeeded.
    view.SetUnknownTimeText(QString::fromStdString(storedlog::DateOfFileName(name)));
    // Counts every row in the view, not only the ones read from this file.
    view.m_nLineCount = static_cast<std::int64_t>(view.RowCount());
    // The last row, or -1 when the view has no rows.
    view.EnsureVisible(static_cast<long>(view.RowCount()) - 1);
    return read;
}

void CLogTools::OnSaveRowsAs() {
    CSireloView* view = m_frame.ActiveView();
    if (!view) return;
    auto* dlg = new QFileDialog(&m_frame, QStringLiteral("另存为"), QString(),
                                QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The check box is added to the dialog's grid layout, which only Qt's own dialog has; a native
    // dialog would leave the qobject_cast null.
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    dlg->setDefaultSuffix(QStringLiteral("txt"));
    dlg->selectFile(QString::fromStdString(view->m_strTitle) + QStringLiteral(".txt"));
    auto* selectedOnly = new QCheckBox(QStringLiteral("只保存选中的行"), dlg);
    // Enabled only with a selection; checked at first only when the selection spans more than one
    // row.
    selectedOnly->setEnabled(view->SelectionFirst() >= 0);
    selectedOnly->setChecked(view->SelectionLast() > view->SelectionFirst());  // a range chosen
    if (auto* grid = qobject_cast<QGridLayout*>(dlg->layout()))
        grid->addWidget(selectedOnly, grid->rowCount(), 0, 1, grid->columnCount());
    // The selected rows as they are now: while the dialog is open, new lines may clear the
    // window (its line limit) and the selection with it.
    const QByteArray selected = view->SelectionFirst() >= 0
                                    ? RowsText(*view, view->SelectionFirst(), view->SelectionLast())
                                    : QByteArray();
    // Becomes null if the view is deleted while the dialog is open.
    QPointer<CSireloView> target(view);
    connect(dlg, &QFileDialog::fileSelected, this,
            [this, target, selectedOnly, selected](const QString& f) {
                QString error;
                bool saved = true;
                // The copied text is written only when the box is both checked and enabled.
                // Otherwise the rows 0 to the last one of the view as it is at save time are
                // written.
                if (selectedOnly->isChecked() && selectedOnly->isEnabled())
                    saved = SaveText(selected, f, &error);
                else if (target)  // the window may have closed meanwhile
                    saved =
                        SaveRows(*target, 0, static_cast<long>(target->RowCount()) - 1, f, &error);
                if (!saved) ShowProblem(error);
            });
    dlg->open();
}

void CLogTools::ShowProblem(const QString& text) {
    // Every warning from these commands goes through here, with the frame as parent and the
    // application name as title.
    OpenMessage(&m_frame, QMessageBox::Warning, QString::fromUtf8(res::kAppName), text);
}
