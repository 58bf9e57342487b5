#pragma once
// Helpers for the station's tests: Qt application for queued deliveries, log pane capture.
#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <functional>

namespace stationtest {

// 12-byte frame of a weight (kg, no decimals, sign at position 1) as both indicator models
// send it.
QByteArray WeightFrame(int kg);

// The process's QCoreApplication, created on first use (tests run on the main thread).
QCoreApplication& App();

// App(), then the test kit's wait with the main thread's events running
// (testkit::qt::WaitUntil) until done() holds or timeoutMs passes; returns done().
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Collects the log pane lines while alive (the time prefix stripped) and resets LastLogText.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const QStringList& Lines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

}  // namespace stationtest

#include <memory>
#include <string>

#include "station/core/session.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace stationtest {

// `vemora-sim cloud` on a free loopback port with its own site file and orders folder, the
// station's exchanges pointed at it (VEMORA_SERVICE) while alive.
class CloudPeer {
public:
    explicit CloudPeer(const std::string& ready = "always");
    ~CloudPeer();
    bool Running() const { return m_server.Port() > 0; }
    int Port() const { return m_server.Port(); }
    std::string OrdersDir() const { return m_dir.File("orders"); }
    // A control request to the simulator (/sim/ready, /sim/fault, /sim/reply); true on 200.
    bool Control(const std::string& path, const std::string& body);
    // Overrides the reply of one request path.
    bool Reply(const std::string& path, int status, const std::string& body);
    // Orders stored so far, and the body of order number n (from 1).
    int OrderCount();
    std::string OrderBody(int number);

private:
    testkit::TempDir m_dir;
    testkit::SimServer m_server;
};

// `vemora-sim camera` on a free loopback port, user "admin", password "12345", with extra
// options; stopped with the object.
class SimCamera {
public:
    explicit SimCamera(const std::vector<std::string>& extra = {});
    ~SimCamera();
    int Port() const { return m_server.Port(); }

private:
    testkit::SimServer m_server;
};

// Points session at a simulated site: its folder is dir, both cameras on loopback with the
// simulator's account, the indicator on port; the rest of the configuration is the default
// one.
void UseSimSite(TStationSession& session, const testkit::TempDir& dir, const SimCamera& front,
                const SimCamera& rear, const TDiBangInfo& bridge, const std::string& port);

// The site file the peer serves: account "demo"/"secret" with weighbridge 1001 "东磅".
extern const char* const kSiteJson;

// The weighbridge the cloud tests send their orders for; each test sets it first.
TDiBangInfo& Bridge();
// Posts a weigh order for Bridge() to the current service address.
bool Submit(const QString& username, const QString& picture1, const QString& picture2,
            std::int32_t weight);

}  // namespace stationtest
