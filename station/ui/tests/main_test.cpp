// The main window's header, title, log pane, buttons and its start for a bound weighbridge.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "platform/profile.h"
#include "station/core/feedback.h"
#include "station/core/station_controller.h"
#include "station/ui/app.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uMain.h"
#include "station/ui/uSet.h"
#include "station/ui/widgets.h"

namespace {

// No sound server for the station's voice: set before the voice's thread starts and put back
// after it ended (the environment is not safe to change while other threads read it).
struct NoSoundServer {
    NoSoundServer() { ::setenv("PULSE_SERVER", "unix:/nonexistent/vemora-test-pulse", 1); }
    ~NoSoundServer() { ::unsetenv("PULSE_SERVER"); }
};

class StationMainWindow : public ::testing::Test {
protected:
    NoSoundServer quiet;  // first: outlives the station
    uitest::StationFixture station;
    TStationSession& session = station.Session();
    TConfig& Config = session.Config;
    TDiBangInfo& DiBangInfo = session.DiBangInfo;

    void SetUp() override { ASSERT_TRUE(station.Run()); }
};

TEST_F(StationMainWindow, HeaderLabelsFollowTheAccount) {
    struct TCase {
        const char* name;
        QString company;
        std::uint8_t member;
        QString endTime;
        QString user, level, expiry;
    };
    const TCase cases[] = {
        {"empty company", "", 0, "", QStringLiteral("用户 : 未设置"),
         QStringLiteral("级别 : 普通用户"), QStringLiteral("有效日期 ：未开通")},
        {"member with date and time", QStringLiteral("青山物流"), 1, "2027-12-31 23:59:59",
         QStringLiteral("用户 : 青山物流"), QStringLiteral("级别 : 付费用户"),
         QStringLiteral("到期时间 ：2027-12-31")},
        {"other member value", "c", 2, "2027", QStringLiteral("用户 : c"),
         QStringLiteral("级别 : 普通用户"), QStringLiteral("到期时间 ：2027")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.UserInfo.companyName = c.company;
        session.UserInfo.isMember = c.member;
        session.UserInfo.endTime = c.endTime;
        TfMain w(station.Controller());
        EXPECT_EQ(w.RzLabel3->text(), c.user);
        EXPECT_EQ(w.RzLabel4->text(), c.level);
        EXPECT_EQ(w.RzLabel6->text(), c.expiry);
        EXPECT_EQ(w.scLabel2->text(), QStringLiteral("软件版本：") + GetFileVersionText());
    }
    EXPECT_TRUE(GetFileVersionText().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")));
}

TEST_F(StationMainWindow, WithoutABoundWeighbridgeNothingStarts) {
    TfMain w(station.Controller());
    w.show();
    EXPECT_EQ(w.size(), QSize(1040, 478));
    EXPECT_EQ(w.RzLabel1->text(), QStringLiteral("Vemora检测系统"));
    EXPECT_TRUE(w.windowTitle().isEmpty());
    EXPECT_FALSE(w.tmr_ConnectDevice->isActive());
    EXPECT_TRUE(w.tmr_DeviceStatus->isActive());
    EXPECT_EQ(w.tmr_DeviceStatus->interval(), 3000);
    EXPECT_TRUE(Config.cam1Ip.isEmpty());  // no settings were loaded
    // Said, or the station would look as if it ran.
    EXPECT_TRUE(
        w.RzMemo1->toPlainText().endsWith(QStringLiteral("未绑定地磅(名称为空),设备不启动")))
        << w.RzMemo1->toPlainText().toStdString();
    EXPECT_EQ(w.Panel_cam1->text(), QStringLiteral("无信号！"));
    EXPECT_EQ(w.RzLEDDisplay_weight->Caption(), "0");
    for (TStatusGlyph* g : {w.RzGlyphStatus_cam1, w.RzGlyphStatus_cam2, w.RzGlyphStatus_yibiao,
                            w.RzGlyphStatus_bobao}) {
        EXPECT_EQ(g->ImageIndex(), 1) << g->objectName().toStdString();
    }
    // The status monitor still ticks: the devices stay red, and so does the speech glyph
    // where no sound server plays (as here).
    testkit::qt::WaitUntil([] { return false; },
                           std::chrono::milliseconds(3500));  // one status tick
    for (TStatusGlyph* g : {w.RzGlyphStatus_cam1, w.RzGlyphStatus_cam2, w.RzGlyphStatus_yibiao,
                            w.RzGlyphStatus_bobao}) {
        EXPECT_EQ(g->ImageIndex(), 1) << g->objectName().toStdString();
    }
    EXPECT_FALSE(w.tmr_ConnectDevice->isActive());
}

TEST_F(StationMainWindow, ABoundWeighbridgeLoadsItsSettingsAndArmsTheBringUp) {
    DiBangInfo.bulkName = QStringLiteral("一号磅");
    ASSERT_TRUE(
        platform::WriteProfileString(station.File("一号磅.txt"), "参数", "摄像机1端口", "0x1F41"));
    TfMain w(station.Controller());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("一号磅"));
    w.show();
    EXPECT_EQ(w.RzLabel1->text(), QStringLiteral("Vemora检测系统 ( 一号磅 )"));
    EXPECT_EQ(Config.cam1port, 8001);
    EXPECT_EQ(Config.cam1Ip, "192.168.1.64");
    EXPECT_TRUE(w.tmr_ConnectDevice->isActive());
    EXPECT_EQ(w.tmr_ConnectDevice->interval(), 500);
    w.tmr_ConnectDevice->stop();  // the default addresses are not on this machine
}

TEST_F(StationMainWindow, LogPaneShowsAddLogLines) {
    TfMain w(station.Controller());
    AddLog(QStringLiteral("地磅服务启动成功"));
    AddLog(QStringLiteral("地磅服务启动成功"));
    AddLog(QStringLiteral("x"));
    const QStringList lines = w.RzMemo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d > 地磅服务启动成功$")));
    EXPECT_TRUE(lines[1].endsWith(" > x"));
}

TEST_F(StationMainWindow, LogPaneKeepsTheNewestLinesOnly) {
    // Months of weighing must not fill the memory with the pane's lines.
    TfMain w(station.Controller());
    const int extra = 10;
    for (int i = 0; i < TfMain::kLogPaneLines + extra; ++i) AddLog(QString::number(i));
    const QStringList lines = w.RzMemo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), TfMain::kLogPaneLines);
    EXPECT_TRUE(lines.front().endsWith(" > " + QString::number(extra)))
        << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith(" > " + QString::number(TfMain::kLogPaneLines + extra - 1)));
}

TEST_F(StationMainWindow, SettingsOpenedTwiceReplaceEachOtherAndSitBelowTheTop) {
    DiBangInfo.bulkName = QStringLiteral("b");
    TfMain w(station.Controller());
    w.show();
    w.tmr_ConnectDevice->stop();  // the default addresses are not on this machine
    w.move(40, 60);
    QTest::mouseClick(w.btnSet, Qt::LeftButton);
    QPointer<TfSet> first = w.SettingsWindow();
    ASSERT_TRUE(first);
    // Modal without a nested loop: the click handler has returned with the window open.
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    first->close();
    QTest::mouseClick(w.btnSet, Qt::LeftButton);
    EXPECT_FALSE(first);  // destroyed when the second one was created
    TfSet* second = w.SettingsWindow();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->y(), w.frameGeometry().top() + 100);
    EXPECT_EQ(second->x(), w.screen()->geometry().width() / 2 - 417 / 2);
    EXPECT_EQ(second->edtCam1IP->text(), Config.cam1Ip);
}

TEST_F(StationMainWindow, MinimiseAndClose) {
    TfMain w(station.Controller());
    w.show();
    QTest::mouseClick(w.scGPGlyphButton6, Qt::LeftButton);
    EXPECT_TRUE(w.isMinimized());
    QTest::mouseClick(w.scGPGlyphButton2, Qt::LeftButton);
    EXPECT_EQ(uitest::EndProcessCalls(), 1);
}

}  // namespace
