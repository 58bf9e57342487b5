/*
 * Runs the station's working part around a TWeighCycle: the constructor routes the cycle's outputs
 * to the seams and to the exchange worker, fills every unset seam with its default and wires the
 * port and timers. Each cycle step goes from StartExchange to RunExchange on the worker. Its
 * result comes back through MainMailbox to Cycle.Complete and Settled on the main thread. Every
 * posted outcome holds a weak_ptr to m_alive, so once the destructor resets it, outcomes still
 * queued do nothing. The destructor stops timers, port, cloud calls, camera requests and the
 * worker before it tears down the cameras.
 */
#include "station/core/main_core.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/tick.h"
#include "station/core/cloud.h"
#include "station/core/feedback.h"
#include "station/core/kept_orders.h"
#include "station/core/mailbox.h"

// The cycle's outputs call through m_seams when they run. File removal counts an absent file as
// removed. A refused order goes to KeepRefusedOrder.
TMainCore::TMainCore(TStationSession& session, TMainSeams seams)
    : Session(session),
      Cycle(Session,
            TCycleOutput{
                [this] { return m_seams.tick(); },
                [this] { return m_seams.now(); },
                [this](const QString& t) { m_seams.speak(t); },
                [this](const QString& t) { m_seams.addLog(t); },
                [this](const QString& t) { m_seams.writeTrace(t); },
                [this](const TCycleRequest& r) { StartExchange(r); },
                [](const QString& path) { return !QFile::exists(path) || QFile::remove(path); },
                [this](std::int32_t w, const QString& front, const QString& rear) {
                    return KeepRefusedOrder(w, front, rear);
                },
            }),
      m_seams(std::move(seams)) {
    // On the main thread this call also attaches the mailbox's watcher, so the worker's first post
    // has a watcher to reach.
    MainMailbox();  // created here, on the main thread
    if (!m_seams.tick) m_seams.tick = [] { return platform::TickCount(); };
    if (!m_seams.now) m_seams.now = [] { return QDateTime::currentDateTime(); };
    if (!m_seams.speak) {
        // The default voice needs Prepare and a state watcher. A seam given by a test skips both.
        m_seams.speak = [this](const QString& t) { SpeakChinese(SpVoice1, t); };
        // The glyph shows whether the voice can be heard, known before the first announcement.
        std::weak_ptr<int> alive = m_alive;
        // The state change is posted instead of handled here, so ShowDeviceStatus runs from the
        // main thread's event loop. The alive token drops it once the core is gone.
        SpVoice1.OnStateChanged = [this, alive](TSpeechState) {
            MainMailbox().Post([this, alive] {
                if (!alive.expired()) ShowDeviceStatus();
            });
        };
        SpVoice1.Prepare();
    }
    if (!m_seams.addLog) m_seams.addLog = &::AddLog;
    if (!m_seams.writeTrace) m_seams.writeTrace = &::WriteTrace;
    // One SDK seam serves both cameras. Without it, each camera keeps its own default Sdk.
    if (m_seams.cameraSdk) {
        Camera1.Sdk = m_seams.cameraSdk;
        Camera2.Sdk = m_seams.cameraSdk;
    }
    // Copied after the seam is applied, so the preview checks on the main thread use the same SDK
    // as Camera1.
    m_previewSdk = Camera1.Sdk;
    // The cameras share m_cancel, so the destructor's single store also stops camera logins in
    // progress.
    Camera1.Stopping = &m_cancel;
    Camera2.Stopping = &m_cancel;

    Comm1.OnReceiveData = [this](TComm* sender, const char* buffer, std::uint16_t length) {
        Comm1ReceiveData(sender, buffer, length);
    };
    tmr_ConnectDevice.setInterval(500);
    QObject::connect(&tmr_ConnectDevice, &QTimer::timeout, this,
                     [this] { tmr_ConnectDeviceTimer(); });
    tmr_DeviceStatus.setInterval(3000);
    QObject::connect(&tmr_DeviceStatus, &QTimer::timeout, this,
                     [this] { tmr_DeviceStatusTimer(); });
    // The status timer runs from creation. The bring-up timer waits for StartBringUp.
    tmr_DeviceStatus.start();
    Comm1.OnPortLost = [this](TComm*) { MeterPortLost(); };
    // n is captured by value: 1 and 2 map to m_cameraRetry[0] and [1] and to the camera number
    // given to RetryCamera.
    for (int n = 1; n <= 2; ++n) {
        QTimer& t = m_cameraRetry[n - 1].timer;
        t.setSingleShot(true);
        QObject::connect(&t, &QTimer::timeout, this, [this, n] { RetryCamera(n); });
    }
    tmr_ReadingStale.setSingleShot(true);
    tmr_ReadingStale.setInterval(kReadingStaleMs);
    QObject::connect(&tmr_ReadingStale, &QTimer::timeout, this, [this] { ShowNoReading(); });
    tmr_DroppedBytes.setSingleShot(true);
    QObject::connect(&tmr_DroppedBytes, &QTimer::timeout, this, [this] { TraceLineNoise(); });
    tmr_ReopenMeter.setInterval(3000);
    QObject::connect(&tmr_ReopenMeter, &QTimer::timeout, this, [this] { tmr_ReopenMeterTimer(); });
    // 24 × 60 × 60 × 1000 = 86,400,000 ms, one day.
    tmr_PruneKept.setInterval(24 * 60 * 60 * 1000);
    QObject::connect(&tmr_PruneKept, &QTimer::timeout, this, [this] { PruneKept(); });
}

// Timers stop first, so no handler starts new work. m_alive is reset before the worker stops, so
// every outcome it posted afterwards is dropped.
TMainCore::~TMainCore() {
    tmr_ConnectDevice.stop();
    tmr_DeviceStatus.stop();
    tmr_PruneKept.stop();
    tmr_ReopenMeter.stop();
    tmr_DroppedBytes.stop();
    tmr_ReadingStale.stop();
    for (CameraRetry& r : m_cameraRetry) r.timer.stop();
    Comm1.StopComm();
    m_alive.reset();
    m_cancel = true;  // the worker's exchange ends soon
    // A camera request in progress is abandoned rather than waited out (up to 5 s each).
    Camera1.Sdk->AbortRequests();
    // When both cameras share one SDK, its requests are aborted once.
    if (Camera2.Sdk != Camera1.Sdk) Camera2.Sdk->AbortRequests();
    // Only after this wait may the cycle and the camera records be touched here, since the worker
    // no longer uses them.
    m_worker.Stop();
    // Its outcome will never be handled: a weighing it cut short is kept for review.
    Cycle.CutShort();
    // The worker is gone: its camera records belong to this thread now.
    for (TCameraDevice* camera : {&Camera1, &Camera2}) {
        if (camera->Playing) camera->Sdk->StopRealPlay(camera->PlayHandle);
        camera->Playing = false;
        if (camera->LoggedIn) camera->Sdk->Logout(camera->UserID);
        camera->LoggedIn = false;
    }
}

void TMainCore::StartBringUp() {
    WeightList.clear();
    tmr_ConnectDevice.start();
    const QString picDir = Session.AppPath + QStringLiteral("pic/");
    // Logged only when some pictures were removed. The count of kept orders below is always
    // logged.
    if (const int left = RemoveInterruptedPictures(picDir); left > 0)
        m_seams.addLog(QStringLiteral("上次未完成的称重单的照片已删除: %1 张").arg(left));
    const int kept = PruneKept();
    m_seams.addLog(QStringLiteral("未提交的称重单: %1 单 (pic/unsent)").arg(kept));
    // Started after the prune at start, so the next prune comes a day later.
    tmr_PruneKept.start();
}

int TMainCore::PruneKept() {
    const TPruneOutcome outcome =
        PruneKeptOrders(Session.AppPath + QStringLiteral("pic/"), m_seams.now());
    // held names orders that were not removed because the clock may be wrong. Nothing else is
    // logged for them.
    if (!outcome.held.isEmpty()) {
        m_seams.writeTrace(
            QStringLiteral("未提交的称重单未删除, 时钟可能有误: %1").arg(outcome.held));
    }
    if (!outcome.removed.isEmpty()) {
        m_seams.writeTrace(QStringLiteral("未提交的称重单超过30天已删除: %1 单, %2 个文件")
                               .arg(outcome.removedOrders)
                               .arg(outcome.removed.size()));
        // One trace line per removed file, after the summary line with the order and file counts.
        for (const QString& file : outcome.removed)
            m_seams.writeTrace(QStringLiteral("已删除: pic/unsent/%1").arg(file));
    }
    return outcome.kept;
}

std::pair<QString, QString> TMainCore::KeepRefusedOrder(std::int32_t weight, const QString& front,
                                                        const QString& rear) {
    // The order records the weighbridge bound in the session at this moment and the seam's current
    // time.
    TKeptOrder order;
    order.username = Session.DiBangInfo.username;
    order.bulkId = Session.DiBangInfo.bulkId;
    order.bulkName = Session.DiBangInfo.bulkName;
    order.weight = weight;
    order.time = m_seams.now();
    order.front = front;
    order.rear = rear;
    const TKeptPaths kept = KeepOrder(Session.AppPath + QStringLiteral("pic/"), order);
    // The trace is then the only record of the order (it reaches the monitor's day files).
    if (kept.json.isEmpty())
        m_seams.writeTrace(QStringLiteral("称重单无法保存: 重量 %1 千克, 时间 %2, 地磅 %3 (%4)")
                               .arg(weight)
                               .arg(order.time.toString(Qt::ISODate), order.bulkName,
                                    Session.AppPath + QStringLiteral("pic/unsent/")));
    // The kept picture paths go back to the cycle as given by KeepOrder.
    return {kept.front, kept.rear};
}

void TMainCore::Speak(const QString& text) {
    m_seams.speak(text);
}

void TMainCore::ShowNoReading() {
    tmr_ReadingStale.stop();
    if (OnWeightShown) OnWeightShown(kNoReading);
}

void TMainCore::Settled() {
    if (!Busy() && OnSettled) OnSettled();
}

// Runs on the worker thread. It touches only the seams, the cameras and the cloud call taken on
// the main thread. Any exception becomes raised for the cycle to trace.
TCycleResult TMainCore::RunExchange(const TCycleRequest& r, const TCloudCall& call) {
    TCycleResult result;
    result.step = r.step;
    try {
        switch (r.step) {
            case TCycleStep::StatusQuery:
                // The seam replaces the cloud call when set (tests). Otherwise the address
                // captured in call is used.
                result.ok = m_seams.getBulkStatus ? m_seams.getBulkStatus(r.bulkId)
                                                  : ::GetBulkStatus(call, r.bulkId);
                break;
            case TCycleStep::FrontCapture:
            case TCycleStep::RearCapture: {
                // The folder of the picture is created first, so a missing folder does not fail
                // the capture.
                QDir().mkpath(QFileInfo(r.picturePath).path());
                TCameraDevice& camera = r.step == TCycleStep::FrontCapture ? Camera1 : Camera2;
                // A camera whose login failed makes no capture, yet may inherit an error
                // code 0 from an earlier call: the saved picture and the code both count.
                const bool saved = camera.CaptureJPEG(r.picturePath, 0, 19);
                result.ok = saved && camera.LastError == 0;
                // fileFailed marks a failed capture whose error is the file error. StartExchange
                // then traces the disk and does not count the camera as lost.
                result.fileFailed = !result.ok && camera.LastError == NETCAM_E_FILE;
                break;
            }
            case TCycleStep::Order:
            case TCycleStep::ZeroOrder: {
                // ZeroOrder sends the same order with empty picture paths and weight 0. An Order
                // of 12340 kg sends both paths and 12340.
                const bool zero = r.step == TCycleStep::ZeroOrder;
                const TWeighOrder order{r.username,
                                        r.bulkId,
                                        r.bulkName,
                                        zero ? QString() : r.frontPath,
                                        zero ? QString() : r.rearPath,
                                        zero ? 0 : r.weight};
                // The seam takes the fields one by one. The cloud call takes the whole order.
                result.ok = m_seams.submitWeighOrder
                                ? m_seams.submitWeighOrder(order.username, order.picture1Path,
                                                           order.picture2Path, order.weight)
                                : ::SubmitWeighOrder(call, order);
                break;
            }
            case TCycleStep::Idle:
                break;
        }
    } catch (...) {
        // The cycle traces the failure of the step.
        result.raised = true;
    }
    return result;
}

void TMainCore::StartExchange(const TCycleRequest& request) {
    std::weak_ptr<int> alive = m_alive;
    // The cloud address and time-outs are taken here on the main thread. The worker only uses the
    // copy.
    const TCloudCall call = CurrentCloudCall(&m_cancel);
    const bool queued = m_worker.Run([this, request, call, alive] {
        const TCycleResult result = RunExchange(request, call);
        // The picture path is captured separately because the result does not carry it and the
        // trace needs it.
        MainMailbox().Post([this, alive, result, path = request.picturePath] {
            if (alive.expired()) return;
            // FrontCapture maps to camera 1, RearCapture to 2, and every other step to 0, so
            // failed non-camera steps never reach CameraLost.
            const int camera = result.step == TCycleStep::FrontCapture  ? 1
                               : result.step == TCycleStep::RearCapture ? 2
                                                                        : 0;
            if (!result.ok && camera != 0) {
                // A picture the camera gave but the disk did not take (full, read-only) is no
                // lost camera: the cause is said instead.
                if (result.fileFailed)
                    m_seams.writeTrace(QStringLiteral("摄像机%1照片无法写入: %2 (磁盘已满或不可写)")
                                           .arg(camera)
                                           .arg(path));
                else
                    CameraLost(camera);
            }
            // Complete comes before Settled, so Busy already reflects the finished step when
            // OnSettled runs.
            Cycle.Complete(result);
            Settled();
        });
    });
    // A refused job still completes the step as raised, so the cycle is not left in flight
    // forever.
    if (!queued) {
        TCycleResult refused;
        refused.step = request.step;
        refused.raised = true;
        // It is posted and not completed here, so the cycle that asked for the exchange is never
        // re-entered from inside its own request.
        MainMailbox().Post([this, alive, refused] {
            if (alive.expired()) return;
            Cycle.Complete(refused);
            Settled();
        });
    }
}
