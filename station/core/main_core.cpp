#include "station/core/main_core.h"

#include <QCoreApplication>

#include "platform/tick.h"
#include "station/core/cloud.h"
#include "station/core/feedback.h"

TMainCore::TMainCore(TMainSeams seams) : m_seams(std::move(seams)) {
    if (!m_seams.tick) m_seams.tick = [] { return platform::TickCount(); };
    if (!m_seams.now) m_seams.now = [] { return QDateTime::currentDateTime(); };
    if (!m_seams.pumpMessages) m_seams.pumpMessages = [] { QCoreApplication::processEvents(); };
    if (!m_seams.getBulkStatus) m_seams.getBulkStatus = &::GetBulkStatus;
    if (!m_seams.submitWeighOrder) m_seams.submitWeighOrder = &::SubmitWeighOrder;
    if (!m_seams.speak) m_seams.speak = [this](const QString& t) { SpeakChinese(SpVoice1, t); };
    if (!m_seams.addLog) m_seams.addLog = &::AddLog;
    if (!m_seams.writeTrace) m_seams.writeTrace = &::WriteTrace;
    if (m_seams.cameraSdk) {
        Camera1.Sdk = m_seams.cameraSdk;
        Camera2.Sdk = m_seams.cameraSdk;
    }

    Comm1.OnReceiveData = [this](TComm* sender, const char* buffer, std::uint16_t length) {
        Comm1ReceiveData(sender, buffer, length);
    };
    tmr_ConnectDevice.setInterval(500);
    QObject::connect(&tmr_ConnectDevice, &QTimer::timeout, this,
                     [this] { tmr_ConnectDeviceTimer(); });
    tmr_DeviceStatus.setInterval(3000);
    QObject::connect(&tmr_DeviceStatus, &QTimer::timeout, this,
                     [this] { tmr_DeviceStatusTimer(); });
    tmr_DeviceStatus.start();
}

TMainCore::~TMainCore() {
    tmr_ConnectDevice.stop();
    tmr_DeviceStatus.stop();
    Comm1.StopComm();
}

void TMainCore::StartBringUp() {
    WeightList.clear();
    tmr_ConnectDevice.start();
}

void TMainCore::Speak(const QString& text) {
    m_seams.speak(text);
}
