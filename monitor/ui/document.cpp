/*
 * Tracks which capture views share one document and keeps their MDI window captions in step with
 * its title, and wraps each view with its find bar in an MDI child window that deletes itself on
 * close. Views join with AddView and leave with RemoveView. A change to the view list or to the
 * title renumbers the captions, except that removing the last view hands the document to the
 * callback instead.
 */
#include "monitor/ui/document.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

#include "monitor/ui/find_bar.h"
#include "monitor/ui/sirelo_view.h"

CSireloDoc::CSireloDoc(std::function<void(CSireloDoc*)> lastViewGone)
    : m_lastViewGone(std::move(lastViewGone)) {}

void CSireloDoc::AddView(CSireloView* view) {
    m_views.push_back(view);
}

void CSireloDoc::RemoveView(CSireloView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (m_views.empty()) {
        const auto gone = m_lastViewGone;  // the callee may delete this document
        if (gone) gone(this);
        // Returns at once so that no member is touched after the callback may have deleted the
        // document.
        return;
    }
    UpdateFrameCounts();
}

void CSireloDoc::SetTitle(const std::string& title) {
    m_strTitle = title;
    UpdateFrameCounts();
}

void CSireloDoc::UpdateFrameCounts() {
    const QString title = QString::fromStdString(m_strTitle);
    for (std::size_t i = 0; i < m_views.size(); ++i) {
        // A view may sit inside other widgets, so climb to the enclosing MDI subwindow and skip
        // views not yet placed in one; three views on a document titled log get the captions
        // log:1, log:2 and log:3.
        QWidget* frame = m_views[i]->parentWidget();
        while (frame && !qobject_cast<QMdiSubWindow*>(frame)) frame = frame->parentWidget();
        if (!frame) continue;
        frame->setWindowTitle(m_views.size() == 1
                                  ? title
                                  : QStringLiteral("%1:%2").arg(title, QString::number(i + 1)));
    }
}

CChildFrame::CChildFrame(CSireloView* view, QWidget* parent) : QMdiSubWindow(parent), m_view(view) {
    // Closing the window deletes the frame, and with it the body, the view and the find bar, all
    // of which sit below it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 1);
    m_findBar = new CFindBar(view, body);
    layout->addWidget(m_findBar);
    body->setFocusProxy(view);
    setWidget(body);
    // The system menu offers restore, move, size, minimise, maximise and close; the one
    // checkable entry ("stay on top") has no counterpart for a child window here.
    if (QMenu* menu = systemMenu()) {
        for (QAction* a : menu->actions())
            if (a->isCheckable()) menu->removeAction(a);
    }
}

CChildFrame* CChildFrame::Of(QWidget* widget) {
    while (widget && !qobject_cast<CChildFrame*>(widget)) widget = widget->parentWidget();
    return qobject_cast<CChildFrame*>(widget);
}
