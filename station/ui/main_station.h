#pragma once
// The devices and the weigh cycle behind the main window: the serial port, the speech, both
// cameras with their previews, the two timers' handlers. Main thread only.

class TfMain;

class TMainStation {
public:
    explicit TMainStation(TfMain& window);
    ~TMainStation();
    TMainStation(const TMainStation&) = delete;
    TMainStation& operator=(const TMainStation&) = delete;

    // Creates the empty WeightList and arms the one-shot device bring-up.
    void Start();

private:
    void tmr_ConnectDeviceTimer();
    void tmr_DeviceStatusTimer();
    TfMain& m_window;
};
