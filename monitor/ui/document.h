#pragma once
// CSireloDoc: the document behind one or more capture windows. It holds no data: only its
// title (given by its newest view), its views in creation order, and the path an open command
// gave it. CChildFrame: the MDI child window that hosts one view with its find bar below it;
// it deletes itself on close. UI thread only.

#include <QMdiSubWindow>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class CFindBar;
class CSireloView;

class CSireloDoc {
public:
    // lastViewGone is called (with this document) when its last view is removed; the callee
    // may delete the document.
    explicit CSireloDoc(std::function<void(CSireloDoc*)> lastViewGone);
    CSireloDoc(const CSireloDoc&) = delete;
    CSireloDoc& operator=(const CSireloDoc&) = delete;

    void AddView(CSireloView* view);
    // Removes the view; renumbers the remaining windows, or reports the last view gone.
    void RemoveView(CSireloView* view);
    const std::vector<CSireloView*>& Views() const { return m_views; }

    // Sets the title and the captions of the windows: the title alone with one window,
    // "title:n" (n = 1, 2, ... in creation order) with several.
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_strTitle; }
    void UpdateFrameCounts();

    void SetPathName(const QString& path) { m_strPathName = path; }
    const QString& GetPathName() const { return m_strPathName; }

private:
    std::function<void(CSireloDoc*)> m_lastViewGone;
    std::vector<CSireloView*> m_views;
    std::string m_strTitle;
    QString m_strPathName;
};

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // Takes ownership of view.
    explicit CChildFrame(CSireloView* view, QWidget* parent = nullptr);
    CSireloView* View() const { return m_view; }
    CFindBar* FindBar() const { return m_findBar; }
    // The child window that holds widget, or null.
    static CChildFrame* Of(QWidget* widget);

private:
    CSireloView* m_view;
    CFindBar* m_findBar;
};
