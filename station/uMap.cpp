/*
 * Binds each global name to the matching member of ProcessSession() during dynamic initialisation,
 * so reading or assigning the name reads or writes the session's field.
 */
#include "station/uMap.h"

QString& AppPath = ProcessSession().AppPath;
TUserInfo& UserInfo = ProcessSession().UserInfo;
const TJsonValue*& BulkList = ProcessSession().BulkList;
std::shared_ptr<const TJsonDocument>& LoginReply = ProcessSession().LoginReply;
TDiBangInfo& DiBangInfo = ProcessSession().DiBangInfo;
TConfig& Config = ProcessSession().Config;
bool& LoginOK = ProcessSession().LoginOK;
bool& Cam1Connected = ProcessSession().Cam1Connected;
bool& Cam2Connected = ProcessSession().Cam2Connected;
bool& MeterConnected = ProcessSession().MeterConnected;
