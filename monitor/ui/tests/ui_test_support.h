#pragma once
// Helpers of the window tests: waiting while the event loop runs, answering modal dialogs,
// a dbgout process that writes lines into the real debug channel, and a per-case folder that
// holds the settings file, the log folder, the autostart entry and the instance lock.

#include <QDir>
#include <QString>

#include <chrono>
#include <functional>
#include <string>

#include "testkit/qt/qt_wait.h"
#include "testkit/testkit.h"

namespace uitest {

// Runs the event loop until cond() holds or the deadline passes; returns cond().
using testkit::qt::WaitUntil;

// Calls handler once with the next modal widget that appears (polled by a timer, so this
// also works when the modal loop starts later in the same call chain).
void OnNextModal(std::function<void(QWidget*)> handler);
// The same for the next popup menu.
void OnNextPopup(std::function<void(QWidget*)> handler);
// Accepts the next modal message box and keeps its text in *text and, when given, its text
// format in *format (which must outlive it).
void AcceptNextMessageBox(QString* text, Qt::TextFormat* format = nullptr);

// Screenshot programs: lets the windows settle for 400 ms, then saves the whole screen as
// dir/monitor-<name>.png (ImageMagick's import) and prints the file's path.
void ShootScreen(const QString& dir, const char* name);

// A folder of its own for one test case: module dir (Sirelo.ini, Log/), XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into it until the object goes.
class CaseFolder {
public:
    CaseFolder();
    ~CaseFolder();
    QString Path() const { return QString::fromStdString(m_dir.Path()); }
    QString ModuleDir() const { return Path() + "/app/"; }
    QString AutostartEntry() const;
    // All records in the log folder's files, concatenated in name order.
    std::string LogText() const;
    void WriteIni(const QString& text) const;
    QString ReadIni() const;

private:
    testkit::TempDir m_dir;
    std::string m_oldConfig;
    std::string m_oldRuntime;
};

// "dbgout -": each WriteLine goes as one line of the channel with this process's id.
class DbgoutWriter {
public:
    DbgoutWriter();
    ~DbgoutWriter();
    bool Started() const { return m_process.Running(); }
    std::uint32_t Pid() const { return m_pid; }
    void WriteLine(const std::string& text);
    // Closes its input and waits (serving the event loop) until it has ended.
    bool Finish();

private:
    testkit::ChildProcess m_process;  // started without fork (see the kit)
    std::uint32_t m_pid = 0;          // kept after the process has ended
};

// Path of a program the project builds (testkit::BinPath).
QString ProgramPath(const char* name);

}  // namespace uitest
