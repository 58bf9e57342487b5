/*
 * Runs the list of one capture or stored-log window. The constructor connects a double-click to
 * copying a row and a right-click to the frame's operation menu. For a capture view, it also
 * registers the view with the frame's feed under its pid. The destructor undoes both
 * registrations. Feed lines reach AddLine, which counts each line but adds a row only while
 * display is on, and empties the list once it holds m_nMaxLine rows. OnUpdateCommand and OnCommand
 * share the m_bAutoScroll and m_bShowRecord toggles, and OnInitialUpdate replaces the default
 * m_nMaxLine with the value from the settings file.
 */
#include "monitor/ui/sirelo_view.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstring>

#include "monitor/config.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/document.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/view_feed.h"

CSireloView::CSireloView(CSireloDoc* doc, CMainFrame* frame, int pid, std::string title,
                         ViewSource source)
    : m_nPid(pid),
      m_strTitle(std::move(title)),
      m_pDocument(doc),
      m_pFrame(frame),
      m_source(source) {
    connect(this, &CLogList::rowDoubleClicked, this, &CSireloView::CopySelectedRow);
    connect(this, &CLogList::contextMenuWanted, this, [this](const QPoint& pos) {
        if (m_pFrame) m_pFrame->TrackOperationMenu(pos);
    });
    // Only a capture view joins the feed. The pid is widened to the binding's unsigned type, and 0
    // binds the view to all processes.
    if (m_pFrame && m_source == ViewSource::capture)
        m_pFrame->Feed().AddView(this, SinkBinding{static_cast<std::uint32_t>(pid)});
}

CSireloView::~CSireloView() {
    // This uses the constructor's condition, so only a view that was added is removed, and the
    // feed keeps no pointer to a destroyed view.
    if (m_pFrame && m_source == ViewSource::capture) m_pFrame->Feed().RemoveView(this);
    if (m_pDocument) m_pDocument->RemoveView(this);
}

void CSireloView::OnInitialUpdate() {
    if (m_pDocument) m_pDocument->SetTitle(m_strTitle);
    CConfig& config = GetConfig();
    // The file is reloaded each time a window initialises, so a value edited by hand since
    // start-up is taken.
    config.Load();
    m_nMaxLine = config.MaxLine;
}

void CSireloView::AddLine(std::uint32_t pid, std::string_view text, std::int64_t msecs) {
    // The count rises before the display check, so lines hidden by a display that is off are still
    // counted.
    ++m_nLineCount;
    if (!m_bShowRecord) return;
    // The list is emptied whole, not trimmed. With 1000, the 1001st shown line lands in an empty
    // list as its only row.
    if (RowCount() >= static_cast<unsigned>(m_nMaxLine)) DeleteAllRows(ClearFor::refill);
    const ScrollToNew scroll = m_bAutoScroll ? ScrollToNew::yes : ScrollToNew::no;
    // A negative msecs (the -1 that OnLine passes) means there is no capture time, so AppendRow
    // stamps the row itself. OnStampedLine's time goes through AppendRowAt.
    if (msecs < 0) {
        AppendRow(pid, text, scroll);
    } else {
        AppendRowAt(msecs, pid, text, scroll);
    }
}

void CSireloView::CopySelectedRow() {
    QString text;
    // Without a selection, SelectedRow is negative and the empty text is put on the clipboard.
    if (SelectedRow() >= 0) text = CellText(static_cast<std::size_t>(SelectedRow()), 3);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

bool CSireloView::OnUpdateCommand(int id, CmdUi& ui) {
    // A stored view answers these five commands as disabled and unchecked. Any other id returns
    // false and is left unhandled here.
    if (m_source == ViewSource::stored) {
        // A stored log's rows stay as read, and no other window shares its document.
        switch (id) {
            case cmd::kAutoScroll:
            case cmd::kShowRecord:
            case cmd::kAutoClear:
            case cmd::kClearAll:
            case cmd::kWindowNew:
                ui = {false, false};
                return true;
            default:
                return false;
        }
    }
    switch (id) {
        case cmd::kAutoScroll:
            ui = {true, m_bAutoScroll};
            return true;
        case cmd::kShowRecord:
            ui = {true, m_bShowRecord};
            return true;
        // The clearing commands are one-shot actions, so they are enabled but never shown checked.
        case cmd::kAutoClear:
        case cmd::kClearAll:
            ui = {true, false};
            return true;
        default:
            return false;
    }
}

bool CSireloView::OnCommand(int id) {
    switch (id) {
        case cmd::kAutoScroll:
            // The toggles only affect lines that arrive later; rows already shown stay as they
            // are.
            m_bAutoScroll = !m_bAutoScroll;
            return true;
        case cmd::kShowRecord:
            m_bShowRecord = !m_bShowRecord;
            return true;
        case cmd::kAutoClear:
            OnAutoClear();
            return true;
        case cmd::kClearAll:
            DeleteAllRows();
            return true;
        default:
            return false;
    }
}

void CSireloView::OnAutoClear() {
    // open() does not block, and the dialog deletes itself on close, so OnAutoClear returns at
    // once.
    auto* dlg = new CDlgMaxLine(window());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The value goes to this window only: a window closed meanwhile ends the connection.
    connect(dlg, &QDialog::accepted, this,
            [this, dlg] { m_nMaxLine = static_cast<int>(dlg->MaxLine); });
    dlg->open();
}
