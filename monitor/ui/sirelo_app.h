#pragma once
// CSireloApp: the monitor's application object. It owns the monitor engine (capture, filter,
// log store, forwarding; see CMonitorEngine) and the view feed (the bounded hand-off to the
// windows), which it attaches to the engine as its sink.
// InitInstance brings the monitor up in this order: single-instance lock, recent files, engine
// and feed, main frame (which gives the engine the settings), the chooser of the first capture
// window opened. Its answer goes on from the event loop: the first window, the frame shown
// with its caption, the feed attached and the engine started (its capture last); Started()
// is then true. No dialog or message of the monitor runs an event loop of its own: each is
// opened over the frame and its answer applied, when it comes, to what is still there.
// ExitInstance closes the feed (a capture thread waiting for room is released; later lines
// are dropped from the windows), stops the engine in its order (a line the capture had taken
// is still logged; queued records written), then destroys the frame. The engine's notices go
// to standard error and, from the main thread's mailbox, to the status bar (a filter or
// settings notice also as a message). UI thread only.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/ui/commands.h"
#include "platform/dbwin_monitor.h"

class CChildFrame;
class CLineRouter;
class CMainFrame;
class CMonitorEngine;
class CViewFeed;
class CSireloDoc;
class CSireloView;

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

    // False when the monitor must end (another instance, or the frame failed); ExitInstance
    // is still to be called. Another instance is said in a box of its own (Refusal()), which
    // the monitor may leave open until the user closes it.
    bool InitInstance();
    QMessageBox* Refusal() const { return m_refusal; }
    // The first chooser is answered and the start through.
    bool Started() const { return m_ready; }
    // Runs then once the start is through (at once when it is).
    void WhenStarted(std::function<void()> then);
    // Returns exitCode.
    int ExitInstance(int exitCode = 0);

    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    const std::vector<std::unique_ptr<CSireloDoc>>& Documents() const { return m_docs; }
    CDebugCaptureTask& CaptureTask();
    // Whether this monitor captures: held, or heldByOther / failed (then it runs without
    // capture and its Problem() is shown in the status bar).
    const platform::dbwin::MonitorLock& ChannelLock() const { return m_channelLock; }
    // Valid from InitInstance on.
    CMonitorEngine& Engine() const { return *m_engine; }
    CLineRouter& Router() const;
    CViewFeed& Feed() const { return *m_feed; }

    // Opens the chooser; its answer makes a new capture window on a new document.
    void OnFileNew();
    // Opens the stored log at path as 打开日志 does (CLogTools::OpenStoredLog, which puts it
    // into the recent-file list); null when it cannot be read, the reason shown and the path
    // taken off the list.
    CChildFrame* OpenDocumentFile(const QString& path);
    // A new document without windows; it goes when its last view goes.
    CSireloDoc* NewDocument();
    // Opens the chooser; its answer makes another window on the active window's document,
    // while that window is still there.
    void OnWindowNew();
    void OnAppAbout();

    QStringList RecentFiles() const { return m_recentFiles; }
    // Puts path (made absolute) first in the recent-file list.
    void AddToRecentFiles(const QString& path);

    // The title of a window bound to one process: name + "(" + pid + ")", the name as it is.
    static std::string WindowTitle(const std::string& name, int pid);

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

private:
    // Opens the chooser over the frame; its answer makes a window on sharing's document (none:
    // a new document), then runs then. Nothing happens when sharing or the frame has gone.
    void ChooseCaptureWindow(CSireloView* sharing, std::function<void()> then);
    CChildFrame* CreateCaptureWindow(CSireloDoc* doc, int pid, const std::string& title);
    // The start after the first chooser's answer.
    void FinishStart();
    void LoadRecentFiles();
    void SaveRecentFiles() const;

    Options m_options;
    std::unique_ptr<platform::InstanceLock> m_instance;
    void ShowEngineNotice(int topic, const QString& text);
    void ShowHeldNotices();

    platform::dbwin::MonitorLock m_channelLock;
    CDebugCaptureTask m_idleCapture;  // what CaptureTask gives without a capturing engine
    std::unique_ptr<CMonitorEngine> m_engine;
    std::unique_ptr<CViewFeed> m_feed;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // posted notices check it
    bool m_ready = false;  // the start is through: notices are shown as they come
    std::vector<std::pair<int, QString>> m_heldNotices;
    std::vector<std::function<void()>> m_whenStarted;
    QPointer<QMessageBox> m_refusal;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::vector<std::unique_ptr<CSireloDoc>> m_docs;
    QStringList m_recentFiles;
    bool m_exited = false;
};
