#pragma once
// CSireloView: the list of one capture window. Bound at creation to one process id (0: all
// processes); counts every line routed to it, adds a row per line while display is on, empties
// itself when it holds m_nMaxLine rows, copies a row's text on a double-click and offers the
// "操作" menu on a right-click. It registers itself with the frame's view feed for the lines of
// its binding while it lives. UI thread only.

#include <cstdint>
#include <string>

#include "monitor/line_sink.h"
#include "monitor/ui/commands.h"
#include "monitor/ui/log_list.h"

class CSireloDoc;
class CMainFrame;

// Where a view's rows come from: the capture (lines as they arrive), or a stored log read
// once when the window opens (no captured line ever reaches it; its rows stay as read).
enum class ViewSource { capture, stored };

class CSireloView : public CLogList, public ICommandTarget, public ILineSink {
    Q_OBJECT
public:
    // doc: the document the view belongs to (it must outlive the view); frame: where the
    // context menu and the line-count pane live.
    CSireloView(CSireloDoc* doc, CMainFrame* frame, int pid, std::string title,
                ViewSource source = ViewSource::capture);
    ~CSireloView() override;

    CSireloDoc* GetDocument() const { return m_pDocument; }
    ViewSource Source() const { return m_source; }

    // After the window exists: gives the title to the document and takes MaxLine from the
    // settings file.
    void OnInitialUpdate();

    // One routed line: counted always, shown as a row while display is on, stamped with
    // msecs (since the epoch; below 0: now).
    void AddLine(std::uint32_t pid, std::string_view text, std::int64_t msecs = -1);
    // The feed's calls (UI thread): AddLine, with the capture's time when there is one.
    void OnLine(std::uint32_t pid, std::string_view text) override { AddLine(pid, text); }
    void OnStampedLine(const LineStamp& stamp, std::string_view text) override {
        AddLine(stamp.pid, text, StampMilliseconds(stamp));
    }

    // Puts the selected row's text (empty without a selection) on the clipboard.
    void CopySelectedRow();

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

    int m_nPid = 0;                 // 0: all processes
    std::int64_t m_nLineCount = 0;  // lines routed here since creation; never reset
    bool m_bAutoScroll = true;
    bool m_bShowRecord = true;
    int m_nMaxLine = 1000;  // compared as unsigned
    std::string m_strTitle;

private:
    void OnAutoClear();

    CSireloDoc* m_pDocument;
    CMainFrame* m_pFrame;
    ViewSource m_source;
};
