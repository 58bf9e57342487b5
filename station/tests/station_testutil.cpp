/*
 * Builds the shared fixtures for the station tests: indicator weight frames, a lazily created
 * QCoreApplication with an event-pumping wait, a log sink that collects pane lines, and simulator
 * processes for the cloud service and the cameras. CloudPeer writes the site file, starts the
 * simulator, points VEMORA_SERVICE at its port and announces that address before a test listens.
 * Its destructor clears the variable before stopping the server. UseSimSite and Submit connect a
 * session and its orders to these simulators through the shared static Bridge().
 */
#include "station/tests/station_testutil.h"

#include <cstdio>

#include "station/core/feedback.h"
#include "testkit/qt/qt_wait.h"

namespace stationtest {

// Builds STX, sign, six zero-padded digits of the magnitude, "01B" and ETX. For example, 1560
// gives "\x02+001560" followed by "01B\x03", which is 12 bytes. Above 999999 only the first six
// digits are copied.
QByteArray WeightFrame(int kg) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", kg < 0 ? -kg : kg);
    // The explicit length of 2 takes exactly the STX and sign bytes from the literal.
    QByteArray f(kg < 0 ? "\x02-" : "\x02+", 2);
    f += QByteArray(digits, 6);
    f += "01B\x03";
    return f;
}

QCoreApplication& App() {
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "station_tests";
    static char* argv[] = {name, nullptr};
    // The application is never deleted, so it outlives every test in the process.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    // Makes sure an application exists before waiting, so queued deliveries have a loop to run on.
    App();
    return testkit::qt::WaitUntil(done, std::chrono::milliseconds(timeoutMs));
}

LogCapture::LogCapture() {
    LastLogText.clear();
    // mid(11) drops the first eleven characters of each line. The lambda captures this, which is
    // why the destructor clears the sink.
    SetLogSink([this](const QString& line) { m_lines << line.mid(11); });
}

LogCapture::~LogCapture() {
    SetLogSink(nullptr);
    LastLogText.clear();
}

}  // namespace stationtest

#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/core/http.h"

namespace stationtest {

// The second bridge's bulkId is a bare number too large for a signed 64-bit integer, unlike the
// first bridge's string id.
const char* const kSiteJson = R"({"accounts": [
  {"username": "demo", "password": "secret", "companyName": "演示公司", "isMember": 1,
   "endtime": "2027-12-31 23:59:59",
   "handwareInfo": [{"username": "demo", "bulkName": "东磅", "meterType": "YH_A9",
                     "cameraType": "IPC", "bulkId": "1001"},
                    {"username": "demo", "bulkName": "西磅", "meterType": "KL_D2008",
                     "cameraType": "IPC", "bulkId": 12345678901234567890}]},
  {"username": "用户 一", "password": "p@ss w*rd-._~&=", "companyName": "", "isMember": 0,
   "endtime": "", "handwareInfo": []}]})";

CloudPeer::CloudPeer(const std::string& ready) {
    testkit::WriteFile(m_dir.File("site.json"), kSiteJson);
    if (!m_server.Start("cloud", {"--site", m_dir.File("site.json"), "--orders", OrdersDir(),
                                  "--ready", ready}))
        std::fprintf(stderr, "%s\n", m_server.Error().c_str());
    ::setenv("VEMORA_SERVICE", ("127.0.0.1:" + std::to_string(Port())).c_str(), 1);
    AnnounceServiceAddress();  // settled here, as a station settles it at start
    FlushTraces(2000);         // its lines are out before the test listens
}

CloudPeer::~CloudPeer() {
    ::unsetenv("VEMORA_SERVICE");
    m_server.Stop();
}

bool CloudPeer::Control(const std::string& path, const std::string& body) {
    THttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(Port()) + path;
    req.contentType = "text/plain";
    req.body = body;
    return HttpPost(req).status == 200;
}

bool CloudPeer::Reply(const std::string& path, int status, const std::string& body) {
    // Base64 lets any bytes of the body travel inside the JSON control request.
    const QByteArray encoded = QByteArray::fromStdString(body).toBase64();
    return Control(
        "/sim/reply",
        nlohmann::json{{"path", path}, {"status", status}, {"bodyBase64", encoded.toStdString()}}
            .dump());
}

SimCamera::SimCamera(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--user", "admin", "--password", "12345"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!m_server.Start("camera", args)) std::fprintf(stderr, "%s\n", m_server.Error().c_str());
}

SimCamera::~SimCamera() {
    m_server.Stop();
}

int CloudPeer::OrderCount() {
    int n = 0;
    std::error_code ec;
    // If the folder is missing, the error code stops the iteration and the count is 0.
    for (const auto& e : std::filesystem::directory_iterator(OrdersDir(), ec)) {
        const std::string name = e.path().filename().string();
        // Only files named order-*.json are counted.
        if (name.rfind("order-", 0) == 0 && e.path().extension() == ".json") ++n;
    }
    return n;
}

std::string CloudPeer::OrderBody(int number) {
    char name[32];
    // Number 7 becomes "/order-0007.json". The leading slash is needed because OrdersDir() has no
    // trailing one.
    std::snprintf(name, sizeof name, "/order-%04d.json", number);
    return testkit::ReadFile(OrdersDir() + name);
}

void UseSimSite(TStationSession& session, const testkit::TempDir& dir, const SimCamera& front,
                const SimCamera& rear, const TDiBangInfo& bridge, const std::string& port) {
    // The trailing slash matters because tests append "pic/" directly to this path.
    session.AppPath = QString::fromStdString(dir.Path()) + "/";
    session.DiBangInfo = bridge;
    TConfig& Config = session.Config;
    // Resets the configuration to its defaults, so no setting from an earlier test survives.
    Config = TConfig{};
    Config.cam1Ip = Config.cam2IP = "127.0.0.1";
    Config.cam1port = front.Port();
    Config.cam2port = rear.Port();
    Config.camLoginUserName = "admin";
    Config.camLoginPwd = "12345";
    Config.yiBiaoCom = QString::fromStdString(port);
}

TDiBangInfo& Bridge() {
    // This value is shared by every test in the process, so each test must set it before calling
    // Submit.
    static TDiBangInfo bridge;
    return bridge;
}

bool Submit(const QString& username, const QString& picture1, const QString& picture2,
            std::int32_t weight) {
    const TWeighOrder order{username, Bridge().bulkId, Bridge().bulkName,
                            picture1, picture2,        weight};
    return SubmitWeighOrder(CurrentCloudCall(), order);
}

}  // namespace stationtest
