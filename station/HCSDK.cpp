/*
 * Connects the camera records to the camera library. A private adapter forwards each TCameraSdk
 * call one to one to the matching library function, and NetcamSdk hands out one shared instance of
 * it. TCameraDevice's methods reach the library only through their Sdk pointer. They keep login
 * and preview state in the record's fields and copy the library's last error into LastError after
 * each operation.
 */
#include "station/HCSDK.h"

namespace {

class Netcam final : public TCameraSdk {
public:
    int Init() override { return NET_DVR_Init(); }
    std::int32_t Login(const char* address, std::uint16_t port, const char* user,
                       const char* password, NETCAM_DEVICEINFO* deviceInfo) override {
        return NET_DVR_Login_V30(address, port, user, password, deviceInfo);
    }
    std::int32_t RealPlay(std::int32_t userId, const NETCAM_CLIENTINFO* client,
                          NETCAM_REALDATA_CALLBACK callback, void* user, int blocking) override {
        return NET_DVR_RealPlay_V30(userId, client, callback, user, blocking);
    }
    int CaptureJPEGPicture(std::int32_t userId, std::int32_t channel, const NETCAM_JPEGPARA* para,
                           const char* fileName) override {
        return NET_DVR_CaptureJPEGPicture(userId, channel, para, fileName);
    }
    std::uint32_t GetLastError() override { return NET_DVR_GetLastError(); }
    int StopRealPlay(std::int32_t playHandle) override { return NET_DVR_StopRealPlay(playHandle); }
    int Logout(std::int32_t userId) override { return NET_DVR_Logout(userId); }
    std::int32_t PreviewFailures(std::int32_t playHandle) override {
        return NETCAM_GetPreviewFailures(playHandle);
    }
    void AbortRequests() override { NETCAM_AbortRequests(); }
};

}  // namespace

TCameraSdk& NetcamSdk() {
    // A function-local static, made on first use and shared by every record that keeps the default
    // Sdk.
    static Netcam sdk;
    return sdk;
}

void TCameraDevice::Login(const QString& address, const QString& user, const QString& password,
                          std::uint16_t port) {
    Sdk->Init();
    // The old preview is stopped and the old login logged out before the new login, so a camera
    // logged in again holds one connection.
    if (Playing) Sdk->StopRealPlay(PlayHandle);
    Playing = false;
    PlayHandle = -1;
    if (UserID >= 0 && LoggedIn) Sdk->Logout(UserID);
    LoggedIn = false;
    UserID = -1;
    LastError = 0;
    // After the Init: a stop that aborted the library before it is seen here.
    if (Stopping != nullptr && Stopping->load()) {
        // The record is left with UserID -1 and LoggedIn false, so CaptureJPEG then attempts no
        // capture.
        LastError = NETCAM_E_TIMEOUT;
        return;
    }
    // The byte arrays keep the UTF-8 copies alive through the library call that reads their
    // pointers.
    const QByteArray a = address.toUtf8(), u = user.toUtf8(), p = password.toUtf8();
    UserID = Sdk->Login(a.constData(), port, u.constData(), p.constData(), &DeviceInfo);
    LastError = Sdk->GetLastError();
    LoggedIn = UserID >= 0;
}

void TCameraDevice::RealPlay(HWND window) {
    ClientInfo.channel = 1;
    ClientInfo.linkMode = 0;
    ClientInfo.playWindow = window;
    ClientInfo.multicastAddress = nullptr;
    if (Playing) Sdk->StopRealPlay(PlayHandle);
    // Uses channel 1, link mode 0, no data callback and blocking mode 1. A negative handle means
    // the preview failed, and Playing stays false.
    PlayHandle = Sdk->RealPlay(UserID, &ClientInfo, nullptr, UserData, 1);
    Playing = PlayHandle >= 0;
    LastError = Sdk->GetLastError();
}

bool TCameraDevice::CaptureJPEG(const QString& fileName, std::uint16_t pictureSize,
                                std::uint16_t pictureQuality) {
    bool saved = false;
    if (UserID >= 0) {
        NETCAM_JPEGPARA para{pictureSize, pictureQuality};
        const QByteArray name = fileName.toUtf8();
        // A nonzero return from the library counts as a saved picture.
        saved = Sdk->CaptureJPEGPicture(UserID, 1, &para, name.constData()) != 0;
        LastError = Sdk->GetLastError();
    }
    LastError = Sdk->GetLastError();
    return saved;
}
