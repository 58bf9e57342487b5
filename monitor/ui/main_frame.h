#pragma once
// CMainFrame: the monitor's MDI main window. It applies the settings to the application's line
// router (filter and log store; the router's log writer is started in the constructor), hosts
// the capture windows with a tab strip below them, shows the line count of the active window
// and the log store's first failure in the status bar, keeps the tray icon, and writes the
// autostart entry. The routing itself is the router's; views get their lines from the view
// feed. UI thread only.

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>

#include "monitor/ui/commands.h"

class CChildFrame;
class CLineRouter;
class CLogTools;
class CViewFeed;
class CMdiTabBar;
class CSireloApp;
class CSireloView;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

// Whether a system tray is there to bring a hidden frame back.
enum class TrayHost { detect, present, absent };
// Messages of NotifyTray.
enum class TrayMessage { add, remove };

class CMainFrame : public QMainWindow, public ICommandTarget {
    Q_OBJECT
public:
    // Reads the settings into the application's router, writes the autostart entry (or removes
    // it, when the user turned autostart off at an earlier run) and starts the log writer.
    explicit CMainFrame(CSireloApp& app);
    // Closes the windows (the log writer is stopped by the application afterwards).
    ~CMainFrame() override;

    // Creates the menus, the MDI area with the tab strip, the status bar and the tray icon.
    bool LoadFrame();

    void UpdateLineCountPane();
    // Shows a failure of the log store in the status bar.
    void ShowStoreFailure(const QString& text);
    QString LineCountPaneText() const;

    // Writes or removes the autostart entry; a choice other than the remembered one (on when
    // none is) is kept in Sirelo.ini for the next start.
    void SetAutoRun(bool on);
    bool AutoRun() const { return m_bAutoRun; }
    bool NotifyTray(TrayMessage message);
    bool TrayHostPresent() const;
    // What the tray icon does on a left press or a right release.
    void RestoreFromTray();

    // The caption set once at start-up; kept when a maximised capture window would merge
    // its own title into it.
    void SetCaption(const QString& caption);

    QMdiArea* MdiArea() const { return m_mdiArea; }
    CMdiTabBar* TabBar() const { return m_wndTabBar; }
    CChildFrame* ActiveChild() const;
    CSireloView* ActiveView() const;
    // Shows a new capture window as the platform's MDI does by default: three quarters of the
    // client area, cascaded after the windows already open (back to the corner when it would
    // leave the area), and activates it.
    void AddChild(CChildFrame* child);

    // Commands: the active view, then the frame, then the application.
    CmdUi QueryCommand(int id);
    void ExecuteCommand(int id);
    // The popups of the menu bar now (menu 128 or 129).
    QList<QMenu*> MenuBarPopups() const;
    bool ShowsDocumentMenu() const { return m_showsMenu129; }
    // Shows the "操作" popup at a global position and carries out the chosen command.
    void TrackOperationMenu(const QPoint& globalPos);
    // Updates enabled and check states of a popup's actions.
    void UpdateMenuStates(QMenu* menu);

    CLineRouter& Router() const;
    CViewFeed& Feed() const;
    // Find, colour rules, stored logs and saved rows (consulted after the active view).
    CLogTools& Tools() const { return *m_tools; }

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

signals:
    void frameClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnUpdateFrameTitle();
    void PlaceNewChild(CChildFrame* child);
    QList<QMdiSubWindow*> ChildrenInOrder() const;
    void SetLineCountPane(std::int64_t count);
    void OnActiveChanged();
    void SelectMenuBar();
    void ConnectMenus(const QList<QMenu*>& popups);
    void RefreshRecentFiles(QMenu* fileMenu);
    // Ctrl+C, Ctrl+Insert: the selected rows of view onto the clipboard.
    void CopySelectedRows(CSireloView& view);
    void OnFilter();
    void OnSaveSettings();
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

    CSireloApp& m_app;
    std::unique_ptr<CLogTools> m_tools;
    QStatusBar* m_wndStatusBar = nullptr;
    CMdiTabBar* m_wndTabBar = nullptr;
    bool m_bAutoRun = true;

    QMdiArea* m_mdiArea = nullptr;
    QLabel* m_paneLogCount = nullptr;
    QString m_strLogCount;  // the pane's text; the label follows within a refresh period
    QTimer* m_paneRefresh = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    friend class CMainFrameTestPeer;  // the tests pin m_trayHost
    TrayHost m_trayHost = TrayHost::detect;
    QList<QMenu*> m_menu128;
    QList<QMenu*> m_menu129;
    bool m_showsMenu129 = false;
    bool m_destroying = false;
    QString m_strCaption;
};
