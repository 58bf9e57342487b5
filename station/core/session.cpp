/*
 * Fills the session from server JSON: TakeAccount keeps the login reply alive and points BulkList
 * into its "data.handwareInfo" array, then copies the account fields; Bind copies one weighbridge
 * entry's fields into DiBangInfo.
 */
#include "station/core/session.h"

void TStationSession::TakeAccount(std::shared_ptr<const TJsonDocument> reply) {
    // BulkList is set before LoginReply takes over the new reply, so a read that raises here
    // leaves both the old pointer and its owning reply in place.
    BulkList = &GetJsonArray(*reply, QStringLiteral("data.handwareInfo"));
    LoginReply = reply;
    UserInfo.companyName = GetJsonStr(*reply, QStringLiteral("data.companyName"));
    UserInfo.isMember =
        static_cast<std::uint8_t>(GetJsonInt(*reply, QStringLiteral("data.isMember")) & 0xFF);
    UserInfo.UserName = GetJsonStr(*reply, QStringLiteral("data.username"));
    UserInfo.endTime = GetJsonStr(*reply, QStringLiteral("data.endtime"));
}

void TStationSession::Bind(const TJsonValue& entry) {
    DiBangInfo.username = GetJsonStr(entry, QStringLiteral("username"));
    DiBangInfo.bulkName = GetJsonStr(entry, QStringLiteral("bulkName"));
    DiBangInfo.meterType = GetJsonStr(entry, QStringLiteral("meterType"));
    DiBangInfo.cameraType = GetJsonStr(entry, QStringLiteral("cameraType"));
    DiBangInfo.bulkId = GetJsonStr(entry, QStringLiteral("bulkId"));
}
