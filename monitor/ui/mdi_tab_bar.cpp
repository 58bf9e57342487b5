/*
 * Keeps a strip of tabs in step with a QMdiArea's windows, and stores a guarded pointer for each
 * tab in m_windows at the same index as the tab. Update rebuilds that mapping from the area's
 * stacking list and picks the current tab, while m_updating keeps OnCurrentChanged from acting.
 * Outside Update, a tab change activates the tab's window, and the mouse handlers act on the
 * window that belongs to the tab.
 */
#include "monitor/ui/mdi_tab_bar.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>

#include <algorithm>

CMdiTabBar::CMdiTabBar(QMdiArea* mdiClient, QWidget* parent)
    : QTabBar(parent), m_hWndMDIClient(mdiClient) {
    setShape(QTabBar::RoundedSouth);
    setDrawBase(false);
    setExpanding(false);
    setFocusPolicy(Qt::NoFocus);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setFixedHeight(kHeight);
    connect(this, &QTabBar::currentChanged, this, &CMdiTabBar::OnCurrentChanged);
    // Starts hidden; the first Update shows it once m_nMinTabs tabs exist.
    hide();
}

QMdiSubWindow* CMdiTabBar::TabWindow(int index) const {
    if (index < 0 || index >= static_cast<int>(m_windows.size())) return nullptr;
    return m_windows[static_cast<std::size_t>(index)].data();
}

void CMdiTabBar::Update() {
    // Set while tabs are removed and selected, so the currentChanged signals this emits do not
    // activate windows.
    m_updating = true;
    setUpdatesEnabled(false);
    QMdiSubWindow* active = m_hWndMDIClient->currentSubWindow();
    // The MDI area's windows, top of the stacking order first.
    QList<QMdiSubWindow*> windows = m_hWndMDIClient->subWindowList(QMdiArea::StackingOrder);
    std::reverse(windows.begin(), windows.end());
    // Runs backwards so that removing tab i leaves the indices still to visit unchanged. Each kept
    // window is taken out of windows, so only new windows remain there and get tabs at the end.
    // With tabs A, B, C, where B has closed and D has opened, the result is A, C, D.
    for (int i = count() - 1; i >= 0; --i) {
        QMdiSubWindow* w = m_windows[static_cast<std::size_t>(i)].data();
        const auto it = w ? std::find(windows.begin(), windows.end(), w) : windows.end();
        if (it == windows.end()) {
            m_windows.erase(m_windows.begin() + i);
            removeTab(i);
            continue;
        }
        setTabText(i, w->windowTitle().left(255));
        if (w == active) setCurrentIndex(i);
        windows.erase(it);
    }
    for (QMdiSubWindow* w : windows) {
        m_windows.emplace_back(w);
        const int index = addTab(w->windowTitle().left(255));
        if (w == active) setCurrentIndex(index);
    }
    const bool wanted = count() >= m_nMinTabs;
    if (wanted == isHidden()) setVisible(wanted);
    setUpdatesEnabled(true);
    update();
    m_updating = false;
}

void CMdiTabBar::OnCurrentChanged(int index) {
    if (m_updating) return;
    if (QMdiSubWindow* w = TabWindow(index)) m_hWndMDIClient->setActiveSubWindow(w);
}

void CMdiTabBar::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (QMdiSubWindow* w = TabWindow(currentIndex())) w->showMaximized();
}

void CMdiTabBar::contextMenuEvent(QContextMenuEvent* event) {
    const int index = tabAt(event->pos());
    QMdiSubWindow* w = TabWindow(index);
    if (!w) return;
    setCurrentIndex(index);
    m_hWndMDIClient->setActiveSubWindow(w);
    if (QMenu* menu = w->systemMenu()) menu->exec(event->globalPos());
}

void CMdiTabBar::paintEvent(QPaintEvent* event) {
    if (count() == 0) return;
    QTabBar::paintEvent(event);
    // A line along the top joins the strip to the MDI area above it.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
}
