#pragma once
// CLogTools: the commands around the rows of the capture windows: find in the active window
// (Ctrl+F), the colour rules, opening a stored day file or roll file in a window of its own,
// and saving a window's rows (all, or the selected ones) as text. It loads the colour rules
// from the settings file when created. Its dialogs are opened without a loop of their own; what
// they decide is carried out when they finish. UI thread only; owned by the main frame.

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

#include "monitor/ui/commands.h"

class CChildFrame;
class CMainFrame;
class CSireloApp;
class CSireloView;

class CLogTools : public QObject, public ICommandTarget {
    Q_OBJECT
public:
    CLogTools(CMainFrame& frame, CSireloApp& app);
    ~CLogTools() override;

    // Opens path read-only in a new window beside the others and puts it first in the
    // recent-file list. On failure no window opens and the reason is shown (and put in *error
    // when given).
    CChildFrame* OpenStoredLog(const QString& path, QString* error = nullptr);

    // Reads the rows of the stored log at path into view (a stored view without rows): the
    // date column shows the day of the file's name, the line count the rows read. False
    // with the reason in *reason when the file cannot be read.
    static bool LoadStoredLog(CSireloView& view, const QString& path, std::string* reason);

    bool OnUpdateCommand(int id, CmdUi& ui) override;
    bool OnCommand(int id) override;

private:
    void OnFind();
    void OnHighlightRules();
    void OnOpenLog();
    void OnSaveRowsAs();
    void ShowProblem(const QString& text);

    CMainFrame& m_frame;
    CSireloApp& m_app;
};
