#pragma once
// A TMainCore fed by a fake clock, a fake camera library and a scripted cloud, recording
// everything it says. Frames are handed to Comm1ReceiveData as TComm would deliver them; the
// cloud and camera seams run on the core's worker thread, which the fixture waits for.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "station/core/main_core.h"
#include "station/core/session.h"
#include "station/tests/station_testutil.h"
#include "testkit/channel_reader.h"
#include "testkit/testkit.h"

namespace stationtest {

// A camera library whose cameras are told how to behave. Handles are 0, 1, ... in login order.
class FakeSdk : public TCameraSdk {
public:
    struct Camera {
        std::uint32_t loginError = 0;    // non-zero: login refused with this code
        std::uint32_t playError = 0;     // non-zero: preview refused
        std::uint32_t captureError = 0;  // non-zero: capture fails
    };
    std::map<std::string, Camera> cameras;  // by address
    std::vector<std::string> calls;  // "login addr:port user pwd", "play h", "capture h file",
                                     // "stop h", "logout h"
    std::uint32_t lastError = 0;
    // The preview (handle 100 + login handle) whose pictures fail; asked on the main thread.
    std::atomic<std::int32_t> brokenPreview{-1};
    // Runs inside CaptureJPEGPicture (on the worker) before the picture is written.
    std::function<void(std::int32_t userId)> duringCapture;

    int Init() override;
    std::int32_t Login(const char* address, std::uint16_t port, const char* user,
                       const char* password, NETCAM_DEVICEINFO* info) override;
    std::int32_t RealPlay(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                          NETCAM_REALDATA_CALLBACK, void*, int blocking) override;
    int CaptureJPEGPicture(std::int32_t userId, std::int32_t channel, const NETCAM_JPEGPARA* para,
                           const char* fileName) override;
    std::uint32_t GetLastError() override { return lastError; }
    int StopRealPlay(std::int32_t playHandle) override;
    int Logout(std::int32_t userId) override;
    std::int32_t PreviewFailures(std::int32_t playHandle) override {
        return playHandle == brokenPreview.load() ? 100 : 0;
    }

private:
    std::vector<std::string> m_handles;  // address per handle
};

// Holds the worker inside a seam (Wait, from duringStatus, duringSubmit or duringCapture) until
// the test releases it, at most 30 s, so the test can act while that exchange is in flight.
class WorkerHold {
public:
    void Wait();
    // The worker is in the hold: it records nothing until released.
    bool Holding() const;
    void Release();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = true;
    bool m_holding = false;
};

class CycleFixture {
public:
    // W = weight_same_count; both cameras logged in (handles 0 and 1) unless told otherwise.
    explicit CycleFixture(int W = 100, const char* meterType = "YH_A9");
    ~CycleFixture();

    void Feed(int kg, int times = 1);
    // One delivery of exactly these bytes, then Settle: the exchanges it started are done.
    void FeedBytes(const QByteArray& bytes);
    // Runs the main thread's events until nothing is in flight; false after timeoutMs.
    bool Settle(int timeoutMs = 10000);
    void Advance(std::uint64_t ms) { clock += ms; }

    int Count(const QString& prefixedEvent) const;  // e.g. "speak:称重完成请下磅"
    // What follows prefix in each event that starts with it, in order.
    QStringList After(const QString& prefix) const;
    QStringList Submits() const;  // "submit:<w>:<front>:<rear>"

    testkit::TempDir dir;
    TStationSession session;  // the core's; AppPath is dir
    std::uint64_t clock = 1000000;
    QDateTime now;
    std::vector<QDateTime> nowQueue;  // times handed out first, one per call
    bool ready = true;
    bool accept = true;
    std::function<void()> duringSubmit;  // runs inside submitWeighOrder
    std::function<void()> duringStatus;  // runs inside getBulkStatus
    int statusQueries = 0;
    QStringList events;  // "speak:", "log:", "trace:", "submit:", "status" in order
    FakeSdk sdk;
    std::unique_ptr<TMainCore> core;
    QStringList shown;  // weight display captions
};

}  // namespace stationtest
