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
#include "testkit/channel_reader.h"

namespace {

// Each test starts from a fresh station fixture; the answerer records the message boxes the window
// opens and answers them as told.
class StationBind : public ::testing::Test {
protected:
    uitest::StationFixture station;
    // A reference into the fixture's session, so it reflects whatever the binding wrote there.
    const TDiBangInfo& DiBangInfo = station.Session().DiBangInfo;
    testkit::qt::DialogAnswerer boxes;

    // The login's weighbridge list; the controller is at the binding afterwards.
    void SetList(const std::string& json) { ASSERT_TRUE(station.LogInWith(json)); }
    // Waits until n boxes were shown and none is open any more.
    bool Answered(int n) {
        // Waiting on the count alone could return while the last box still awaits its answer.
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
        // setCurrentIndex does not emit activated, which Qt sends only for user picks, so the test
        // emits it to run the window's pick handling.
        w.cbbDiBangList->setCurrentIndex(index);
        emit w.cbbDiBangList->activated(index);
    }
    QStringList Details(const TfBind& w) {
        return {w.edtDiBangName->text(), w.edtDiBangSn->text(), w.edtCamModel->text(),
                w.edtYiBiaoModel->text()};
    }
};

// The second bulkId is a JSON number above the signed 64-bit maximum of 9223372036854775807; the
// test expects its exact twenty digits back as text.
const char* kTwo = R"([
  {"username":"u1","bulkName":"一号磅","meterType":"YH_A9","cameraType":"HK-1","bulkId":"1001"},
  {"username":"u2","bulkName":"二号磅","meterType":"KL_D2008","cameraType":"HK-2","bulkId":12345678901234567890}
])";

TEST_F(StationBind, ListDetailsAndBindingOfANumberId) {
    SetList(kTwo);
    TfBind w(station.Controller());
    w.show();
    EXPECT_EQ(Items(w), (QStringList{QStringLiteral("一号磅"), QStringLiteral("二号磅")}));
    // Nothing is preselected, so the detail boxes start empty.
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);
    EXPECT_EQ(Details(w), (QStringList{"", "", "", ""}));

    Pick(w, 1);
    EXPECT_EQ(Details(w),
              (QStringList{QStringLiteral("二号磅"), "12345678901234567890", "HK-2", "KL_D2008"}));
    // The answer is queued before the click, so the confirmation is answered as soon as it opens.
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
    // The third case has a list but no pick. Each case gets its own fixture and answerer, so no
    // state carries over between cases.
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
        // The refusal keeps the window open and leaves both the session's binding and the detail
        // boxes empty.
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
    // Cancelling the confirmation keeps the controller at the binding stage.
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
    // Both items show the same name, so only the index tells them apart; the binding must take the
    // second entry's id and user.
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
    // Although no item is current, the details already show the first entry: an empty name, id 7,
    // camera c, meter YH_A9.
    EXPECT_EQ(Details(w), (QStringList{"", "7", "c", "YH_A9"}));
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);
}

// Entries the binding cannot copy (a field missing, null or not text, not an object) are left
// out and said, in the window and in the trace; the others can still be picked and bound. One
// such entry once left the list empty behind an English error report.
TEST_F(StationBind, EntriesThatCannotBeBoundAreLeftOutAndSaid) {
    testkit::ChannelReader traces;
    ASSERT_TRUE(traces.Opened());
    SetList(R"([{"username":"a","bulkName":null,"meterType":"m","cameraType":"c","bulkId":"1"},
                {"username":"b","bulkName":"B","meterType":"m","cameraType":"c","bulkId":"2"},
                {"username":"c","meterType":"m","cameraType":"c","bulkId":"3"},
                {"username":"d","bulkName":"D","meterType":"m","cameraType":"c","bulkId":true},
                7,
                {"username":"e","bulkName":"<b>E</b>","meterType":"m","cameraType":"c","bulkId":"6"}])");
    // Held boxes stay open until Release, so their text and format can be checked while they are
    // open.
    boxes.Hold(true);
    TfBind w(station.Controller());
    w.show();
    EXPECT_EQ(Items(w), (QStringList{"B", "<b>E</b>"}));
    EXPECT_EQ(w.cbbDiBangList->currentIndex(), -1);
    // Positions count from 1 over the whole list: entries 1, 3, 4 and 5 are refused, while 2 and 6
    // are listed.
    const QStringList why{
        QStringLiteral("第1个: bulkName 不是文本"), QStringLiteral("第3个: 缺少 bulkName"),
        QStringLiteral("第4个: bulkId 不是文本"), QStringLiteral("第5个: 不是对象")};
    ASSERT_TRUE(testkit::qt::WaitUntil([&] { return boxes.Open() != nullptr; }));
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("4 个地磅信息不完整, 未列出:\n") + why.join('\n')});
    boxes.Release(QMessageBox::Ok);
    const std::string traced =
        (QStringLiteral("[MZ] 地磅列表: 4 个地磅信息不完整, 未列出 (") + why.join("; ") + ")")
            .toStdString();
    EXPECT_TRUE(testkit::WaitFor([&] {
        // Keeps reading trace lines until one matches the whole expected text, skipping any others
        // written meanwhile.
        for (const auto& l : traces.WaitFor(1, 100))
            if (l.text == traced) return true;
        return false;
    }));

    // The second listed entry is the sixth of the list; its name is shown as it stands.
    Pick(w, 1);
    EXPECT_EQ(Details(w), (QStringList{"<b>E</b>", "6", "c", "m"}));
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    ASSERT_TRUE(testkit::qt::WaitUntil([&] { return boxes.Open() != nullptr; }));
    // Plain text keeps the markup in the name from being rendered as HTML.
    EXPECT_EQ(boxes.Open()->textFormat(), Qt::PlainText);
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("确定要绑定【<b>E</b>】吗？"));
    boxes.Release(QMessageBox::Ok);
    ASSERT_TRUE(testkit::qt::WaitUntil([&] { return Bound(); }));
    EXPECT_EQ(DiBangInfo.username, "e");
    EXPECT_EQ(DiBangInfo.bulkId, "6");
}

TEST_F(StationBind, ExitButtonEndsTheProcess) {
    SetList(kTwo);
    TfBind w(station.Controller());
    w.show();
    QTest::mouseClick(w.scGPGlyphButton2, Qt::LeftButton);
    // The close glyph is expected to take the end-process path exactly once.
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
    // Only the controller's stop hides the window at once. The pointer goes null later, when the
    // deferred delete runs in the event loop.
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
    // Window-modal, not application-modal: the box blocks input to its own window only, and the
    // click handler has already returned.
    EXPECT_EQ(boxes.Open()->windowModality(), Qt::WindowModal);

    // Counts the window's paint events, showing it still redraws while the box is open.
    uitest::PaintCounter paints(w);
    w->move(w->x() + 40, w->y() + 30);
    const QPoint moved = w->pos();
    w->update();
    EXPECT_TRUE(testkit::qt::WaitUntil([&] { return paints.Count() > 0; }));
    EXPECT_EQ(w->pos(), moved);
    EXPECT_NE(boxes.Open(), nullptr);

    delete w;  // what the station's stop does to it
    // Deleting the window also removes the open box.
    EXPECT_EQ(boxes.Open(), nullptr);
    // Gives any queued events time to run, so a late bind would show up in the checks below.
    testkit::qt::RunFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(Bound());
    EXPECT_TRUE(DiBangInfo.bulkName.isEmpty());
}

}  // namespace
