#include "monitor/ui/tests/ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "monitor/module_dir.h"

namespace uitest {

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > deadline.count()) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

namespace {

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
    timer->start(2);
}

}  // namespace

void OnNextModal(std::function<void(QWidget*)> handler) {
    OnNext(&QApplication::activeModalWidget, std::move(handler));
}

void OnNextPopup(std::function<void(QWidget*)> handler) {
    OnNext(&QApplication::activePopupWidget, std::move(handler));
}

namespace {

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
    QDir(m_dir.path()).mkpath("app");
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("run");
    QFile::setPermissions(m_dir.path() + "/run",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_oldConfig = SetEnv("XDG_CONFIG_HOME", m_dir.path() + "/config");
    m_oldRuntime = SetEnv("XDG_RUNTIME_DIR", m_dir.path() + "/run");
    SetModuleDirOverride(ModuleDir().toStdString());
}

CaseFolder::~CaseFolder() {
    SetModuleDirOverride(std::string());
    RestoreEnv("XDG_CONFIG_HOME", m_oldConfig);
    RestoreEnv("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString CaseFolder::AutostartEntry() const {
    return m_dir.path() + "/config/autostart/Sirelo.desktop";
}

std::string CaseFolder::LogText() const {
    std::string all;
    QDir log(ModuleDir() + "Log");
    for (const QString& name : log.entryList(QDir::Files, QDir::Name)) {
        QFile f(log.filePath(name));
        if (f.open(QIODevice::ReadOnly)) all += f.readAll().toStdString();
    }
    return all;
}

void CaseFolder::WriteIni(const QString& text) const {
    QFile f(ModuleDir() + "Sirelo.ini");
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

QString CaseFolder::ReadIni() const {
    QFile f(ModuleDir() + "Sirelo.ini");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

DbgoutWriter::DbgoutWriter() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(ProgramPath("dbgout"), {QStringLiteral("-")});
    m_process.waitForStarted(10000);
    m_pid = static_cast<std::uint32_t>(m_process.processId());
}

DbgoutWriter::~DbgoutWriter() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

void DbgoutWriter::WriteLine(const std::string& text) {
    m_process.write(text.c_str(), static_cast<qint64>(text.size()));
    m_process.write("\n", 1);
}

bool DbgoutWriter::Finish() {
    m_process.closeWriteChannel();
    return WaitUntil([this] { return m_process.state() == QProcess::NotRunning; }) &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QString ProgramPath(const char* name) {
    const char* bin = std::getenv("VEMORA_BIN");
    return QString::fromLocal8Bit(bin ? bin : ".") + "/" + QString::fromUtf8(name);
}

}  // namespace uitest
