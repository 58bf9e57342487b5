// The whole station in this process against `vemora-sim site`: log in, bind, open the main
// window, and weigh one truck through the simulated indicator, cameras and cloud — also while
// the settings window or a message box is open over the main window.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "station/ui/app.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uBind.h"
#include "station/ui/uLogin.h"
#include "station/ui/uMain.h"
#include "station/ui/uSet.h"
#include "station/ui/widgets.h"
#include "testkit/testkit.h"

namespace {

const char* kSite = R"({"accounts":[{"username":"demo","password":"demo123",
  "companyName":"青山物流","isMember":1,"endtime":"2027-12-31 23:59:59","handwareInfo":[
  {"username":"demo","bulkName":"一号磅","meterType":"YH_A9","cameraType":"IPC","bulkId":"1001"},
  {"username":"demo","bulkName":"二号磅","meterType":"KL_D2008","cameraType":"IPC","bulkId":"1002"}
  ]}]})";

// Trucks of 15600 kg come and go for ever, each standing long enough for the stability window
// of 100 readings at 30 ms, so the station weighs one whenever its port opens.
const char* kTrucks = "zero 1500\nramp 0 15600 300\nsteady 15600 6000\nramp 15600 0 300\nrepeat\n";

// The first stored order with a load, or an empty name.
std::string FirstLoadedOrder(const std::string& dir) {
    for (const QString& name :
         QDir(QString::fromStdString(dir)).entryList({"order-*.json"}, QDir::Files, QDir::Name)) {
        const std::string path = dir + "/" + name.toStdString();
        const auto order = nlohmann::json::parse(uitest::ReadText(path), nullptr, false);
        if (order.is_object() && order.value("weight", 0) != 0) return path;
    }
    return {};
}

bool IsJpeg(const std::string& b) {
    return b.size() > 100 && b.compare(0, 2, "\xff\xd8") == 0 &&
           b.compare(b.size() - 2, 2, "\xff\xd9") == 0;
}

// What is open over the main window while the truck is weighed.
enum class TOver { Nothing, Settings, MessageBox };

void OpenOver(TOver over, TfMain& main) {
    if (over == TOver::Nothing) return;
    QTest::mouseClick(main.btnSet, Qt::LeftButton);
    // The save button's confirmation, held open by the answerer.
    if (over == TOver::MessageBox)
        QTest::mouseClick(main.SettingsWindow()->btnSave, Qt::LeftButton);
}

class StationWhole : public ::testing::TestWithParam<TOver> {};

TEST_P(StationWhole, LogsInBindsAndWeighsOneTruck) {
    const TOver over = GetParam();
    QStringList spoken;
    TMainSeams seams;
    seams.speak = [&spoken](const QString& text) { spoken << text; };
    uitest::StationFixture station(std::move(seams));
    TStationController& controller = station.Controller();
    const TStationSession& session = station.Session();
    const std::string siteDir = station.File("site");
    const std::string link = station.File("com1");
    const auto site = uitest::StartOneTruckSite(station, kSite, kTrucks, "1002", 30);
    ASSERT_TRUE(site->Ready());
    // The weighbridge's settings beside the station.
    uitest::WriteWeighbridge(station, "二号磅", *site, link, "重量稳定个数=5\n");

    // The operator: types the account, picks the second weighbridge, confirms, then watches.
    testkit::qt::DialogAnswerer boxes;
    uitest::TOperator op(QStringLiteral("demo"), QStringLiteral("demo123"), 1);
    enum class TStep { Login, Open, Weigh, Done } step = TStep::Login;
    QString weightShown, logPane;
    QDeadlineTimer deadline(90000);
    const std::string orders = siteDir + "/orders";
    QTimer operatorTimer;
    operatorTimer.setInterval(20);
    bool overOpen = false;  // still open when the order came back
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        auto* main = dynamic_cast<TfMain*>(uitest::FindWindow(QStringLiteral("fMain")));
        if (deadline.hasExpired()) {
            if (main) logPane = main->RzMemo1->toPlainText();
            operatorTimer.stop();
            controller.Stop();
            return;
        }
        if (step == TStep::Login && op.Step()) {
            step = TStep::Open;
        } else if (step == TStep::Open && main) {
            step = TStep::Weigh;
            boxes.Hold(true);
            OpenOver(over, *main);
        } else if (step == TStep::Weigh && main && !FirstLoadedOrder(orders).empty() &&
                   !main->Core().Busy()) {  // the order's outcome is back from the worker
            step = TStep::Done;
            weightShown = main->RzLEDDisplay_weight->Caption();
            logPane = main->RzMemo1->toPlainText();
            overOpen = over == TOver::Nothing ||
                       (main->SettingsWindow() && main->SettingsWindow()->isVisible() &&
                        (over == TOver::Settings || boxes.Open() != nullptr));
            operatorTimer.stop();
            controller.Stop();
        }
    });
    operatorTimer.start();
    EXPECT_EQ(RunStation(uitest::App(), controller), 0);

    ASSERT_EQ(step, TStep::Done) << "log pane:\n" << logPane.toStdString();
    EXPECT_TRUE(overOpen);
    EXPECT_TRUE(session.LoginOK);
    EXPECT_EQ(session.UserInfo.companyName, QStringLiteral("青山物流"));
    EXPECT_EQ(boxes.Texts().value(0), QStringLiteral("确定要绑定【二号磅】吗？"));
    EXPECT_EQ(session.DiBangInfo.bulkId, "1002");
    EXPECT_EQ(session.Config.weight_same_count, 100);  // raised in memory by the weigh cycle

    // The truck's order with both pictures (a zero order of the empty bridge may come first,
    // depending on where the trucks were when the port opened).
    const std::string path = FirstLoadedOrder(orders);
    const std::string base = path.substr(0, path.size() - 5);
    const auto order = nlohmann::json::parse(uitest::ReadText(path));
    EXPECT_EQ(order["weight"], 15600);
    EXPECT_EQ(order["wagonID"], "1002");
    EXPECT_EQ(order["username"], "demo");
    EXPECT_TRUE(IsJpeg(uitest::ReadText(base + "_1.jpg")));
    EXPECT_TRUE(IsJpeg(uitest::ReadText(base + "_2.jpg")));

    EXPECT_TRUE(spoken.contains(QStringLiteral("地磅服务启动成功")))
        << spoken.join('|').toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("重量15600千克"))) << spoken.join('|').toStdString();
    EXPECT_EQ(weightShown, "15600");
    EXPECT_TRUE(logPane.contains(QStringLiteral("地磅服务启动成功")));
    EXPECT_TRUE(logPane.contains(QStringLiteral("==前拍照成功==")));
    EXPECT_TRUE(logPane.contains(QStringLiteral("==后拍照成功==")));
    EXPECT_TRUE(logPane.contains(QStringLiteral("提交重量成功:15600Kg")));
    // The pictures of an accepted order are gone.
    EXPECT_TRUE(QDir(session.AppPath + "pic").entryList({"*.jpg"}, QDir::Files).isEmpty());
}

std::string OverName(const ::testing::TestParamInfo<TOver>& param) {
    switch (param.param) {
        case TOver::Settings:
            return "SettingsWindow";
        case TOver::MessageBox:
            return "MessageBox";
        case TOver::Nothing:
            break;
    }
    return "Nothing";
}

INSTANTIATE_TEST_SUITE_P(Over, StationWhole,
                         ::testing::Values(TOver::Nothing, TOver::Settings, TOver::MessageBox),
                         OverName);

}  // namespace
