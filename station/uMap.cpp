#include "station/uMap.h"

QString AppPath;
TUserInfo UserInfo;
const TJsonValue* BulkList = nullptr;
std::shared_ptr<const TJsonDocument> LoginReply;
TDiBangInfo DiBangInfo;
TConfig Config;
bool LoginOK = false;
bool Cam1Connected = false;
bool Cam2Connected = false;
bool MeterConnected = false;
