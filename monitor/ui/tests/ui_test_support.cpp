/*
 * Implements the window tests' helpers. OnNext polls every 2 ms, on a timer owned by the
 * application, until a finder (the active modal or popup widget) returns a widget; it then stops
 * and schedules the timer's deletion before calling the handler once. CaseFolder makes app, config
 * and run folders in its own temporary directory, points XDG_CONFIG_HOME and XDG_RUNTIME_DIR into
 * them and sets the module-dir override; its destructor undoes these steps in reverse order.
 * DbgoutWriter runs dbgout with a piped input, so each WriteLine becomes one line of the channel.
 */
#include "monitor/ui/tests/ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "monitor/module_dir.h"
#include "monitor/ui/tests/ui_test_peers.h"

namespace uitest {

namespace {

// The handler sits behind a shared_ptr so that every copy of the lambda shares one handler. The
// timer is parented to qApp, so it outlives the caller. Stopping the timer and calling deleteLater
// before the handler runs keeps a handler that opens its own event loop from being called a second
// time.
void OnNext(QWidget* (*find)(), std::function<void(QWidget*)> handler) {
    auto* timer = new QTimer(qApp);
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(handler));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, shared, find] {
        QWidget* modal = find();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        (*shared)(modal);
    });
    // The first check runs only once the event loop turns, so the helper can be armed before the
    // call that opens the dialog.
    timer->start(2);
}

}  // namespace

void OnNextModal(std::function<void(QWidget*)> handler) {
    OnNext(&QApplication::activeModalWidget, std::move(handler));
}

void OnNextPopup(std::function<void(QWidget*)> handler) {
    OnNext(&QApplication::activePopupWidget, std::move(handler));
}

// text must not be null; format may be. Only a QMessageBox is accepted: any other modal widget
// stays open, and the timer is already gone, so no later box is answered.
void AcceptNextMessageBox(QString* text, Qt::TextFormat* format) {
    OnNextModal([text, format](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            *text = box->text();
            if (format) *format = box->textFormat();
            box->accept();
        }
    });
}

namespace {

// An unset variable and one set to empty both come back as an empty string, and RestoreEnv then
// unsets the variable.
std::string SetEnv(const char* name, const QString& value) {
    const char* old = std::getenv(name);
    std::string previous = old ? old : "";
    ::setenv(name, value.toLocal8Bit().constData(), 1);
    return previous;
}

void RestoreEnv(const char* name, const std::string& value) {
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
}

}  // namespace

CaseFolder::CaseFolder() {
    QDir(Path()).mkpath("app");
    QDir(Path()).mkpath("config");
    QDir(Path()).mkpath("run");
    // The runtime folder is made owner-only (0700), as XDG runtime directories are required to be.
    QFile::setPermissions(Path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_oldConfig = SetEnv("XDG_CONFIG_HOME", Path() + "/config");
    m_oldRuntime = SetEnv("XDG_RUNTIME_DIR", Path() + "/run");
    // Points the program's module dir at the case's app folder, so Sirelo.ini and the Log folder
    // are read and written there.
    SetModuleDirOverride(ModuleDir().toStdString());
}

// Clears the override with an empty string, then restores both variables to their values from
// before construction.
CaseFolder::~CaseFolder() {
    SetModuleDirOverride(std::string());
    RestoreEnv("XDG_CONFIG_HOME", m_oldConfig);
    RestoreEnv("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString CaseFolder::AutostartEntry() const {
    return Path() + "/config/autostart/Sirelo.desktop";
}

// A missing Log folder yields an empty list and so an empty string.
std::string CaseFolder::LogText() const {
    std::string all;
    QDir log(ModuleDir() + "Log");
    for (const QString& name : log.entryList(QDir::Files, QDir::Name))
        all += testkit::ReadFile(log.filePath(name).toStdString());
    return all;
}

void CaseFolder::WriteIni(const QString& text) const {
    testkit::WriteFile((ModuleDir() + "Sirelo.ini").toStdString(), text.toUtf8().toStdString());
}

QString CaseFolder::ReadIni() const {
    return QString::fromStdString(testkit::ReadFile((ModuleDir() + "Sirelo.ini").toStdString()));
}

DbgoutWriter::DbgoutWriter() {
    m_process.Start({testkit::BinPath("dbgout"), "-"}, {}, testkit::ChildProcess::Stderr::inherit,
                    testkit::ChildProcess::Stdin::pipe);
    // Keeps 0 when no process started (Pid not positive); the value stays readable after the
    // process ends.
    m_pid = m_process.Pid() > 0 ? static_cast<std::uint32_t>(m_process.Pid()) : 0;
}

DbgoutWriter::~DbgoutWriter() {
    m_process.CloseInput();
    // Closing the input lets dbgout reach end of input and exit; the wait is capped at two
    // seconds.
    m_process.WaitForExit(std::chrono::seconds(2));  // the kit kills one that still runs
}

void DbgoutWriter::WriteLine(const std::string& text) {
    m_process.WriteInput(text + "\n");
}

bool DbgoutWriter::Finish() {
    m_process.CloseInput();
    // TryWait is polled while WaitUntil runs the event loop. If the deadline passes, the result is
    // false and Wait is not called. Otherwise success also needs exit status 0.
    return WaitUntil([this] { return m_process.TryWait(); }) && m_process.Wait() == 0;
}

QString ProgramPath(const char* name) {
    return QString::fromStdString(testkit::BinPath(name));
}

}  // namespace uitest

// Compares column 1 of each top-level row with the pid in decimal; the first row that matches
// becomes current.
bool CDlgNewTestPeer::SelectPid(CDlgNew& dlg, std::uint32_t pid) {
    const QString text = QString::number(pid);
    for (int i = 0; i < dlg.m_listProcess->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = dlg.m_listProcess->topLevelItem(i);
        if (item->text(1) == text) {
            dlg.m_listProcess->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

namespace uitest {

// The 400 ms run lets pending paints finish before import grabs the root window; execute blocks
// until import ends.
void ShootScreen(const QString& dir, const char* name) {
    testkit::qt::RunFor(std::chrono::milliseconds(400));
    const QString file = dir + "/monitor-" + name + ".png";
    QProcess::execute("import", {"-window", "root", file});
    std::printf("%s\n", file.toLocal8Bit().constData());
}

}  // namespace uitest
