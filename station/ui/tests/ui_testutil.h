#pragma once
// Helpers for the station window tests: the application object, a scripted HTTP service on
// loopback, answering message boxes, and a test folder as AppPath.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

class TStationApplication;

namespace uitest {

// The process's application object (offscreen in CI), created on first use with the
// station's font; the process end of the close buttons is replaced by a counter.
TStationApplication& App();
// How often a close button asked to end the process since the last reset.
int& EndProcessCalls();

// Resets the station state and the pending end of the application, and points AppPath at
// a fresh folder that lives as long as the object.
class StationFixture {
public:
    StationFixture();
    ~StationFixture();
    const testkit::TempDir& Dir() const { return m_dir; }
    std::string File(const std::string& name) const { return m_dir.File(name); }

private:
    testkit::TempDir m_dir;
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

// The operator of the whole-station tests, one action per call (call it from a timer while
// the station runs): types the account into the login window and presses 登录, then picks the
// weighbridge at bulkIndex in the binding window and presses the bind button. True once the
// binding was asked for.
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

// Watches for the station's message boxes while alive: each one that opens is recorded and
// answered with the next queued button (OK when none is queued).
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    void Queue(QMessageBox::StandardButton button) { m_answers << button; }
    const QStringList& Texts() const { return m_texts; }

private:
    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QStringList m_texts;
};

// Polls the event loop until pred holds or timeoutMs passed; returns pred().
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 10000);

std::string ReadText(const std::string& path);

}  // namespace uitest

#include "station/ui/tests/ui_testutil_impl.h"
