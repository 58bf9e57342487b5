// Device bring-up and the status monitor of TMainCore.
#include "station/core/frames.h"
#include "station/core/main_core.h"
#include "station/uMap.h"

bool TMainCore::OpenMeterPort() {
    bool result = false;
    try {
        const TMeterModel model = MeterModelOf(DiBangInfo.meterType);
        if (model != TMeterModel::None) {
            const TMeterPortSettings settings = MeterPortSettings(model);
            Comm1.CommName = Config.yiBiaoCom;
            Comm1.BaudRate = settings.baudRate;
            Comm1.ReadIntervalTimeout = settings.readIntervalTimeoutMs;
            Comm1.StartComm();
        }
        result = true;
    } catch (...) {
        // Reported by the bring-up as a whole.
    }
    return result;
}

bool TMainCore::OpenCamera(int number) {
    bool result = false;
    try {
        TCameraDevice& camera = number == 1 ? Camera1 : Camera2;
        if (number != 1 && number != 2) return false;
        const QString& address = number == 1 ? Config.cam1Ip : Config.cam2IP;
        const std::int32_t port = number == 1 ? Config.cam1port : Config.cam2port;
        camera.Login(address, Config.camLoginUserName, Config.camLoginPwd,
                     static_cast<std::uint16_t>(port & 0xffff));
        m_seams.writeTrace(QStringLiteral("LoginErrCode%1: %2")
                               .arg(number)
                               .arg(static_cast<std::int32_t>(camera.LastError)));
        if (camera.LastError == 0) {
            result = true;
            camera.RealPlay(number == 1 ? Panel_cam1 : Panel_cam2);
            m_seams.writeTrace(QStringLiteral("PlayErrCode%1: %2")
                                   .arg(number)
                                   .arg(static_cast<std::int32_t>(camera.LastError)));
        }
    } catch (...) {
        // The result stays as reached.
    }
    return result;
}

bool TMainCore::ConnectDevices() {
    Cam1Connected = OpenCamera(1);
    Cam2Connected = OpenCamera(2);
    MeterConnected = OpenMeterPort();
    return Cam1Connected && Cam2Connected && MeterConnected;
}

void TMainCore::tmr_ConnectDeviceTimer() {
    tmr_ConnectDevice.stop();
    if (ConnectDevices()) {
        m_seams.addLog(QStringLiteral("地磅服务启动成功"));
        Speak(QStringLiteral("地磅服务启动成功"));
    } else {
        m_seams.addLog(QStringLiteral("硬件连接失败,请配置"));
    }
    ShowDeviceStatus();
}

void TMainCore::tmr_DeviceStatusTimer() {
    if (LastDataTick != 0) MeterConnected = m_seams.tick() - LastDataTick <= 3000;
    ShowDeviceStatus();
}

void TMainCore::ShowDeviceStatus() {
    auto image = [](bool on) { return on ? TGlyphImage::Connected : TGlyphImage::NotConnected; };
    Glyphs.cam1 = image(Cam1Connected);
    Glyphs.cam2 = image(Cam2Connected);
    Glyphs.yibiao = image(MeterConnected);
    Glyphs.bobao = TGlyphImage::Connected;
    if (OnGlyphsChanged) OnGlyphsChanged(Glyphs);
}
