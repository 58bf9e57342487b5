#pragma once
// CSireloApp: the monitor's application object. It owns the capture task, the line router
// (filter, log store, sinks) and the view feed (the bounded hand-off to the windows).
// InitInstance brings the monitor up in this order: single-instance lock, recent files,
// router and feed, main frame (which applies the settings and starts the log writer), the
// first capture window through the chooser, the frame shown with its caption, ACE initialised
// for the capture thread, the forwarding to the settings' syslog collector (when they name one)
// and the feed registered with the router, and the capture started last.
// ExitInstance closes the feed (a capture thread waiting for room is released; later lines
// are dropped from the windows), stops the capture thread (a line it had taken is still
// logged), destroys the frame, stops the log writer (queued records written) and releases
// ACE. UI thread only.

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/ui/commands.h"
#include "platform/dbwin_monitor.h"

class CChildFrame;
class CLineRouter;
class CMainFrame;
class CViewFeed;
class CSireloDoc;
class CSyslogSink;

namespace platform {
class InstanceLock;
}

class CSireloApp : public QObject, public ICommandTarget {
    Q_OBJECT
public:
    struct Options {
        // Tick of the chooser's auto-confirm timer (ten ticks confirm).
        std::chrono::milliseconds chooserTick = std::chrono::seconds(1);
    };

    CSireloApp();
    explicit CSireloApp(Options options);
    ~CSireloApp() override;

    // False when the monitor must end at once (another instance, frame or first window
    // failed); ExitInstance is still to be called.
    bool InitInstance();
    // Returns exitCode.
    int ExitInstance(int exitCode = 0);

    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    const std::vector<std::unique_ptr<CSireloDoc>>& Documents() const { return m_docs; }
    CDebugCaptureTask& CaptureTask() { return m_captureTask; }
    // Whether this monitor captures: held, or heldByOther / failed (then it runs without
    // capture and its Problem() is shown in the status bar).
    const platform::dbwin::MonitorLock& ChannelLock() const { return m_channelLock; }
    // Valid from InitInstance until ExitInstance.
    CLineRouter& Router() const { return *m_router; }
    CViewFeed& Feed() const { return *m_feed; }

    // A new capture window on a new document, bound through the chooser.
    CChildFrame* OnFileNew();
    // The same, the path entering the recent-file list.
    CChildFrame* OpenDocumentFile(const QString& path);
    // A new document without windows; it goes when its last view goes.
    CSireloDoc* NewDocument();
    // Another window on the active document, bound through the chooser.
    CChildFrame* OnWindowNew();
    void OnAppAbout();

    QStringList RecentFiles() const { return m_recentFiles; }

    // The title of a window bound to one process: name + "(" + pid + ")", the name as it is.
    static std::string WindowTitle(const std::string& name, int pid);

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

private:
    CChildFrame* CreateCaptureWindow(CSireloDoc* doc);
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void AddToRecentFiles(const QString& path);

    Options m_options;
    std::unique_ptr<platform::InstanceLock> m_instance;
    platform::dbwin::MonitorLock m_channelLock;
    CDebugCaptureTask m_captureTask;
    std::unique_ptr<CLineRouter> m_router;
    std::unique_ptr<CViewFeed> m_feed;
    std::unique_ptr<CSyslogSink> m_forward;  // the settings' syslog collector; null: none
    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::vector<std::unique_ptr<CSireloDoc>> m_docs;
    QStringList m_recentFiles;
    bool m_aceInitialised = false;
    bool m_exited = false;
};
