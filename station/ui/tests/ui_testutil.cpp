#include "station/ui/tests/ui_testutil.h"

#include <httplib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "station/core/feedback.h"
#include "station/uMap.h"
#include "station/ui/app.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/widgets.h"

namespace uitest {

TStationApplication& App() {
    static int argc = 1;
    static char name[] = "station_ui_tests";
    static char* argv[] = {name, nullptr};
    static TStationApplication* app = [] {
        auto* a = new TStationApplication(argc, argv);
        SetStationApplicationFont();
        SetEndProcessHook([] { ++EndProcessCalls(); });
        return a;
    }();
    return *app;
}

int& EndProcessCalls() {
    static int calls = 0;
    return calls;
}

// A pending end of the application stays with the thread until an application event loop
// runs; run one turn so that the next case's modal windows open again.
void ClearPendingQuit() {
    ResetTerminated();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

StationFixture::StationFixture() {
    App();
    ClearPendingQuit();
    AppPath = QString::fromStdString(m_dir.Path()) + QStringLiteral("/");
    UserInfo = {};
    BulkList = nullptr;
    LoginReply.reset();
    DiBangInfo = {};
    Config = {};
    LoginOK = false;
    Cam1Connected = Cam2Connected = MeterConnected = false;
    LastLogText.clear();
    ResetTerminated();
    EndProcessCalls() = 0;
}

StationFixture::~StationFixture() {
    ClearPendingQuit();
    LastLogText.clear();
    AppPath.clear();
}

struct ScriptedService::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    int status = 200;
    std::string body = "{}";
    std::vector<std::string> requests;
};

ScriptedService::ScriptedService() : m_impl(std::make_unique<Impl>()) {
    m_impl->server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_impl->mutex);
        m_impl->requests.push_back(req.body);
        res.status = m_impl->status;
        res.set_content(m_impl->body, "application/json; charset=utf-8");
    });
    m_port = m_impl->server.bind_to_any_port("127.0.0.1");
    m_impl->thread = std::thread([this] { m_impl->server.listen_after_bind(); });
    // stop() is lost on a server that has not entered its accept loop yet.
    while (!m_impl->server.is_running()) std::this_thread::yield();
    ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
}

ScriptedService::~ScriptedService() {
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
    ::unsetenv("VEMORA_SERVICE");
}

void ScriptedService::SetReply(int status, const std::string& body) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->status = status;
    m_impl->body = body;
}

std::vector<std::string> ScriptedService::Requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

SimSite::SimSite(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testkit::BinPath("vemora-sim"), "site"};
    argv.insert(argv.end(), args.begin(), args.end());
    m_child = std::make_unique<testkit::ChildProcess>(argv);
    const QRegularExpression cloud(QStringLiteral("^cloud: http://127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpression camera(QStringLiteral("^\\S+: 127\\.0\\.0\\.1:(\\d+) "));
    std::string line;
    while (m_child->ReadLine(line, 20000)) {
        m_lines.push_back(line);
        const QString text = QString::fromStdString(line);
        if (auto m = cloud.match(text); m.hasMatch()) m_cloudPort = m.captured(1).toInt();
        if (auto m = camera.match(text); m.hasMatch())
            m_cameraPorts.push_back(m.captured(1).toInt());
        if (line == "site ready") {
            m_ready = m_cameraPorts.size() == 2;
            break;
        }
    }
    m_thread = std::thread([this] { Drain(); });
}

SimSite::~SimSite() {
    m_stop = true;
    m_child->Signal(SIGTERM);
    if (m_thread.joinable()) m_thread.join();
    m_child->Wait();
}

void SimSite::Drain() {
    std::string line;
    while (!m_stop) {
        if (!m_child->ReadLine(line, 100)) continue;
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    }
}

std::vector<std::string> SimSite::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

MessageBoxAnswerer::MessageBoxAnswerer() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        m_texts << box->text();
        const QMessageBox::StandardButton answer =
            m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
        if (QAbstractButton* button = box->button(answer)) button->click();
    });
    m_timer.start();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TOperator::Step() {
    if (m_stage == TStage::Login && fLogin && fLogin->isVisible()) {
        m_stage = TStage::Bind;
        fLogin->scGPComboEdit1->setEditText(m_account);
        fLogin->scGPPasswordEdit1->setText(m_password);
        QTest::mouseClick(fLogin->scGPButton1, Qt::LeftButton);
    } else if (m_stage == TStage::Bind && fBind && fBind->isVisible()) {
        m_stage = TStage::Bound;
        fBind->cbbDiBangList->setCurrentIndex(m_bulk);
        emit fBind->cbbDiBangList->activated(m_bulk);
        QTest::mouseClick(fBind->Button1, Qt::LeftButton);
    }
    return m_stage == TStage::Bound;
}

}  // namespace uitest
