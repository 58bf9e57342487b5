#pragma once
// CSireloApp: the monitor's application object. InitInstance brings the monitor up in this
// order: single-instance lock, recent files, main frame (which starts the log writer), the
// first capture window through the chooser, the frame shown with its caption, ACE initialised
// for the capture thread and the capture started last. ExitInstance ends the line hand-off,
// destroys the frame (log writer stopped), then stops the capture thread and releases ACE.
// UI thread only.

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

#include "monitor/capture_task.h"
#include "monitor/ui/commands.h"

class CChildFrame;
class CLineBridge;
class CMainFrame;
class CSireloDoc;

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
    CLineBridge* Bridge() const { return m_bridge.get(); }

    // A new capture window on a new document, bound through the chooser.
    CChildFrame* OnFileNew();
    // The same, the path entering the recent-file list.
    CChildFrame* OpenDocumentFile(const QString& path);
    // Another window on the active document, bound through the chooser.
    CChildFrame* OnWindowNew();
    void OnAppAbout();

    QStringList RecentFiles() const { return m_recentFiles; }

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

private:
    CChildFrame* CreateCaptureWindow(CSireloDoc* doc);
    void LoadRecentFiles();
    void SaveRecentFiles() const;
    void AddToRecentFiles(const QString& path);

    Options m_options;
    std::unique_ptr<platform::InstanceLock> m_instance;
    CDebugCaptureTask m_captureTask;
    std::unique_ptr<CLineBridge> m_bridge;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    std::vector<std::unique_ptr<CSireloDoc>> m_docs;
    QStringList m_recentFiles;
    bool m_aceInitialised = false;
    bool m_exited = false;
};
