// Device bring-up, the status monitor and the devices that come back, of TMainCore.
#include <algorithm>
#include <stdexcept>

#include "station/core/frames.h"
#include "station/core/mailbox.h"
#include "station/core/main_core.h"

namespace {

QString UnsupportedMeterText(const QString& meterType) {
    return QStringLiteral("不支持的仪表型号: %1")
        .arg(meterType.isEmpty() ? QStringLiteral("(空)") : meterType);
}

}  // namespace

bool TMainCore::OpenMeterPort() {
    bool result = false;
    try {
        const TMeterModel model = MeterModelOf(Session.DiBangInfo.meterType);
        // A model the station cannot read would leave the port shut and every truck unweighed.
        if (model == TMeterModel::None)
            throw std::runtime_error(
                UnsupportedMeterText(Session.DiBangInfo.meterType).toStdString());
        const TMeterPortSettings settings = MeterPortSettings(model);
        Comm1.CommName = Session.Config.yiBiaoCom;
        Comm1.BaudRate = settings.baudRate;
        Comm1.ReadIntervalTimeout = settings.readIntervalTimeoutMs;
        Comm1.StartComm();
        result = true;
        m_meterOpenProblem.clear();
    } catch (const std::exception& e) {
        // The bring-up reports the failure as a whole; why is traced once per reason (the
        // port is tried again every 3 s while it stays away).
        const QString why = QString::fromStdString(e.what());
        if (why != m_meterOpenProblem)
            m_seams.writeTrace(QStringLiteral("仪表串口打开失败: %1").arg(why));
        m_meterOpenProblem = why;
    }
    return result;
}

TMainCore::CameraJob TMainCore::CameraJobOf(int number) const {
    const TConfig& c = Session.Config;
    return CameraJob{number,
                     number == 1 ? c.cam1Ip : c.cam2IP,
                     c.camLoginUserName,
                     c.camLoginPwd,
                     number == 1 ? c.cam1port : c.cam2port,
                     number == 1 ? Panel_cam1 : Panel_cam2};
}

bool TMainCore::OpenCamera(int number) {
    return OpenCameraWith(CameraJobOf(number));
}

bool TMainCore::OpenCameraWith(const CameraJob& job, TLoginTrace trace) {
    bool result = false;
    try {
        if (job.number != 1 && job.number != 2) return false;
        TCameraDevice& camera = job.number == 1 ? Camera1 : Camera2;
        camera.Login(job.address, job.user, job.password,
                     static_cast<std::uint16_t>(job.port & 0xffff));
        // The station stops: a login abandoned for it says nothing about the camera. The flag
        // is set before the abort, so a login that failed of the abort finds it set.
        if (m_cancel) return false;
        if (trace == TLoginTrace::Traced)
            m_seams.writeTrace(QStringLiteral("LoginErrCode%1: %2")
                                   .arg(job.number)
                                   .arg(static_cast<std::int32_t>(camera.LastError)));
        if (camera.LastError == 0) {
            result = true;
            camera.RealPlay(job.panel);
            if (trace == TLoginTrace::Traced && !m_cancel)
                m_seams.writeTrace(QStringLiteral("PlayErrCode%1: %2")
                                       .arg(job.number)
                                       .arg(static_cast<std::int32_t>(camera.LastError)));
        }
    } catch (...) {
        // The result stays as reached.
    }
    return result;
}

TMainCore::CameraOutcome TMainCore::OpenCameraOutcome(const CameraJob& job, TLoginTrace trace) {
    CameraOutcome outcome;
    outcome.connected = OpenCameraWith(job, trace);
    const TCameraDevice& camera = job.number == 1 ? Camera1 : Camera2;
    if (camera.Playing) outcome.preview = camera.PlayHandle;
    return outcome;
}

bool TMainCore::ConnectDevices() {
    const CameraOutcome cam1 = OpenCameraOutcome(CameraJobOf(1), TLoginTrace::Traced);
    const CameraOutcome cam2 = OpenCameraOutcome(CameraJobOf(2), TLoginTrace::Traced);
    Session.Cam1Connected = cam1.connected;
    Session.Cam2Connected = cam2.connected;
    m_preview[0] = cam1.preview;
    m_preview[1] = cam2.preview;
    RetryCamerasDownAtBringUp();
    Session.MeterConnected = OpenMeterPort();
    return Session.Cam1Connected && Session.Cam2Connected && Session.MeterConnected;
}

void TMainCore::tmr_ConnectDeviceTimer() {
    tmr_ConnectDevice.stop();
    if (m_bringingUp) return;
    // The camera logins and the first preview pictures run on the worker; the port opens on
    // the main thread once they are done, as in the blocking order.
    m_bringingUp = true;
    const CameraJob cam1 = CameraJobOf(1), cam2 = CameraJobOf(2);
    std::weak_ptr<int> alive = m_alive;
    const bool queued = m_worker.Run([this, cam1, cam2, alive] {
        const CameraOutcome ok1 = OpenCameraOutcome(cam1, TLoginTrace::Traced);
        const CameraOutcome ok2 = OpenCameraOutcome(cam2, TLoginTrace::Traced);
        MainMailbox().Post([this, alive, ok1, ok2] {
            if (!alive.expired()) FinishBringUp(ok1, ok2);
        });
    });
    if (!queued) FinishBringUp({}, {});
}

void TMainCore::FinishBringUp(CameraOutcome cam1, CameraOutcome cam2) {
    m_bringingUp = false;
    Session.Cam1Connected = cam1.connected;
    Session.Cam2Connected = cam2.connected;
    m_preview[0] = cam1.preview;
    m_preview[1] = cam2.preview;
    RetryCamerasDownAtBringUp();
    Session.MeterConnected = OpenMeterPort();
    if (!Session.MeterConnected) {
        // A port that is not there yet is tried again every 3 s (the bring-up's own report
        // stays); a model the station cannot read is named on screen and never tried again.
        if (MeterModelOf(Session.DiBangInfo.meterType) != TMeterModel::None)
            tmr_ReopenMeter.start();
        else
            m_seams.addLog(UnsupportedMeterText(Session.DiBangInfo.meterType));
    }
    if (Session.Cam1Connected && Session.Cam2Connected && Session.MeterConnected) {
        m_seams.addLog(QStringLiteral("地磅服务启动成功"));
        Speak(QStringLiteral("地磅服务启动成功"));
    } else {
        m_seams.addLog(QStringLiteral("硬件连接失败,请配置"));
    }
    ShowDeviceStatus();
    Settled();
}

void TMainCore::MeterPortLost() {
    if (tmr_ReopenMeter.isActive()) return;
    m_seams.writeTrace(QStringLiteral("仪表串口断开: %1").arg(Comm1.CommName));
    Comm1.StopComm();
    Session.MeterConnected = false;
    LastDataTick = 0;    // no sign of life until the port is back
    WeightList.clear();  // no weighing completes with readings from before the loss
    m_frameSplitter.Clear();
    ShowNoReading();
    ShowDeviceStatus();
    tmr_ReopenMeter.start();
}

void TMainCore::tmr_ReopenMeterTimer() {
    if (Comm1.IsOpen()) {
        tmr_ReopenMeter.stop();
        return;
    }
    if (!OpenMeterPort()) return;  // still away: again in 3 s
    tmr_ReopenMeter.stop();
    m_seams.writeTrace(QStringLiteral("仪表串口恢复: %1").arg(Comm1.CommName));
    WeightList.clear();
}

void TMainCore::CameraLost(int number) {
    if (m_cameraRetry[number - 1].lost) return;  // already being brought back
    m_seams.writeTrace(QStringLiteral("摄像机%1断开").arg(number));
    StartCameraRetry(number);
    ShowDeviceStatus();
}

void TMainCore::StartCameraRetry(int number) {
    CameraRetry& retry = m_cameraRetry[number - 1];
    retry.lost = true;
    retry.waitMs = kCameraRetryFirstMs;
    (number == 1 ? Session.Cam1Connected : Session.Cam2Connected) = false;
    m_preview[number - 1] = -1;  // not watched until the camera is back
    retry.timer.start(retry.waitMs);
}

void TMainCore::RetryCamerasDownAtBringUp() {
    // Its login already traced why; the back-off brings it back like a camera lost later.
    for (int number = 1; number <= 2; ++number)
        if (!(number == 1 ? Session.Cam1Connected : Session.Cam2Connected) &&
            !m_cameraRetry[number - 1].lost)
            StartCameraRetry(number);
}

void TMainCore::RetryCamera(int number) {
    const CameraJob job = CameraJobOf(number);
    std::weak_ptr<int> alive = m_alive;
    const bool queued = m_worker.Run([this, job, alive, number] {
        const CameraOutcome outcome = OpenCameraOutcome(job, TLoginTrace::Quiet);
        MainMailbox().Post([this, alive, number, outcome] {
            if (alive.expired()) return;
            CameraRetry& retry = m_cameraRetry[number - 1];
            if (!outcome.connected) {
                retry.waitMs = std::min(retry.waitMs * 2, kCameraRetryMaxMs);
                retry.timer.start(retry.waitMs);
                return;
            }
            retry.lost = false;
            m_preview[number - 1] = outcome.preview;
            (number == 1 ? Session.Cam1Connected : Session.Cam2Connected) = true;
            m_seams.writeTrace(QStringLiteral("摄像机%1恢复").arg(number));
            ShowDeviceStatus();
        });
    });
    if (!queued) m_cameraRetry[number - 1].timer.start(m_cameraRetry[number - 1].waitMs);
}

void TMainCore::tmr_DeviceStatusTimer() {
    if (LastDataTick != 0) {
        const bool talking = m_seams.tick() - LastDataTick <= 3000;
        // The glyph alone leaves no record: a silent indicator (cable, power) is traced once
        // when it falls silent and once when it talks again.
        if (!talking && Session.MeterConnected) {
            m_seams.writeTrace(QStringLiteral("仪表无数据 (超过 3 秒): %1").arg(Comm1.CommName));
            m_meterSilenceTraced = true;
        } else if (talking && m_meterSilenceTraced) {
            m_seams.writeTrace(QStringLiteral("仪表数据恢复: %1").arg(Comm1.CommName));
            m_meterSilenceTraced = false;
        }
        Session.MeterConnected = talking;
    }
    WatchPreviews();
    ShowDeviceStatus();
}

void TMainCore::WatchPreviews() {
    // A camera that stopped answering its preview is brought back like one that failed a
    // capture, without waiting for the next truck to find out.
    for (int number = 1; number <= 2; ++number) {
        const std::int32_t handle = m_preview[number - 1];
        if (handle < 0 || m_cameraRetry[number - 1].lost) continue;
        if (m_previewSdk->PreviewFailures(handle) >= kPreviewBrokenFailures) CameraLost(number);
    }
}

void TMainCore::ShowDeviceStatus() {
    auto image = [](bool on) { return on ? TGlyphImage::Connected : TGlyphImage::NotConnected; };
    Glyphs.cam1 = image(Session.Cam1Connected);
    Glyphs.cam2 = image(Session.Cam2Connected);
    Glyphs.yibiao = image(Session.MeterConnected);
    Glyphs.bobao = image(SpVoice1.State() != TSpeechState::silent);
    if (OnGlyphsChanged) OnGlyphsChanged(Glyphs);
}
