#include "station/core/session.h"

void TStationSession::AcceptLogin(const TUserInfo& account,
                                  std::shared_ptr<const TJsonDocument> reply,
                                  const TJsonValue* bulkList) {
    UserInfo = account;
    LoginReply = std::move(reply);
    BulkList = bulkList;
    LoginOK = true;
}

TStationSession& ProcessSession() {
    static TStationSession session;
    return session;
}
