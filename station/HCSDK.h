#pragma once
// HCSDK: the station's cameras. One TCameraDevice per network camera, driven through the
// camera library. A record holds at most one login and one preview: logging in again first
// stops the preview and logs the old login out, so a camera that comes back any number of
// times holds what one login holds. A record is used by one thread at a time (the exchange
// worker once the station runs).

#include <QString>
#include <atomic>
#include <cstdint>

#include "netcam/netcam.h"

// The camera library as the records call it. The station uses NetcamSdk(); tests hand a
// record another implementation.
class TCameraSdk {
public:
    virtual ~TCameraSdk() = default;
    virtual int Init() = 0;
    virtual std::int32_t Login(const char* address, std::uint16_t port, const char* user,
                               const char* password, NETCAM_DEVICEINFO* deviceInfo) = 0;
    virtual std::int32_t RealPlay(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                                  NETCAM_REALDATA_CALLBACK callback, void* user, int blocking) = 0;
    virtual int CaptureJPEGPicture(std::int32_t userId, std::int32_t channel,
                                   const NETCAM_JPEGPARA* para, const char* fileName) = 0;
    virtual std::uint32_t GetLastError() = 0;
    // A library without previews that can be stopped or watched keeps these defaults.
    virtual int StopRealPlay(std::int32_t /*playHandle*/) { return 0; }
    virtual int Logout(std::int32_t /*userId*/) { return 0; }
    virtual std::int32_t PreviewFailures(std::int32_t /*playHandle*/) { return 0; }
    // Ends the logins, captures and preview starts in progress, and fails those asked for later
    // until the next Init, without waiting for the camera (the station stops). Any thread. A
    // library whose calls never wait keeps the default.
    virtual void AbortRequests() {}
};

// The netcam library (netcam/netcam.h).
TCameraSdk& NetcamSdk();

struct TCameraDevice {
    std::int32_t UserID = 0;         // login handle; negative after a failed login
    bool LoggedIn = false;           // UserID holds a login of this record's, not logged out
    NETCAM_DEVICEINFO DeviceInfo{};  // filled at login; not read by the station
    std::int32_t PlayHandle = 0;     // −1 from the start of a login until a preview starts
    bool Playing = false;            // a preview started by this record runs under PlayHandle
    NETCAM_CLIENTINFO ClientInfo{};
    void* UserData = nullptr;     // handed to the preview call; always null
    std::uint32_t LastError = 0;  // the library's error code after the last operation
    TCameraSdk* Sdk = &NetcamSdk();
    // The owner's stop flag (may be null): once it is true no login reaches the library. The
    // owner sets it before Sdk->AbortRequests(), which the Init of a login would lift again.
    const std::atomic<bool>* Stopping = nullptr;

    // Init, then login; the outcome is in UserID and LastError (NETCAM_E_TIMEOUT, with no
    // login asked for, once *Stopping is true). Texts go to the library as UTF-8. A preview still
    // running from an earlier login is stopped and that login logged out first, so that a camera
    // logged in again holds one connection and one preview, not one more each time.
    void Login(const QString& address, const QString& user, const QString& password,
               std::uint16_t port);
    // Starts the live preview into window (blocking mode); outcome in PlayHandle, LastError.
    void RealPlay(HWND window);
    // One picture of channel 1 into fileName. True when the library reported a saved picture.
    // With a failed login no capture is attempted. LastError always holds the library's
    // latest code afterwards.
    bool CaptureJPEG(const QString& fileName, std::uint16_t pictureSize,
                     std::uint16_t pictureQuality);
};
