#pragma once
// Helpers for the station window tests: the application object, a station controller of the
// test's own in a test folder, a scripted HTTP service on loopback. Waiting and answering
// message boxes come from the test kit (testkit/qt/qt_wait.h).
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/core/station_controller.h"
#include "testkit/channel_reader.h"
#include "testkit/qt/qt_wait.h"
#include "testkit/testkit.h"

class TStationApplication;

namespace uitest {

// The process's application object (offscreen in CI), created on first use with the
// station's font; the process end of the close buttons is replaced by a counter.
TStationApplication& App();
// How often a close button asked to end the process since the last reset.
int& EndProcessCalls();

// A station controller of the test's own whose AppPath is a fresh folder; both live as long as
// the object. Its login exchanges go to the service unless a reply is scripted (LogInWith).
class StationFixture {
public:
    explicit StationFixture(TMainSeams seams = {});
    ~StationFixture();
    const testkit::TempDir& Dir() const { return m_dir; }
    std::string File(const std::string& name) const { return m_dir.File(name); }
    TStationController& Controller() { return *m_controller; }
    TStationSession& Session() { return m_controller->Session(); }

    // Takes the controller past the login with an accepted reply whose weighbridge list is the
    // JSON text handwareInfo, without an exchange. True once it is at the binding.
    bool LogInWith(const std::string& handwareInfo);
    // LogInWith an empty list, then on to Running without a binding (the test fills the
    // session as it needs). True once it runs.
    bool Run();

private:
    struct TScripted;
    testkit::TempDir m_dir;
    std::shared_ptr<TScripted> m_scripted;
    std::unique_ptr<TStationController> m_controller;
};

// An HTTP service on 127.0.0.1 that answers every POST with the reply set last, on a
// thread of its own (the station's exchanges block the test's thread). VEMORA_SERVICE points
// the station at it while the object lives.
class ScriptedService {
public:
    ScriptedService();
    ~ScriptedService();
    void SetReply(int status, const std::string& body);
    int Port() const { return m_port; }
    // Bodies of the requests received so far, in order.
    std::vector<std::string> Requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

// `vemora-sim site` with the given arguments after "site". Reads the ports from its start
// lines, then keeps reading its output on a thread of its own (so that the site and its parts
// never block on a full pipe) and keeps the lines. The destructor stops the site (SIGTERM,
// which stops its parts) and joins the thread.
class SimSite {
public:
    explicit SimSite(const std::vector<std::string>& args);
    ~SimSite();
    SimSite(const SimSite&) = delete;
    SimSite& operator=(const SimSite&) = delete;
    bool Ready() const { return m_ready; }
    int CloudPort() const { return m_cloudPort; }
    int CameraPort(int number) const { return m_cameraPorts.at(number - 1); }
    std::vector<std::string> Lines() const;

private:
    void Drain();
    std::unique_ptr<testkit::ChildProcess> m_child;
    bool m_ready = false;
    int m_cloudPort = 0;
    std::vector<int> m_cameraPorts;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::thread m_thread;
};

// One truck's simulated site beside a station fixture: siteJson and the indicator's script are
// written into the station's folder, vemora-sim runs the site on free ports with its files
// in station.File("site"), its indicator on the pseudo-terminal station.File("com1") reading
// every periodMs, and bulk always ready. VEMORA_SERVICE points the station at its cloud once
// it is ready.
std::unique_ptr<SimSite> StartOneTruckSite(const StationFixture& station,
                                           const std::string& siteJson, const std::string& script,
                                           const std::string& bulk, int periodMs);
// VEMORA_SERVICE: the site's cloud.
void UseSiteCloud(const SimSite& site);
// The station's settings file "<name>.txt" of a weighbridge: the site's two cameras with the
// site's default account, the indicator on link, then extra lines ("key=value\n" each).
void WriteWeighbridge(const StationFixture& station, const std::string& name, const SimSite& site,
                      const std::string& link, const std::string& extra = {});

// The operator of the whole-station tests, one action per call (call it from a timer while
// the station runs): types the account into the login window ("fLogin") and presses 登录, then
// picks the weighbridge at bulkIndex in the binding window ("fBind") and presses the bind
// button. True once the binding was asked for.
class TOperator {
public:
    TOperator(QString account, QString password, int bulkIndex)
        : m_account(std::move(account)), m_password(std::move(password)), m_bulk(bulkIndex) {}
    bool Step();

private:
    enum class TStage { Login, Bind, Bound } m_stage = TStage::Login;
    QString m_account;
    QString m_password;
    int m_bulk;
};

// Counts the paint events a widget receives while both are alive.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    ~PaintCounter() override;
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    int m_count = 0;
};

// The visible top-level window with the given object name, or null.
QWidget* FindWindow(const QString& objectName);

std::string ReadText(const std::string& path);

}  // namespace uitest
