#pragma once
// TStationSession: the one owner of the station's state — the account, the weighbridge list,
// the binding, the configuration and the device flags. The weigh cycle's own state lives in
// TWeighCycle, which the main core owns beside it.
//
// The design's names (AppPath, UserInfo, BulkList, DiBangInfo, Config, LoginOK, the device
// flags) are members here. The station controller owns the station's session and hands it to
// what needs it; tests build their own.
//
// Threads: main thread only; nothing here is locked. Work on other threads receives copies.

#include <QString>
#include <cstdint>
#include <memory>

#include "station/core/json.h"

// The logged-in account, filled by the login from the login reply.
struct TUserInfo {
    QString companyName;        // "data.companyName"
    QString endTime;            // "data.endtime"; only its first 10 characters are shown
    std::uint8_t isMember = 0;  // 1 = paying account; low 8 bits of "data.isMember"
    QString UserName;           // "data.username"
};

// The bound weighbridge, filled by the binding window from one entry of BulkList.
struct TDiBangInfo {
    QString username;    // sent with every weigh order
    QString bulkName;    // window caption and settings file name; empty = nothing bound
    QString meterType;   // "YH_A9" or "KL_D2008", compared without regard to letter case
    QString cameraType;  // shown by the binding window only
    QString bulkId;      // weighbridge id at the cloud service
};

// The station configuration, loaded from the per-weighbridge settings file.
struct TConfig {
    QString cam1Ip;
    QString cam2IP;
    std::int32_t cam1port = 0;  // only the low 16 bits reach the camera library
    std::int32_t cam2port = 0;
    QString camLoginUserName;
    QString camLoginPwd;
    QString yiBiaoCom;                   // serial port name, e.g. "COM1" or "/dev/ttyUSB0"
    std::int32_t weight_same_count = 0;  // stability window; raised to 100 in memory when lower
};

struct TStationSession {
    // Directory of the executable, ending in "/".
    QString AppPath;
    TUserInfo UserInfo;
    // The account's weighbridges: the array "data.handwareInfo" of the accepted login reply,
    // or null before a login. Points into LoginReply, which keeps it alive.
    const TJsonValue* BulkList = nullptr;
    std::shared_ptr<const TJsonDocument> LoginReply;
    TDiBangInfo DiBangInfo;
    TConfig Config;
    bool LoginOK = false;
    bool Cam1Connected = false;
    bool Cam2Connected = false;
    bool MeterConnected = false;

    // The service accepted the login ("code" 0).
    void AcceptLogin() { LoginOK = true; }
    // Takes the account and the weighbridge list from the accepted reply, which is kept alive
    // for the list. Raises on a reply whose fields have the wrong shape (as the login's JSON
    // reader does), leaving the fields read so far.
    void TakeAccount(std::shared_ptr<const TJsonDocument> reply);
    // Binds the station to one weighbridge of BulkList, field by field; raises on a field of
    // the wrong shape, leaving the fields read so far.
    void Bind(const TJsonValue& entry);
    // Clears the device flags (before a bring-up).
    void ResetDevices() { Cam1Connected = Cam2Connected = MeterConnected = false; }
};
