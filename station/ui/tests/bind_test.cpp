// The binding window over weighbridge lists of the shapes a login reply can carry.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "station/core/json.h"
#include "station/ui/app.h"
#include "station/ui/startup.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uBind.h"
#include "station/ui/widgets.h"

namespace {

class StationBind : public ::testing::Test {
protected:
    uitest::StationFixture station;
    const TDiBangInfo& DiBangInfo = station.Session().DiBangInfo;
    testkit::qt::DialogAnswerer boxes;

    // The login's weighbridge list; the controller is at the binding afterwards.
    void SetList(const std::string& json) { ASSERT_TRUE(station.LogInWith(json)); }
    // Waits until n boxes were shown and none is open any more.
    bool Answered(int n) {
        return testkit::qt::WaitUntil(
            [&] { return boxes.Texts().size() >= n && boxes.Open() == nullptr; });
    }
    bool Bound() { return station.Controller().Stage() == TStationController::TStage::Running; }
    QStringList Items(const TfBind& w) {
        QStringList items;
        for (int i = 0; i < w.cbbDiBangList->count(); ++i) items << w.cbbDiBangList->itemText(i);
        return items;
    }
    void Pick(TfBind& w, int index) {
        w.cbbDiBangList->setCurrentIndex(index);
        emit w.cbbDiBangList->activated(index);
    }
    QStringList Details(const TfBind& w) {
        return {w.edtDiBangName->text(), w.edtDiBangSn->text(), w.edtCamModel->text(),
                w.edtYiBiaoModel->text()};
    }
};

const char* kTwo = R"([
  {"username":"u1","bulkName":"一号磅","meterType":"YH_A9","cameraType":"HK-1","bulkId":"1001"},
  {"username":"u2","bulkName":"二号磅","meterType":"KL_D2008","cameraType":"HK-2","bulkId":12345678901234567890}
])";

TEST_F(StationBind, ListDetailsAndBindingOfANumberId) {
    SetList(kTwo);
    TfBind w(station.Controller());
    w.show();
    EXPECT_EQ(Items(w), (QStringList{QStringLiteral("一号磅"), QStringLiteral("二号磅")}));
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);
    EXPECT_EQ(Details(w), (QStringList{"", "", "", ""}));

    Pick(w, 1);
    EXPECT_EQ(Details(w),
              (QStringList{QStringLiteral("二号磅"), "12345678901234567890", "HK-2", "KL_D2008"}));
    boxes.Queue(QMessageBox::Ok);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("确定要绑定【二号磅】吗？")});
    EXPECT_TRUE(Bound());
    EXPECT_EQ(DiBangInfo.username, "u2");
    EXPECT_EQ(DiBangInfo.bulkName, QStringLiteral("二号磅"));
    EXPECT_EQ(DiBangInfo.meterType, "KL_D2008");
    EXPECT_EQ(DiBangInfo.cameraType, "HK-2");
    EXPECT_EQ(DiBangInfo.bulkId, "12345678901234567890");
}

TEST_F(StationBind, NothingToBind) {
    struct TCase {
        const char* name;
        const char* list;  // null: BulkList not set
    };
    const TCase cases[] = {{"no list", nullptr}, {"empty list", "[]"}, {"nothing picked", kTwo}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::StationFixture fresh;  // at the login: no list yet
        if (c.list) {
            ASSERT_TRUE(fresh.LogInWith(c.list));
        }
        testkit::qt::DialogAnswerer answerer;
        TfBind w(fresh.Controller());
        w.show();
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        ASSERT_TRUE(testkit::qt::WaitUntil(
            [&] { return answerer.Texts().size() == 1 && answerer.Open() == nullptr; }));
        EXPECT_EQ(answerer.Texts(), QStringList{QStringLiteral("请选择一个地磅")});
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(fresh.Session().DiBangInfo.bulkName.isEmpty());
        EXPECT_EQ(Details(w), (QStringList{"", "", "", ""}));
    }
}

TEST_F(StationBind, CancelLeavesTheStationUnbound) {
    SetList(kTwo);
    TfBind w(station.Controller());
    w.show();
    Pick(w, 0);
    boxes.Queue(QMessageBox::Cancel);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(Answered(1));
    EXPECT_FALSE(Bound());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(DiBangInfo.bulkName.isEmpty());
    EXPECT_TRUE(DiBangInfo.username.isEmpty());
}

TEST_F(StationBind, DuplicateNamesBindTheEntryAtThePickedPosition) {
    SetList(R"([
      {"username":"a","bulkName":"同名","meterType":"YH_A9","cameraType":"c","bulkId":"1"},
      {"username":"b","bulkName":"同名","meterType":"KL_D2008","cameraType":"c","bulkId":"2"}])");
    TfBind w(station.Controller());
    w.show();
    EXPECT_EQ(Items(w), (QStringList{QStringLiteral("同名"), QStringLiteral("同名")}));
    Pick(w, 1);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(DiBangInfo.bulkId, "2");
    EXPECT_EQ(DiBangInfo.username, "b");
}

TEST_F(StationBind, AnEntryWithAnEmptyNameFillsTheDetailsAtCreation) {
    SetList(R"([{"username":"a","bulkName":"","meterType":"YH_A9","cameraType":"c","bulkId":"7"},
                {"username":"b","bulkName":"x","meterType":"m","cameraType":"c","bulkId":"8"}])");
    TfBind w(station.Controller());
    EXPECT_EQ(Details(w), (QStringList{"", "7", "c", "YH_A9"}));
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);
}

TEST_F(StationBind, MalformedEntriesShowTheDefaultErrorReportAndKeepTheWindowOpen) {
    // The third entry has no name: creation keeps the names before it.
    SetList(R"([{"username":"a","bulkName":"A","meterType":"m","cameraType":"c","bulkId":"1"},
                {"username":"b","bulkName":"B","meterType":"m","cameraType":"c","bulkId":true},
                {"username":"c","meterType":"m","cameraType":"c","bulkId":"3"}])");
    TfBind w(station.Controller());
    // The report opens from the event loop after creation.
    EXPECT_TRUE(boxes.Texts().isEmpty());
    ASSERT_TRUE(Answered(1));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains("bulkName")) << boxes.Texts()[0].toStdString();
    w.show();
    EXPECT_EQ(Items(w), (QStringList{"A", "B"}));
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);

    // Picking the entry whose id is not text reports the error after the name was shown.
    Pick(w, 1);
    EXPECT_EQ(w.edtDiBangName->text(), "B");
    EXPECT_TRUE(w.edtDiBangSn->text().isEmpty());
    ASSERT_TRUE(Answered(2));
    EXPECT_EQ(boxes.Texts().size(), 2);

    // Binding it copies the fields before the failing one and keeps the window open.
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(Answered(4));  // the confirmation, then the report
    EXPECT_EQ(DiBangInfo.username, "b");
    EXPECT_EQ(DiBangInfo.bulkName, "B");
    EXPECT_EQ(DiBangInfo.cameraType, "c");
    EXPECT_TRUE(DiBangInfo.bulkId.isEmpty());
    ASSERT_EQ(boxes.Texts().size(), 4);
    EXPECT_EQ(boxes.Texts()[2], QStringLiteral("确定要绑定【B】吗？"));
    EXPECT_TRUE(boxes.Texts()[3].contains("bulkId")) << boxes.Texts()[3].toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(Bound());
}

TEST_F(StationBind, ExitButtonEndsTheProcess) {
    SetList(kTwo);
    TfBind w(station.Controller());
    w.show();
    QTest::mouseClick(w.scGPGlyphButton2, Qt::LeftButton);
    EXPECT_EQ(uitest::EndProcessCalls(), 1);
}

}  // namespace

namespace {

TEST_F(StationBind, EscAndWindowCloseKeepItOpenOnlyTheStationsStopClosesIt) {
    SetList(kTwo);
    TStationWindows windows(station.Controller());
    TfBind* w = windows.Bind();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    w->close();  // what a window manager's close does
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(DiBangInfo.bulkName.isEmpty());
    EXPECT_EQ(uitest::EndProcessCalls(), 0);
    station.Controller().Stop();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(testkit::qt::WaitUntil([&] { return windows.Bind() == nullptr; }));
}

// The confirmation opens without a nested loop: the binding window keeps drawing and moving
// while it is open, and closing the window with it open binds nothing and crashes nothing.
TEST_F(StationBind, TheOpenConfirmationLeavesTheWindowLiveAndClosable) {
    SetList(kTwo);
    auto* w = new TfBind(station.Controller());
    w->show();
    Pick(*w, 1);
    boxes.Hold(true);
    QTest::mouseClick(w->Button1, Qt::LeftButton);
    // The click handler returned with the box open.
    ASSERT_NE(boxes.Open(), nullptr);
    EXPECT_EQ(boxes.Open()->windowModality(), Qt::WindowModal);

    uitest::PaintCounter paints(w);
    w->move(w->x() + 40, w->y() + 30);
    const QPoint moved = w->pos();
    w->update();
    EXPECT_TRUE(testkit::qt::WaitUntil([&] { return paints.Count() > 0; }));
    EXPECT_EQ(w->pos(), moved);
    EXPECT_NE(boxes.Open(), nullptr);

    delete w;  // what the station's stop does to it
    EXPECT_EQ(boxes.Open(), nullptr);
    testkit::qt::RunFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Bound());
    EXPECT_TRUE(DiBangInfo.bulkName.isEmpty());
}

}  // namespace
