#pragma once
// TMainCore: the main window's working part without the window — the serial port, the weigh
// cycle, the cameras, the voice, the device bring-up and the status monitor. The main window
// owns one, forwards its show handler to StartBringUp and draws what the core reports (live
// weight, the four status glyphs); the core attaches Comm1's deliveries and runs both timers.
//
// Threads: the public operations belong to the main thread, which never waits here for the
// network, a camera, speech or the debug channel: the camera logins and previews, the
// readiness query, the captures and the orders run on the core's exchange worker and their
// outcomes come back through the main thread's mailbox. Time, the cloud, the cameras, speech
// and the log come in through TMainSeams so that tests can feed them; the cloud and camera
// seams are called on the worker thread.
//
// Lifetime: the destructor stops the port's reader, cancels the cloud exchange and the camera
// requests in progress and stops the worker (waiting for the exchange to end) before anything
// they use goes, then stops the previews and logs the cameras out; outcomes still queued for it
// are dropped.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "station/HCSDK.h"
#include "station/core/cloud.h"
#include "station/core/comm.h"
#include "station/core/exchange_worker.h"
#include "station/core/frames.h"
#include "station/core/session.h"
#include "station/core/speech.h"
#include "station/core/weigh_cycle.h"

struct TMainSeams {
    std::function<std::uint64_t()> tick;  // monotonic ms (default platform::TickCount)
    std::function<QDateTime()> now;       // local time for picture names
    // Worker thread. Unset: the cloud exchanges, with the address and time-outs taken on the
    // main thread when the step starts and the bound weighbridge of that moment.
    std::function<bool(const QString& bulkId)> getBulkStatus;
    std::function<bool(const QString& username, const QString& picture1Path,
                       const QString& picture2Path, std::int32_t weight)>
        submitWeighOrder;
    std::function<void(const QString&)> speak;  // default: the Chinese voice of SpVoice1
    std::function<void(const QString&)> addLog;
    std::function<void(const QString&)> writeTrace;
    TCameraSdk* cameraSdk = nullptr;  // default NetcamSdk(); used on the worker thread
};

// Image of a status glyph: 0 = connected picture, 1 = not connected picture.
enum class TGlyphImage { Connected = 0, NotConnected = 1 };

// bobao is NotConnected while the station's own voice cannot be heard (TSpeechState::silent).
struct TDeviceGlyphs {
    TGlyphImage cam1 = TGlyphImage::NotConnected;    // RzGlyphStatus_cam1
    TGlyphImage cam2 = TGlyphImage::NotConnected;    // RzGlyphStatus_cam2
    TGlyphImage yibiao = TGlyphImage::NotConnected;  // RzGlyphStatus_yibiao
    TGlyphImage bobao = TGlyphImage::NotConnected;   // RzGlyphStatus_bobao
};

class TMainCore : public QObject {
public:
    // session is owned by the caller (the station controller, or a test) and outlives the core.
    explicit TMainCore(TStationSession& session, TMainSeams seams = {});
    ~TMainCore() override;

    // ---- what the window attaches ---------------------------------------------------------
    std::function<void(const QString& caption)> OnWeightShown;  // RzLEDDisplay_weight
    std::function<void(const TDeviceGlyphs&)> OnGlyphsChanged;
    // Called on the main thread whenever an exchange's outcome was handled and nothing is in
    // flight any more (tests wait on it).
    std::function<void()> OnSettled;
    HWND Panel_cam1 = nullptr;  // preview windows, registered with netcam by the window
    HWND Panel_cam2 = nullptr;

    // The show handler's part for a bound weighbridge (after LoadFromCfg): empty WeightList,
    // tmr_ConnectDevice enabled (the bring-up follows 500 ms later), kept orders older than
    // 30 days removed and the remaining ones counted in the log pane.
    void StartBringUp();
    // Removes kept orders older than 30 days (at start and daily), tracing what went or why
    // nothing did; returns the number of kept orders left.
    int PruneKept();

    // ---- state -----------------------------------------------------------------------------
    TStationSession& Session;
    TComm Comm1;
    TSpVoice SpVoice1;
    TCameraDevice Camera1;  // used by the exchange worker once the core runs
    TCameraDevice Camera2;
    QTimer tmr_ConnectDevice;  // 500 ms, off until StartBringUp
    QTimer tmr_DeviceStatus;   // 3000 ms, running from creation
    QTimer tmr_PruneKept;      // daily removal of kept orders older than 30 days
    QTimer tmr_ReopenMeter;    // 3000 ms while the indicator's port is lost
    // Single shot, restarted by every delivery with a frame: when it runs out (or the port is
    // lost) the weight display shows kNoReading until frames arrive again.
    QTimer tmr_ReadingStale;
    static constexpr int kReadingStaleMs = 3000;
    static inline const QString kNoReading = QStringLiteral("-----");
    TWeighCycle Cycle;
    std::vector<std::int32_t>& WeightList = Cycle.WeightList;
    bool& WeightSubmitted = Cycle.WeightSubmitted;
    bool& ZeroSubmitted = Cycle.ZeroSubmitted;
    std::uint64_t& LastSpeakTick = Cycle.LastSpeakTick;
    std::uint64_t LastDataTick = 0;
    TDeviceGlyphs Glyphs;

    // True while an exchange (a cycle step or the bring-up) is in flight.
    bool Busy() const { return Cycle.InFlight() || m_bringingUp; }

    // ---- operations ----------------------------------------------------------------------
    // One delivery of the port, cut into frames by TFrameSplitter and handled in order: a
    // single 12-byte frame, or the frames of a longer stream (a frame split between deliveries
    // is joined). Bytes that fit no frame are counted in one trace line per second at most; a
    // delivery without a frame is traced and dropped.
    void Comm1ReceiveData(TComm* Sender, const char* Buffer, std::uint16_t BufferLength);
    bool OpenMeterPort();
    // Logs camera number in and starts its preview, blocking (worker thread, or tests).
    bool OpenCamera(int number);
    // The whole bring-up, blocking (tests); the timer runs it with the cameras on the worker.
    bool ConnectDevices();
    void ShowDeviceStatus();
    // The indicator's port went away: traced once, glyph red, the weight display shows
    // kNoReading, the collection starts over, and the port is opened again every 3 s until it
    // opens (traced once).
    void MeterPortLost();
    void tmr_ReopenMeterTimer();
    // A camera failed a capture or its preview broke: traced once, glyph red, and logged in
    // again on the worker after 5 s, then after twice the wait each time it fails (at most
    // 60 s); the recovery is traced once. A camera whose login failed at the bring-up is
    // brought back the same way.
    void CameraLost(int number);
    static constexpr int kCameraRetryFirstMs = 5000;
    static constexpr int kCameraRetryMaxMs = 60000;
    // A preview whose pictures failed this many times in a row counts as broken (the device
    // status check looks every 3 s).
    static constexpr std::int32_t kPreviewBrokenFailures = 5;
    void tmr_ConnectDeviceTimer();
    void tmr_DeviceStatusTimer();
    void Speak(const QString& text);

private:
    struct CameraJob {
        int number;
        QString address, user, password;
        std::int32_t port;
        HWND panel;
    };
    CameraJob CameraJobOf(int number) const;
    enum class TLoginTrace { Traced, Quiet };
    bool OpenCameraWith(const CameraJob& job, TLoginTrace trace = TLoginTrace::Traced);
    void HandleFrame(const char* frame);
    // Line noise: bytes that start no frame and deliveries with no frame in them. Traced at
    // once, then at most once a second with what came meanwhile, so a noisy line cannot
    // flood the trace.
    void CountLineNoise(std::size_t droppedBytes, bool rejected);
    void ShowNoReading();
    void TraceLineNoise();
    // A frame that came while a cycle step was in flight: shown and handed to Cycle.Passed.
    void PassFrame(const char* frame);
    void StartExchange(const TCycleRequest& request);
    TCycleResult RunExchange(const TCycleRequest& request, const TCloudCall& call);
    // Outcome of a camera's login on the worker: whether it is connected, and the handle of
    // the preview it runs (-1 for none).
    struct CameraOutcome {
        bool connected = false;
        std::int32_t preview = -1;
    };
    CameraOutcome OpenCameraOutcome(const CameraJob& job, TLoginTrace trace);
    void FinishBringUp(CameraOutcome cam1, CameraOutcome cam2);
    void WatchPreviews();
    std::pair<QString, QString> KeepRefusedOrder(std::int32_t weight, const QString& front,
                                                 const QString& rear);
    void Settled();

    void RetryCamera(int number);
    void StartCameraRetry(int number);
    void RetryCamerasDownAtBringUp();

    TMainSeams m_seams;
    TFrameSplitter m_frameSplitter;
    std::size_t m_droppedBytes = 0;        // not traced yet
    std::size_t m_rejectedDeliveries = 0;  // not traced yet
    std::uint64_t m_droppedTraceTick = 0;  // when line noise was last traced
    QTimer tmr_DroppedBytes;               // single shot: the next trace of line noise
    bool m_bringingUp = false;
    QString m_meterOpenProblem;  // why the indicator's port last failed to open, as traced
    bool m_meterSilenceTraced = false;  // the indicator's silence was traced, its end not yet
    struct CameraRetry {
        QTimer timer;  // single shot: the next login attempt
        int waitMs = kCameraRetryFirstMs;
        bool lost = false;
    };
    CameraRetry m_cameraRetry[2];
    std::int32_t m_preview[2] = {-1, -1};  // preview handles as the worker reported them
    TCameraSdk* m_previewSdk = nullptr;    // asked from the main thread about m_preview
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // outcomes check it
    // Set by the destructor; read by the cloud exchanges and the camera logins.
    std::atomic<bool> m_cancel{false};
    TExchangeWorker m_worker;  // last: stopped first
};
