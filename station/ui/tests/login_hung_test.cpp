// The login window while the service accepts the connection and never answers: the window
// keeps moving and drawing, the tip follows the exchange's time-out, and closing it meanwhile
// ends the exchange and the station.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "station/core/cloud.h"
#include "station/core/station_controller.h"
#include "station/tests/station_testutil.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uLogin.h"
#include "station/ui/widgets.h"

namespace {

class StationLoginHung : public ::testing::Test {
protected:
    uitest::StationFixture station;  // first: it makes the application object
    stationtest::CloudPeer peer;     // points the station at itself while alive

    void SetUp() override {
        ASSERT_TRUE(peer.Running());
        ASSERT_TRUE(peer.Control("/sim/fault", "silent"));
    }
    void TearDown() override { SetCloudTimeouts({}); }

    void Press(TfLogin& w) {
        w.scGPComboEdit1->setEditText(QStringLiteral("demo"));
        w.scGPPasswordEdit1->setText(QStringLiteral("demo123"));
        QTest::mouseClick(w.scGPButton1, Qt::LeftButton);
    }
    QString Tip(const TfLogin& w) {
        return w.lbl_tip->isVisibleTo(&w) ? w.lbl_tip->text() : QString();
    }
    bool Busy() { return station.Controller().LoginBusy(); }
};

TEST_F(StationLoginHung, TheWindowStaysLiveAndTheTipFollowsTheTimeOut) {
    SetCloudTimeouts({2000, 1500});
    TfLogin w(station.Controller());
    w.show();
    Press(w);
    // The click returned with the exchange running: the window says so and takes no second
    // login meanwhile.
    ASSERT_TRUE(Busy());
    EXPECT_FALSE(w.scGPButton1->isEnabled());
    EXPECT_EQ(Tip(w), TfLogin::BusyText());

    uitest::PaintCounter paints(&w);
    w.move(w.pos() + QPoint(50, 40));
    const QPoint moved = w.pos();
    w.update();
    ASSERT_TRUE(testkit::qt::WaitUntil([&] { return paints.Count() > 0; }));
    EXPECT_TRUE(Busy()) << "the window drew only after the exchange ended";
    EXPECT_EQ(w.pos(), moved);

    ASSERT_TRUE(testkit::qt::WaitUntil([&] { return !Busy(); }));
    EXPECT_EQ(Tip(w), QStringLiteral("通信异常,请反馈给客服-3！"));
    EXPECT_TRUE(w.scGPButton1->isEnabled());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(station.Session().LoginOK);
    EXPECT_EQ(station.Controller().Stage(), TStationController::TStage::Login);
}

TEST_F(StationLoginHung, ClosingTheWindowMeanwhileEndsTheExchangeAndTheStation) {
    struct TCase {
        const char* name;
        bool escape;  // else the close button
    };
    for (const TCase& c : {TCase{"close button", false}, TCase{"Esc", true}}) {
        SCOPED_TRACE(c.name);
        uitest::StationFixture fresh;
        TStationWindows windows(fresh.Controller());
        TfLogin* w = windows.Login();
        ASSERT_NE(w, nullptr);
        Press(*w);
        ASSERT_TRUE(fresh.Controller().LoginBusy());
        testkit::qt::RunFor(std::chrono::milliseconds(100));  // the request reached the service
        if (c.escape)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            QTest::mouseClick(w->CloseButton, Qt::LeftButton);
        EXPECT_EQ(fresh.Controller().Stage(), TStationController::TStage::Stopped);
        EXPECT_FALSE(fresh.Controller().LoginBusy());
        EXPECT_TRUE(testkit::qt::WaitUntil([&] { return windows.Login() == nullptr; }));
        EXPECT_FALSE(fresh.Session().LoginOK);
    }
}

TEST_F(StationLoginHung, AWindowDeletedMeanwhileDropsTheOutcome) {
    SetCloudTimeouts({2000, 800});
    auto* w = new TfLogin(station.Controller());
    w->show();
    Press(*w);
    ASSERT_TRUE(Busy());
    delete w;
    EXPECT_FALSE(Busy());
    // The exchange's end finds no window and changes nothing.
    testkit::qt::RunFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(station.Controller().Stage(), TStationController::TStage::Login);
    EXPECT_FALSE(station.Session().LoginOK);
}

}  // namespace
