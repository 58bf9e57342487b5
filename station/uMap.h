#pragma once
// The station's state under the design's names. Each name refers to a member of the
// process's session (station/core/session.h), which owns it; main thread only.

#include "station/core/session.h"

extern QString& AppPath;
extern TUserInfo& UserInfo;
extern const TJsonValue*& BulkList;
extern std::shared_ptr<const TJsonDocument>& LoginReply;
extern TDiBangInfo& DiBangInfo;
extern TConfig& Config;
extern bool& LoginOK;
extern bool& Cam1Connected;
extern bool& Cam2Connected;
extern bool& MeterConnected;
