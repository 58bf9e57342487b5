#pragma once
// CMdiTabBar: the strip of tabs below the MDI area, one tab per capture window in the order
// the windows were opened. A click activates the tab's window, a double-click maximises the
// selected tab's window, a right-click on a tab offers that window's system menu. The strip is
// shown only while it holds at least m_nMinTabs tabs. UI thread only.

#include <QPointer>
#include <QTabBar>

#include <vector>

class QMdiArea;
class QMdiSubWindow;

class CMdiTabBar : public QTabBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;

    CMdiTabBar(QMdiArea* mdiClient, QWidget* parent);

    // Re-synchronises the tabs with the MDI area's windows: texts follow the captions,
    // closed windows lose their tab, new windows get one at the end, the active window's tab
    // is selected, and the strip is shown or hidden.
    void Update();

    // The window of a tab, or null.
    QMdiSubWindow* TabWindow(int index) const;

    int m_nMinTabs = 1;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnCurrentChanged(int index);

    QMdiArea* m_hWndMDIClient;
    std::vector<QPointer<QMdiSubWindow>> m_windows;  // parallel to the tabs
    bool m_updating = false;
};
