/*
 * Builds the scaffolding for the station window tests: one process-wide application object, a
 * per-test station controller in a temporary folder whose login can be answered from a script
 * instead of the network, a loopback HTTP service that answers every POST with a set reply, and a
 * wrapper around a `vemora-sim site` child process. StationFixture's login hook reads the scripted
 * reply under a mutex it shares with LogInWith, which sets the reply, waits for the Binding stage,
 * then clears it. StartOneTruckSite writes the site files, starts SimSite and points
 * VEMORA_SERVICE at its cloud. WriteWeighbridge then builds the station's settings file from the
 * site's camera ports, while TOperator and FindWindow drive the visible windows one action per
 * timer tick.
 */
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
#include <optional>
#include <sstream>

#include "station/core/feedback.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/widgets.h"

namespace uitest {

// The statics keep argc and argv alive for the whole process, as the application object requires.
// The lambda runs once, so the font and the end-process hook are set once for every test, and the
// object is never deleted.
TStationApplication& App() {
    static int argc = 1;
    static char name[] = "station_ui_tests";
    static char* argv[] = {name, nullptr};
    static TStationApplication* app = [] {
        auto* a = new TStationApplication(argc, argv);
        SetStationApplicationFont();
        // A close button that would end the process only bumps the counter that EndProcessCalls
        // returns.
        SetEndProcessHook([] { ++EndProcessCalls(); });
        return a;
    }();
    return *app;
}

int& EndProcessCalls() {
    static int calls = 0;
    return calls;
}

struct StationFixture::TScripted {
    std::mutex mutex;
    std::optional<std::string> reply;
};

// App() runs first so the application exists before the controller and its windows, and the trace
// text and counter left by an earlier case are cleared.
StationFixture::StationFixture(TMainSeams seams) : m_scripted(std::make_shared<TScripted>()) {
    App();
    LastLogText.clear();
    EndProcessCalls() = 0;
    TStationController::TOptions options = StationOptions(
        QString::fromStdString(m_dir.Path()) + QStringLiteral("/"), std::move(seams));
    // Capturing the shared pointer keeps the scripted state alive for as long as the controller
    // holds the hook. With a reply scripted the exchange is skipped and that text is parsed; the
    // lock is released before the fallback to PostLogin, which may block.
    options.postLogin = [scripted = m_scripted](const TLoginRequest& r) {
        {
            std::lock_guard lock(scripted->mutex);
            if (scripted->reply) return ParseJson(*scripted->reply);
        }
        return PostLogin(r.call, r.account, r.password);
    };
    m_controller = std::make_unique<TStationController>(std::move(options));
}

StationFixture::~StationFixture() {
    // Windows and boxes deleted later go now, before their controller and the next case.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_controller.reset();
    LastLogText.clear();
}

bool StationFixture::LogInWith(const std::string& handwareInfo) {
    {
        std::lock_guard lock(m_scripted->mutex);
        // Code 0 makes the reply an accepted one, and every user field is empty, so only the
        // weighbridge list matters; for example, Run passes "[]" and the binding then has nothing
        // to list.
        m_scripted->reply = R"({"code":0,"data":{"companyName":"","isMember":0,"username":"",)"
                            R"("endtime":"","handwareInfo":)" +
                            handwareInfo + "}}";
    }
    // The account and password are placeholders, because the scripted reply is returned whatever
    // they are.
    m_controller->RequestLogin(QStringLiteral("fixture"), QStringLiteral("fixture"));
    const bool bound = testkit::qt::WaitUntil(
        [this] { return m_controller->Stage() == TStationController::TStage::Binding; });
    // The reply is cleared whether or not the wait succeeded, so a later login by the same fixture
    // goes to the service again.
    std::lock_guard lock(m_scripted->mutex);
    m_scripted->reply.reset();
    return bound;
}

bool StationFixture::Run() {
    if (!LogInWith("[]")) return false;
    m_controller->SkipBinding();
    return m_controller->Stage() == TStationController::TStage::Running;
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
    // Every POST to any path is recorded and answered with the current status and body under one
    // mutex, so a SetReply from the test thread takes effect on the next request.
    m_impl->server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_impl->mutex);
        m_impl->requests.push_back(req.body);
        res.status = m_impl->status;
        res.set_content(m_impl->body, "application/json; charset=utf-8");
    });
    m_port = m_impl->server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks this thread in the accept loop until stop().
    m_impl->thread = std::thread([this] { m_impl->server.listen_after_bind(); });
    // stop() is lost on a server that has not entered its accept loop yet.
    while (!m_impl->server.is_running()) std::this_thread::yield();
    ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
}

ScriptedService::~ScriptedService() {
    // stop() ends the accept loop so the join below can return. Dropping VEMORA_SERVICE keeps
    // later cases from reaching a dead port.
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

std::unique_ptr<SimSite> StartOneTruckSite(const StationFixture& station,
                                           const std::string& siteJson, const std::string& script,
                                           const std::string& bulk, int periodMs) {
    testkit::WriteFile(station.File("site.json"), siteJson);
    testkit::WriteFile(station.File("truck.txt"), script);
    // Port 0 asks for free ports, which SimSite then reads back from the site's start lines.
    auto site = std::make_unique<SimSite>(
        std::vector<std::string>{"--site",       station.File("site.json"),
                                 "--dir",        station.File("site"),
                                 "--cloud-port", "0",
                                 "--ready",      "always",
                                 "--bulk",       bulk,
                                 "--link",       station.File("com1"),
                                 "--cam1-port",  "0",
                                 "--cam2-port",  "0",
                                 "--script",     station.File("truck.txt"),
                                 "--period",     std::to_string(periodMs)});
    // VEMORA_SERVICE changes only when the site came up; a failed site is still returned, and the
    // caller must check Ready().
    if (site->Ready()) UseSiteCloud(*site);
    return site;
}

void UseSiteCloud(const SimSite& site) {
    ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(site.CloudPort())).c_str(), 1);
}

void WriteWeighbridge(const StationFixture& station, const std::string& name, const SimSite& site,
                      const std::string& link, const std::string& extra) {
    // The extra text is appended verbatim, so each of its lines must end in its own newline, as in
    // "重量稳定个数=5\n".
    testkit::WriteFile(station.File(name + ".txt"),
                       "[参数]\n摄像机1IP=127.0.0.1\n摄像机2IP=127.0.0.1\n摄像机1端口=" +
                           std::to_string(site.CameraPort(1)) +
                           "\n摄像机2端口=" + std::to_string(site.CameraPort(2)) +
                           "\n摄像机账号=admin\n摄像机密码=admin123\n仪表串口=" + link + "\n" +
                           extra);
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
        // The site counts as ready only with exactly two camera ports. If the output ends before
        // "site ready", m_ready stays false.
        if (line == "site ready") {
            m_ready = m_cameraPorts.size() == 2;
            break;
        }
    }
    // From here on this thread takes the output, so the child never blocks on a full pipe while
    // the test runs.
    m_thread = std::thread([this] { Drain(); });
}

SimSite::~SimSite() {
    // The flag is set before the signal. Each read gives up after 100 ms, so Drain sees the flag
    // within one timeout once the output stops.
    m_stop = true;
    m_child->Signal(SIGTERM);
    if (m_thread.joinable()) m_thread.join();
    // The child is reaped only after its reader thread has gone.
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

PaintCounter::PaintCounter(QWidget* widget) : m_widget(widget) {
    widget->installEventFilter(this);
}

// The QPointer is null once the widget has gone, so a widget deleted first is never touched.
PaintCounter::~PaintCounter() {
    if (m_widget) m_widget->removeEventFilter(this);
}

// The filter returns false so every paint still reaches the widget; it only counts them.
bool PaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint) ++m_count;
    return false;
}

QWidget* FindWindow(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Hidden windows with the name are skipped, so a window that was closed but not yet
        // deleted does not count.
        if (w->objectName() == objectName && w->isVisible()) return w;
    }
    return nullptr;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each call does at most one action, and only when the window of the current stage is visible.
// Calls return false until the bind button is pressed and true on every call after that.
bool TOperator::Step() {
    auto* login = dynamic_cast<TfLogin*>(FindWindow(QStringLiteral("fLogin")));
    auto* bind = dynamic_cast<TfBind*>(FindWindow(QStringLiteral("fBind")));
    if (m_stage == TStage::Login && login) {
        m_stage = TStage::Bind;
        login->scGPComboEdit1->setEditText(m_account);
        login->scGPPasswordEdit1->setText(m_password);
        QTest::mouseClick(login->scGPButton1, Qt::LeftButton);
    } else if (m_stage == TStage::Bind && bind) {
        m_stage = TStage::Bound;
        bind->cbbDiBangList->setCurrentIndex(m_bulk);
        // setCurrentIndex does not emit activated, which is the signal the binding window listens
        // to, so it is emitted by hand to fill the details.
        emit bind->cbbDiBangList->activated(m_bulk);
        QTest::mouseClick(bind->Button1, Qt::LeftButton);
    }
    return m_stage == TStage::Bound;
}

}  // namespace uitest
