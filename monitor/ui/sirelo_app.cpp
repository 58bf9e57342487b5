#include "monitor/ui/sirelo_app.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

#include "monitor/config.h"
#include "monitor/headless_output.h"
#include "monitor/line_router.h"
#include "monitor/monitor_engine.h"
#include "monitor/ui/app_icon.h"
#include "monitor/ui/dlg_new.h"
#include "monitor/ui/document.h"
#include "monitor/ui/log_tools.h"
#include "monitor/ui/main_frame.h"
#include "monitor/ui/message_box.h"
#include "monitor/ui/sirelo_view.h"
#include "monitor/ui/view_feed.h"
#include "platform/instance.h"
#include "platform/qt/task_mailbox.h"

namespace {

QSettings Profile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromUtf8(res::kProfileKey), QString::fromUtf8(res::kAppName));
}

}  // namespace

std::string CSireloApp::WindowTitle(const std::string& name, int pid) {
    // One two-argument arg: a "%1" that comes with the name stays as it is.
    return QStringLiteral("%1(%2)")
        .arg(QString::fromStdString(name), QString::number(pid))
        .toStdString();
}

CSireloApp::CSireloApp() : CSireloApp(Options{}) {}

CSireloApp::CSireloApp(Options options) : m_options(options) {}

CSireloApp::~CSireloApp() {
    ExitInstance();
    m_alive.reset();
    m_engine.reset();
}

void CSireloApp::ShowHeldNotices() {
    m_ready = true;
    std::vector<std::pair<int, QString>> held;
    held.swap(m_heldNotices);
    for (const auto& [topic, text] : held) ShowEngineNotice(topic, text);
}

CDebugCaptureTask& CSireloApp::CaptureTask() {
    return m_engine ? m_engine->Capture() : m_idleCapture;
}

CLineRouter& CSireloApp::Router() const {
    return m_engine->Router();
}

void CSireloApp::ShowEngineNotice(int topic, const QString& text) {
    if (!m_ready) {
        // Shown once the frame is up and its first window chosen (no message over the chooser).
        m_heldNotices.emplace_back(topic, text);
        return;
    }
    if (!m_pMainWnd) return;
    m_pMainWnd->ShowStoreFailure(text);
    const auto t = static_cast<CMonitorEngine::Topic>(topic);
    if (t != CMonitorEngine::Topic::filter && t != CMonitorEngine::Topic::settings) return;
    // Said without holding anything up: a window of its own, closed by the user.
    OpenMessage(m_pMainWnd.get(), QMessageBox::Warning, QString::fromUtf8(res::kAppName), text);
}

void CSireloApp::WhenStarted(std::function<void()> then) {
    if (m_ready) {
        then();
    } else {
        m_whenStarted.push_back(std::move(then));
    }
}

bool CSireloApp::InitInstance() {
    m_instance = std::make_unique<platform::InstanceLock>(res::kInstanceMutex);
    if (!m_instance->TryAcquire()) {
        m_instance.reset();
        m_refusal = OpenMessage(nullptr, QMessageBox::Information, QString::fromUtf8(res::kAppName),
                                QString::fromUtf8(res::kOnlyOneInstance));
        return false;
    }
    LoadRecentFiles();

    // The engine's notices: standard error at once (a bounded try: the store's thread must not
    // wait for an error output nobody reads), the windows from the main thread's loop.
    platform::MainMailbox().Attach();
    CMonitorEngine::Options options;
    options.notice = [this, alive = std::weak_ptr<int>(m_alive)](CMonitorEngine::Topic topic,
                                                                 const std::string& text) {
        TellSireloMessage(text);
        const QString shown = QString::fromStdString(text);
        platform::MainMailbox().Post([this, alive, topic, shown] {
            if (alive.lock()) ShowEngineNotice(static_cast<int>(topic), shown);
        });
    };
    m_engine = std::make_unique<CMonitorEngine>(std::move(options));
    m_feed = std::make_unique<CViewFeed>();

    m_pMainWnd = std::make_unique<CMainFrame>(*this);
    if (!m_pMainWnd->LoadFrame()) return false;
    // Closing the frame ends the event loop (when one runs); ExitInstance follows.
    connect(m_pMainWnd.get(), &CMainFrame::frameClosed, this, [] { QCoreApplication::quit(); });

    // The first capture window through the chooser; its answer goes on with the start.
    ChooseCaptureWindow(nullptr, [this] { FinishStart(); });
    return true;
}

void CSireloApp::FinishStart() {
    m_pMainWnd->show();
    m_pMainWnd->SetCaption(QStringLiteral(" ") + QString::fromUtf8(res::kDisplayTitle));

    CMainFrame* frame = m_pMainWnd.get();
    m_feed->SetBatchDone([frame] { frame->UpdateLineCountPane(); });
    m_engine->AddSink(&m_feed->Queue());
    // One capturing monitor per user: without the channel's lock, run without capture.
    if (m_channelLock.TryAcquire() != platform::dbwin::MonitorLock::State::held) {
        const std::string text = m_channelLock.Problem() + "; nothing is captured";
        TellSireloMessage(text);
        m_pMainWnd->ShowStoreFailure(QString::fromStdString(text));
    } else if (m_engine->Start() == CaptureState::refused) {
        // The frame has given the engine the settings; the capture starts last. A channel
        // object that is not the user's own: say so, then run without capture.
        OpenMessage(
            m_pMainWnd.get(), QMessageBox::Warning, QString::fromUtf8(res::kAppName),
            QString::fromStdString(m_engine->Capture().OpenProblem() + "; nothing is captured"));
    }
    ShowHeldNotices();
    std::vector<std::function<void()>> then;
    then.swap(m_whenStarted);
    for (const auto& f : then) f();
}

int CSireloApp::ExitInstance(int exitCode) {
    if (m_exited) return exitCode;
    m_exited = true;
    // A refusal still open goes with the monitor.
    delete m_refusal.data();
    m_whenStarted.clear();
    // No line reaches a window from here on; a capture thread waiting for room in the feed is
    // released, so it never waits for this thread again. The capture stops next: a line it
    // had taken still goes to the log store.
    if (m_feed) m_feed->Close();
    if (m_engine) {
        m_engine->Stop();
        if (m_feed) m_engine->RemoveSink(&m_feed->Queue());
    }
    m_channelLock.Release();
    // The frame and its windows.
    m_pMainWnd.reset();
    m_docs.clear();
    m_feed.reset();
    if (m_instance) SaveRecentFiles();
    m_instance.reset();
    return exitCode;
}

// ---- capture windows -----------------------------------------------------------------------

void CSireloApp::ChooseCaptureWindow(CSireloView* sharing, std::function<void()> then) {
    if (!m_pMainWnd) return;
    auto* dlg = new CDlgNew(m_pMainWnd.get(), m_options.chooserTick);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::finished, m_pMainWnd.get(),
            [this, dlg, shared = sharing != nullptr, view = QPointer<CSireloView>(sharing),
             then = std::move(then)](int result) {
                // Nothing once the monitor ends, nor for a window that closed meanwhile.
                if (m_exited || !m_pMainWnd || (shared && !view)) return;
                int pid = 0;
                std::string title = res::kAllTitle;
                if (result == QDialog::Accepted) {
                    pid = dlg->m_nPid;
                    title = pid == 0 ? dlg->m_strName : WindowTitle(dlg->m_strName, pid);
                }
                CreateCaptureWindow(shared ? view->GetDocument() : nullptr, pid, title);
                if (then) then();
            });
    dlg->open();
}

CChildFrame* CSireloApp::CreateCaptureWindow(CSireloDoc* doc, int pid, const std::string& title) {
    if (!doc) doc = NewDocument();
    auto* view = new CSireloView(doc, m_pMainWnd.get(), pid, title);
    auto* child = new CChildFrame(view);
    child->setWindowIcon(AppIcon());
    doc->AddView(view);
    m_pMainWnd->AddChild(child);
    view->OnInitialUpdate();
    return child;
}

CSireloDoc* CSireloApp::NewDocument() {
    m_docs.push_back(std::make_unique<CSireloDoc>([this](CSireloDoc* gone) {
        auto it = std::find_if(m_docs.begin(), m_docs.end(),
                               [gone](const auto& d) { return d.get() == gone; });
        if (it != m_docs.end()) m_docs.erase(it);
    }));
    return m_docs.back().get();
}

void CSireloApp::OnFileNew() {
    ChooseCaptureWindow(nullptr, {});
}

CChildFrame* CSireloApp::OpenDocumentFile(const QString& path) {
    if (!m_pMainWnd) return nullptr;
    CChildFrame* child = m_pMainWnd->Tools().OpenStoredLog(path);
    // The log opener has said why; an entry that cannot be opened leaves the list.
    if (!child) m_recentFiles.removeAll(QFileInfo(path).absoluteFilePath());
    return child;
}

void CSireloApp::OnWindowNew() {
    if (CSireloView* active = m_pMainWnd ? m_pMainWnd->ActiveView() : nullptr)
        ChooseCaptureWindow(active, {});
}

void CSireloApp::OnAppAbout() {
    if (!m_pMainWnd) return;
    auto* about = new QDialog(m_pMainWnd.get());
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowTitle(QStringLiteral("关于 Sirelo"));
    auto* icon = new QLabel(about);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("Sirelo, Version 1.0"), about));
    text->addWidget(
        new QLabel(QStringLiteral("本程序可自动接收 Windows API OutputDebugString输出\n"
                                  "的调试信息, 并能按进程分别显示, 同时能自动按天保存."),
                   about));
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto* buttons = new QDialogButtonBox(about);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, about, &QDialog::accept);
    auto* layout = new QVBoxLayout(about);
    layout->addLayout(row);
    layout->addWidget(buttons);
    about->open();
}

// ---- recent files --------------------------------------------------------------------------

void CSireloApp::LoadRecentFiles() {
    QSettings profile = Profile();
    m_recentFiles.clear();
    for (int i = 1; i <= cmd::kFileMruCount; ++i) {
        const QString f =
            profile.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty()) m_recentFiles.push_back(f);
    }
}

void CSireloApp::SaveRecentFiles() const {
    QSettings profile = Profile();
    profile.remove(QStringLiteral("Recent File List"));
    for (int i = 0; i < m_recentFiles.size(); ++i)
        profile.setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), m_recentFiles[i]);
}

void CSireloApp::AddToRecentFiles(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    m_recentFiles.removeAll(full);
    m_recentFiles.prepend(full);
    while (m_recentFiles.size() > cmd::kFileMruCount) m_recentFiles.removeLast();
}

// ---- commands ------------------------------------------------------------------------------

bool CSireloApp::OnUpdateCommand(int id, CmdUi& ui) {
    switch (id) {
        case cmd::kFileNew:
        case cmd::kFileOpen:
        case cmd::kAppAbout:
        case cmd::kAppExit:
            ui = {true, false};
            return true;
        default:
            break;
    }
    if (id >= cmd::kFileMruFirst && id < cmd::kFileMruFirst + cmd::kFileMruCount) {
        ui = {id - cmd::kFileMruFirst < m_recentFiles.size(), false};
        return true;
    }
    return false;
}

bool CSireloApp::OnCommand(int id) {
    switch (id) {
        case cmd::kFileNew:
            OnFileNew();
            return true;
        case cmd::kFileOpen:
            // The files this monitor opens are its stored logs: the same as 打开日志.
            if (m_pMainWnd) m_pMainWnd->ExecuteCommand(cmd::kOpenLog);
            return true;
        case cmd::kWindowNew:
            OnWindowNew();
            return true;
        case cmd::kAppAbout:
            OnAppAbout();
            return true;
        case cmd::kAppExit:
            if (m_pMainWnd) m_pMainWnd->close();
            return true;
        default:
            break;
    }
    if (id >= cmd::kFileMruFirst && id < cmd::kFileMruFirst + cmd::kFileMruCount) {
        const int index = id - cmd::kFileMruFirst;
        if (index < m_recentFiles.size()) OpenDocumentFile(m_recentFiles[index]);
        return true;
    }
    return false;
}
