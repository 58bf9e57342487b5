#pragma once
// Station state shared by every station module. Main thread only: nothing here is locked.
// Lives from start-up to process end and is never reset during a run.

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

// Directory of the executable, ending in "/".
extern QString AppPath;
extern TUserInfo UserInfo;
// The account's weighbridges: the array "data.handwareInfo" of the accepted login reply, or
// null before a login. Points into LoginReply, which keeps it alive until the process ends.
extern const TJsonValue* BulkList;
extern std::shared_ptr<const TJsonDocument> LoginReply;
extern TDiBangInfo DiBangInfo;
extern TConfig Config;
extern bool LoginOK;
extern bool Cam1Connected;
extern bool Cam2Connected;
extern bool MeterConnected;
