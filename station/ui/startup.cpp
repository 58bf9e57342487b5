#include "station/ui/startup.h"

#include <QFileInfo>

#include "platform/spawn.h"
#include "station/core/cloud.h"
#include "station/uMap.h"
#include "station/ui/app.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/uMain.h"

int RunStation(TStationApplication& app, const QString& appPath, TMainSeams mainSeams) {
    AppPath = appPath;
    AnnounceServiceAddress();

    // The updater is started when present; its outcome is not examined.
    const QString updater = AppPath + QStringLiteral("Update");
    if (QFileInfo(updater).isFile()) platform::SpawnDetached(updater.toStdString(), {});

    fLogin = new TfLogin();
    ShowModal(*fLogin);
    if (!LoginOK || Terminated()) return 0;

    fBind = new TfBind();
    ShowModal(*fBind);
    if (Terminated()) return 0;

    fMain = new TfMain(nullptr, std::move(mainSeams));
    fMain->show();
    const int status = Terminated() ? 0 : app.exec();
    // The loop ends after a settings save: stop the devices' threads before the process ends.
    delete fMain;
    fMain = nullptr;
    return status;
}
