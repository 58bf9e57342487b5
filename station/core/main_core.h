#pragma once
// TMainCore: the main window's working part without the window — the serial port and the
// weigh cycle, the cameras, the voice, the device bring-up and status monitor. The main
// window owns one, forwards its show handler to StartBringUp and draws what the core reports
// (live weight, the four status glyphs); the core attaches Comm1's deliveries and runs both
// timers itself.
//
// Threads: main thread only. Time, the cloud, the cameras, speech and the log come in through
// TMainSeams so that tests can feed them.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "station/HCSDK.h"
#include "station/core/comm.h"
#include "station/core/speech.h"

struct TMainSeams {
    std::function<std::uint64_t()> tick;  // monotonic ms (default platform::TickCount)
    std::function<QDateTime()> now;       // local time for picture names
    std::function<void()> pumpMessages;   // default QCoreApplication::processEvents
    std::function<bool(const QString& bulkId)> getBulkStatus;
    std::function<bool(const QString& username, const QString& picture1Path,
                       const QString& picture2Path, std::int32_t weight)>
        submitWeighOrder;
    std::function<void(const QString&)> speak;  // default: the Chinese voice of SpVoice1
    std::function<void(const QString&)> addLog;
    std::function<void(const QString&)> writeTrace;
    TCameraSdk* cameraSdk = nullptr;  // default NetcamSdk()
};

// Image of a status glyph: 0 = connected picture, 1 = not connected picture.
enum class TGlyphImage { Connected = 0, NotConnected = 1 };

struct TDeviceGlyphs {
    TGlyphImage cam1 = TGlyphImage::NotConnected;    // RzGlyphStatus_cam1
    TGlyphImage cam2 = TGlyphImage::NotConnected;    // RzGlyphStatus_cam2
    TGlyphImage yibiao = TGlyphImage::NotConnected;  // RzGlyphStatus_yibiao
    TGlyphImage bobao = TGlyphImage::NotConnected;   // RzGlyphStatus_bobao
};

class TMainCore : public QObject {
public:
    explicit TMainCore(TMainSeams seams = {});
    ~TMainCore() override;

    // ---- what the window attaches ---------------------------------------------------------
    std::function<void(const QString& caption)> OnWeightShown;  // RzLEDDisplay_weight
    std::function<void(const TDeviceGlyphs&)> OnGlyphsChanged;
    HWND Panel_cam1 = nullptr;  // preview windows, registered with netcam by the window
    HWND Panel_cam2 = nullptr;

    // The show handler's part for a bound weighbridge (after LoadFromCfg): empty WeightList,
    // tmr_ConnectDevice enabled; the bring-up follows 500 ms later.
    void StartBringUp();

    // ---- Part of the main window's state ---------------------------------------------------
    TComm Comm1;
    TSpVoice SpVoice1;
    TCameraDevice Camera1;
    TCameraDevice Camera2;
    QTimer tmr_ConnectDevice;  // 500 ms, off until StartBringUp
    QTimer tmr_DeviceStatus;   // 3000 ms, running from creation
    std::vector<std::int32_t> WeightList;
    bool WeightSubmitted = false;
    bool ZeroSubmitted = false;
    bool Processing = false;
    std::uint64_t LastDataTick = 0;
    std::uint64_t LastSpeakTick = 0;
    TDeviceGlyphs Glyphs;

    // ---- operations ----------------------------------------------------------------------
    void Comm1ReceiveData(TComm* Sender, const char* Buffer, std::uint16_t BufferLength);
    bool OpenMeterPort();
    bool OpenCamera(int number);
    bool ConnectDevices();
    void ShowDeviceStatus();
    void tmr_ConnectDeviceTimer();
    void tmr_DeviceStatusTimer();
    void Speak(const QString& text);

private:
    enum class Delivery { Continue, End };
    Delivery HandleFrame(const char* Buffer);
    void ZeroBranch();
    void LoadedBranch(std::int32_t w);
    void CaptureAndSubmit(std::int32_t w);
    bool SpeakThrottled(std::uint64_t intervalMs);

    TMainSeams m_seams;
};
