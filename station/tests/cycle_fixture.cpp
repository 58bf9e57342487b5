/*
 * Supplies the test doubles for a full weighing cycle. FakeSdk stands in for the camera library:
 * it records every call as text in calls and fails per camera address according to that camera's
 * error fields. WorkerHold parks a worker thread until the test releases it. CycleFixture builds a
 * TMainCore whose seams return the fixture's clock, times, ready and accept values, and record
 * each status query, submit, speech, log and trace line as a prefixed string in events. Feed and
 * FeedBytes push frames through Comm1ReceiveData, then run events until the core is no longer
 * busy.
 */
#include "station/tests/cycle_fixture.h"

#include <chrono>
#include <fstream>

namespace stationtest {

int FakeSdk::Init() {
    calls.push_back("init");
    return 1;
}

std::int32_t FakeSdk::Login(const char* address, std::uint16_t port, const char* user,
                            const char* password, NETCAM_DEVICEINFO* info) {
    calls.push_back(std::string("login ") + address + ":" + std::to_string(port) + " " + user +
                    " " + password);
    // The Camera entry is copied.
    const Camera cam = cameras[address];
    lastError = cam.loginError;
    // A failed login records no handle, so the indexes of later logins are unaffected.
    if (cam.loginError) return -1;
    if (info) *info = NETCAM_DEVICEINFO{};
    m_handles.push_back(address);
    // The handle is the address's index in m_handles: the first login gets 0 and the second gets
    // 1.
    return static_cast<std::int32_t>(m_handles.size() - 1);
}

std::int32_t FakeSdk::RealPlay(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                               NETCAM_REALDATA_CALLBACK, void*, int blocking) {
    calls.push_back("play " + std::to_string(userId) + " ch" + std::to_string(client->channel) +
                    " blocking" + std::to_string(blocking));
    const Camera cam = userId >= 0 && userId < static_cast<int>(m_handles.size())
                           ? cameras[m_handles[static_cast<size_t>(userId)]]
                           : Camera{};
    lastError = cam.playError;
    // Play handles are 100 + userId, so user 1 plays as 101 and its stop call can be matched to
    // it.
    return cam.playError ? -1 : 100 + userId;
}

int FakeSdk::Logout(std::int32_t userId) {
    calls.push_back("logout " + std::to_string(userId));
    return 1;
}

int FakeSdk::StopRealPlay(std::int32_t playHandle) {
    calls.push_back("stop " + std::to_string(playHandle));
    return 1;
}

int FakeSdk::CaptureJPEGPicture(std::int32_t userId, std::int32_t channel,
                                const NETCAM_JPEGPARA* para, const char* fileName) {
    calls.push_back("capture " + std::to_string(userId) + " ch" + std::to_string(channel) + " " +
                    std::to_string(para->pictureSize) + "/" + std::to_string(para->pictureQuality) +
                    " " + fileName);
    // An unknown userId maps to the empty address.
    const std::string address = userId >= 0 && userId < static_cast<int>(m_handles.size())
                                    ? m_handles[static_cast<size_t>(userId)]
                                    : "";
    lastError = cameras[address].captureError;
    // The hook runs after lastError is set and before any file is written, so a test can act in
    // the middle of a capture.
    if (duringCapture) duringCapture(userId);
    if (lastError) return 0;
    std::ofstream(fileName, std::ios::binary) << "\xff\xd8 picture \xff\xd9";
    return 1;
}

// m_holding lets Holding() report that the worker has reached the hold. The wait ends once
// Release() clears m_held, or after 30 s so a test that never releases does not hang.
void WorkerHold::Wait() {
    std::unique_lock lock(m_mutex);
    m_holding = true;
    m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_held; });
}

bool WorkerHold::Holding() const {
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void WorkerHold::Release() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is changed under the lock and the notify comes after it is released; because
        // the wait checks its predicate, a Release that comes before Wait is not lost.
        m_held = false;
    }
    m_released.notify_all();
}

CycleFixture::CycleFixture(int W, const char* meterType)
    : now(QDate(2026, 12, 12), QTime(15, 30, 0)) {
    App();
    session.AppPath = QString::fromStdString(dir.Path()) + "/";
    session.DiBangInfo.username = "demo";
    session.DiBangInfo.bulkId = "1001";
    session.DiBangInfo.meterType = meterType;
    session.Config.weight_same_count = W;
    sdk.cameras["front"] = {};
    sdk.cameras["rear"] = {};

    TMainSeams seams;
    seams.tick = [this] { return clock; };
    // Queued times are handed out first, one per call, then the fixed now.
    seams.now = [this] {
        if (nowQueue.empty()) return now;
        const QDateTime t = nowQueue.front();
        nowQueue.erase(nowQueue.begin());
        return t;
    };
    // Counts the query, records it, runs the optional hook and returns the fixture's ready value.
    seams.getBulkStatus = [this](const QString& bulkId) {
        ++statusQueries;
        events << "status:" + bulkId;
        if (duringStatus) duringStatus();
        return ready;
    };
    seams.submitWeighOrder = [this](const QString& user, const QString& p1, const QString& p2,
                                    std::int32_t w) {
        // The event reads submit:user:weight:p1:p2, for example "submit:demo:1560:<p1>:<p2>".
        events << QStringLiteral("submit:%1:%2:%3:%4").arg(user).arg(w).arg(p1, p2);
        if (duringSubmit) duringSubmit();
        return accept;
    };
    seams.speak = [this](const QString& t) { events << "speak:" + t; };
    seams.addLog = [this](const QString& t) { events << "log:" + t; };
    seams.writeTrace = [this](const QString& t) { events << "trace:" + t; };
    seams.cameraSdk = &sdk;
    core = std::make_unique<TMainCore>(session, seams);
    core->OnWeightShown = [this](const QString& c) { shown << c; };
    core->Camera1.Login("front", "admin", "pw", 80);
    core->Camera2.Login("rear", "admin", "pw", 80);
    // Clearing calls drops the setup logins, so tests see only later calls.
    sdk.calls.clear();
}

CycleFixture::~CycleFixture() {
    // core goes first, while the session and sdk it was given still exist.
    core.reset();
}

void CycleFixture::Feed(int kg, int times) {
    const QByteArray frame = WeightFrame(kg);
    for (int i = 0; i < times; ++i) FeedBytes(frame);
}

void CycleFixture::FeedBytes(const QByteArray& bytes) {
    core->Comm1ReceiveData(&core->Comm1, bytes.constData(),
                           static_cast<std::uint16_t>(bytes.size()));
    // Settling after each frame lets the core finish its work before the next frame arrives.
    Settle();
}

bool CycleFixture::Settle(int timeoutMs) {
    return RunEventsUntil([this] { return !core->Busy(); }, timeoutMs);
}

// The prefix is stripped, so After("speak:") gives just the spoken texts.
QStringList CycleFixture::After(const QString& prefix) const {
    QStringList out;
    for (const QString& e : events)
        if (e.startsWith(prefix)) out << e.mid(prefix.size());
    return out;
}

// Only exact matches are counted.
int CycleFixture::Count(const QString& e) const {
    return static_cast<int>(events.count(e));
}

QStringList CycleFixture::Submits() const {
    QStringList s;
    for (const QString& e : events)
        if (e.startsWith("submit:")) s << e;
    return s;
}

}  // namespace stationtest
