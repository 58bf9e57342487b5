/*
 * Builds and runs the main window. The constructor loads the settings, applies them to the engine
 * and applies the remembered autostart choice. LoadFrame then creates the menus, the shortcuts,
 * the MDI area with its tab bar, the status-bar line count and the tray icon. Menu actions and
 * shortcuts both lead to ExecuteCommand with a command id. Each change of the active child goes
 * through OnActiveChanged, which picks one of two menu sets, updates the tab bar and shows the
 * active view's line count. When a tray host is present, minimising hides the frame; m_destroying
 * keeps late signals from touching the frame while it is being torn down.
 */
#include "monitor/ui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "monitor/config.h"
#include "monitor/line_router.h"
#include "monitor/monitor_engine.h"
#include "monitor/ui/app_icon.h"
#include "monitor/ui/dlg_settings.h"
#include "monitor/ui/document.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/mdi_tab_bar.h"
#include "monitor/ui/menus.h"
#include "monitor/ui/sirelo_app.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/view_feed.h"
#include "platform/autorun.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// The tray tooltip is cut to this many characters.
constexpr int kTrayTipMax = 63;
// The user's 开机启动 choice in Sirelo.ini: absent (on) until the user first turns it off.
constexpr const char* kAutoRunSection = "Configure";
constexpr const char* kAutoRunKey = "AutoRun";

// The default of 1 makes a missing key count as on.
bool RememberedAutoRun() {
    return platform::GetProfileInt(CConfig::FilePath(), kAutoRunSection, kAutoRunKey, 1) != 0;
}

}  // namespace

// m_tools is built in the initialiser list, so the CLogTools constructor loads the highlight rules
// before config.Load runs in the body.
CMainFrame::CMainFrame(CSireloApp& app)
    : m_app(app), m_tools(std::make_unique<CLogTools>(*this, app)) {
    CConfig& config = GetConfig();
    config.Load();
    m_app.Engine().ApplySettings(config);
    m_bAutoRun = RememberedAutoRun();
    // Runs on every start, so the system autostart entry is written again to match the remembered
    // choice.
    SetAutoRun(m_bAutoRun);
}

CMainFrame::~CMainFrame() {
    // Set first, so that child signals fired while the area is deleted return at once.
    m_destroying = true;
    // The windows go first, while the frame's members still live.
    delete m_mdiArea;
    m_mdiArea = nullptr;
    // m_tray is null when LoadFrame never ran.
    if (m_tray) m_tray->hide();
}

CLineRouter& CMainFrame::Router() const {
    return m_app.Router();
}

CViewFeed& CMainFrame::Feed() const {
    return m_app.Feed();
}

bool CMainFrame::LoadFrame() {
    setWindowTitle(QString::fromUtf8(res::kAppName));
    setWindowIcon(AppIcon());
    resize(1000, 700);

    // Set 128 is shown while no child is open and set 129 while one is; SelectMenuBar switches
    // between them.
    m_menu128 = BuildMenu128(this);
    m_menu129 = BuildMenu129(this);
    ConnectMenus(m_menu128);
    ConnectMenus(m_menu129);
    // Accelerator table 128 (Ctrl+N, Ctrl+O, and Ctrl+C and Ctrl+Insert copying the selected
    // rows, lead to handled commands), and Ctrl+F.
    const struct {
        QKeySequence keys;
        int id;
    } accels[] = {{QKeySequence(Qt::CTRL | Qt::Key_N), cmd::kFileNew},
                  {QKeySequence(Qt::CTRL | Qt::Key_O), cmd::kFileOpen},
                  {QKeySequence(Qt::CTRL | Qt::Key_S), cmd::kFileSave},
                  {QKeySequence(Qt::CTRL | Qt::Key_Z), cmd::kEditUndo},
                  {QKeySequence(Qt::ALT | Qt::Key_Backspace), cmd::kEditUndo},
                  {QKeySequence(Qt::CTRL | Qt::Key_X), cmd::kEditCut},
                  {QKeySequence(Qt::SHIFT | Qt::Key_Delete), cmd::kEditCut},
                  {QKeySequence(Qt::CTRL | Qt::Key_C), cmd::kEditCopy},
                  {QKeySequence(Qt::CTRL | Qt::Key_Insert), cmd::kEditCopy},
                  {QKeySequence(Qt::CTRL | Qt::Key_V), cmd::kEditPaste},
                  {QKeySequence(Qt::SHIFT | Qt::Key_Insert), cmd::kEditPaste},
                  {QKeySequence(Qt::Key_F6), cmd::kNextPane},
                  {QKeySequence(Qt::SHIFT | Qt::Key_F6), cmd::kPrevPane},
                  {QKeySequence(Qt::CTRL | Qt::Key_F), cmd::kFind}};
    // Each shortcut becomes an action on the frame, carrying its command id as data. The id is
    // copied into the lambda.
    for (const auto& a : accels) {
        auto* action = new QAction(this);
        action->setShortcut(a.keys);
        action->setData(a.id);
        const int id = a.id;
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        addAction(action);
    }

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_wndTabBar = new CMdiTabBar(m_mdiArea, central);
    layout->addWidget(m_mdiArea, 1);
    layout->addWidget(m_wndTabBar);
    setCentralWidget(central);
    // OnActiveChanged refreshes the menus, the title and the line count for the newly active
    // child.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this] { OnActiveChanged(); });

    m_wndStatusBar = statusBar();
    auto* idle = new QLabel(QString::fromUtf8(res::kIdleText), m_wndStatusBar);
    m_wndStatusBar->addWidget(idle, 1);
    m_paneLogCount = new QLabel(QString::fromUtf8(res::kLogCountInitial), m_wndStatusBar);
    // Sized from the initial text plus 8 pixels, so the pane is never narrower than that text.
    m_paneLogCount->setMinimumWidth(m_paneLogCount->sizeHint().width() + 8);
    m_paneLogCount->setFrameShape(QFrame::Panel);
    m_paneLogCount->setFrameShadow(QFrame::Sunken);
    m_wndStatusBar->addPermanentWidget(m_paneLogCount);
    // m_strLogCount holds the text the pane should show; the timer below copies it into the label.
    m_strLogCount = m_paneLogCount->text();
    // Lines may arrive thousands a second: the label is repainted at most once a period.
    m_paneRefresh = new QTimer(this);
    // The timer is single-shot and is started only when it is idle. The first change in a period
    // schedules one setText, and later changes only replace the string, so the label shows the
    // latest count at most kRefreshMs late.
    m_paneRefresh->setSingleShot(true);
    m_paneRefresh->setInterval(CLogList::kRefreshMs);
    connect(m_paneRefresh, &QTimer::timeout, this,
            [this] { m_paneLogCount->setText(m_strLogCount); });

    m_tray = new QSystemTrayIcon(AppIcon(), this);
    m_tray->setToolTip(QString::fromUtf8(res::kDisplayTitle).left(kTrayTipMax));
    connect(m_tray, &QSystemTrayIcon::activated, this, &CMainFrame::OnTrayActivated);
    // The icon is shown at once; whether a tray is available is ignored here.
    NotifyTray(TrayMessage::add);

    SelectMenuBar();
    return true;
}

// States are refreshed just before a popup or one of its direct submenus shows. Deeper submenus
// are not hooked.
void CMainFrame::ConnectMenus(const QList<QMenu*>& popups) {
    for (QMenu* popup : popups) {
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenuStates(popup); });
        for (QAction* a : popup->actions()) {
            if (QMenu* sub = a->menu())
                connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenuStates(sub); });
        }
        connect(popup, &QMenu::triggered, this, [this](QAction* a) {
            if (const int id = CommandId(a)) ExecuteCommand(id);
        });
    }
}

// ---- status bar ----------------------------------------------------------------------------

void CMainFrame::ShowStoreFailure(const QString& text) {
    // The message stays until it is replaced, because no timeout is given. The check skips the
    // call before LoadFrame has made the bar.
    if (m_wndStatusBar) m_wndStatusBar->showMessage(text);
}

// Coalesced: only the string changes here, and the label follows when the timer fires.
void CMainFrame::UpdateLineCountPane() {
    CSireloView* view = ActiveView();
    if (!view || !m_paneLogCount) return;
    m_strLogCount = QString::fromUtf8(res::kLogCountFormat).arg(view->m_nLineCount);
    if (!m_paneRefresh->isActive()) m_paneRefresh->start();
}

// Takes effect at once, unlike UpdateLineCountPane, so switching windows never leaves another
// window's count on show. Needs LoadFrame to have created the pane.
void CMainFrame::SetLineCountPane(std::int64_t count) {
    m_strLogCount = QString::fromUtf8(res::kLogCountFormat).arg(count);
    m_paneLogCount->setText(m_strLogCount);
}

// The text the pane shows now, or will show within kRefreshMs.
QString CMainFrame::LineCountPaneText() const {
    return m_strLogCount;
}

// ---- MDI -----------------------------------------------------------------------------------

CChildFrame* CMainFrame::ActiveChild() const {
    // Null once the destructor has deleted the area, or when the current sub-window is not a
    // CChildFrame.
    return m_mdiArea ? qobject_cast<CChildFrame*>(m_mdiArea->currentSubWindow()) : nullptr;
}

CSireloView* CMainFrame::ActiveView() const {
    CChildFrame* child = ActiveChild();
    return child ? child->View() : nullptr;
}

QList<QMdiSubWindow*> CMainFrame::ChildrenInOrder() const {
    // In creation order, so the newest window comes last.
    return m_mdiArea ? m_mdiArea->subWindowList(QMdiArea::CreationOrder) : QList<QMdiSubWindow*>{};
}

void CMainFrame::PlaceNewChild(CChildFrame* child) {
    // Before the frame is first shown, its layouts have not sized the area yet.
    QSize area = m_mdiArea->viewport()->size();
    if (!isVisible()) {
        for (QLayout* l : {layout(), centralWidget() ? centralWidget()->layout() : nullptr}) {
            if (!l) continue;
            l->invalidate();
            l->activate();
        }
        area = m_mdiArea->contentsRect().size();
    }
    // Three quarters of the area, but at least 200 by 150 pixels.
    const QSize size(std::max(area.width() * 3 / 4, 200), std::max(area.height() * 3 / 4, 150));
    const int step = child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child) +
                     child->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, child);
    // Steps that fit before the window would reach past the area's edge.
    const int fit =
        std::max(1, 1 + std::min(area.width() - size.width(), area.height() - size.height()) /
                            std::max(step, 1));
    // AddChild has already added the child, so the count minus one is its zero-based place. Taking
    // it modulo fit cascades the windows down and to the right, then wraps back to the corner. For
    // example, with an area of 800x600, a size of 600x450 and a step of 30: fit = 1 +
    // min(200,150)/30 = 6. The first six windows land at offsets 0 to 150 and the seventh at 0
    // again. When the area is smaller than the size, fit is 1 and every window sits at 0.
    const int n = static_cast<int>(ChildrenInOrder().size() - 1) % fit;
    child->setGeometry(QRect(QPoint(n * step, n * step), size));
}

// Must join the area before PlaceNewChild, which counts it among the area's windows.
void CMainFrame::AddChild(CChildFrame* child) {
    m_mdiArea->addSubWindow(child);
    PlaceNewChild(child);
    connect(child, &QWidget::windowTitleChanged, this, [this] { OnUpdateFrameTitle(); });
    // Both checks of m_destroying stop this from running while the frame itself is being
    // destroyed.
    connect(child, &QObject::destroyed, this, [this] {
        if (m_destroying) return;
        // The MDI area forgets the window after this signal; look again once it has.
        QTimer::singleShot(0, this, [this] {
            if (!m_destroying) OnActiveChanged();
        });
    });
    child->show();
    m_mdiArea->setActiveSubWindow(child);
    // Called directly as well as through subWindowActivated, so its steps may run twice.
    OnActiveChanged();
}

void CMainFrame::OnActiveChanged() {
    if (m_destroying) return;
    SelectMenuBar();
    OnUpdateFrameTitle();
    // Without an active view, the pane keeps its last text.
    if (CSireloView* view = ActiveView()) SetLineCountPane(view->m_nLineCount);
}

void CMainFrame::OnUpdateFrameTitle() {
    if (!m_destroying && m_wndTabBar) m_wndTabBar->Update();
}

void CMainFrame::SelectMenuBar() {
    const bool want129 = ActiveChild() != nullptr;
    // The bar is rebuilt only when the wanted set changes, or when it is still empty, as on the
    // first call from LoadFrame.
    if (want129 == m_showsMenu129 && !menuBar()->actions().isEmpty()) return;
    m_showsMenu129 = want129;
    // addMenu does not take ownership, so clearing the bar keeps the menus for the next switch.
    menuBar()->clear();
    for (QMenu* m : want129 ? m_menu129 : m_menu128) menuBar()->addMenu(m);
}

QList<QMenu*> CMainFrame::MenuBarPopups() const {
    return m_showsMenu129 ? m_menu129 : m_menu128;
}

// ---- autorun and tray ----------------------------------------------------------------------

void CMainFrame::SetAutoRun(bool on) {
    // The system entry is written on every call. The ini file is written only when the choice
    // differs from the remembered one, so the key stays absent until autostart is first turned
    // off.
    platform::SetAutostart(
        res::kAppName, platform::AutostartProgram(res::kAppName, platform::GetModulePath()), on);
    if (on != RememberedAutoRun())
        platform::WriteProfileString(CConfig::FilePath(), kAutoRunSection, kAutoRunKey,
                                     on ? "1" : "0");
}

// Adding shows the icon and removing hides it. The result is true for remove, and for add only
// when a system tray is available; it is false when there is no icon.
bool CMainFrame::NotifyTray(TrayMessage message) {
    if (!m_tray) return false;
    m_tray->setVisible(message == TrayMessage::add);
    return message == TrayMessage::remove || QSystemTrayIcon::isSystemTrayAvailable();
}

// m_trayHost can force the answer. In detect mode, the answer needs both a visible icon and an
// available tray.
bool CMainFrame::TrayHostPresent() const {
    switch (m_trayHost) {
        case TrayHost::present:
            return true;
        case TrayHost::absent:
            return false;
        case TrayHost::detect:
            break;
    }
    return m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void CMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // Both a click and a context request restore the frame.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) RestoreFromTray();
}

// m_strCaption pins the title: changeEvent puts it back whenever something else changes it.
void CMainFrame::SetCaption(const QString& caption) {
    m_strCaption = caption;
    setWindowTitle(caption);
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && !m_strCaption.isEmpty() &&
        windowTitle() != m_strCaption) {
        // This raises a second WindowTitleChange, which finds the titles equal and stops.
        setWindowTitle(m_strCaption);
        return;
    }
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Hidden only when the tray can bring the frame back; otherwise it stays minimised.
    if (TrayHostPresent())
        QTimer::singleShot(0, this, [this] {
            // Deferred until the state change has finished, and checked again in case the frame
            // was restored in the meantime.
            if (isMinimized()) hide();
        });
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    NotifyTray(TrayMessage::remove);
    // The children are asked to close first, and the frame's own close is accepted whatever they
    // do.
    m_mdiArea->closeAllSubWindows();
    event->accept();
    // Emitted only after the close has been accepted.
    emit frameClosed();
}
