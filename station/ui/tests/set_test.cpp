// The settings window: what it shows, what its save writes and starts, and its failures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/profile.h"
#include "station/core/station_controller.h"
#include "station/settings/settings_file.h"
#include "station/ui/app.h"
#include "station/ui/tests/ui_testutil.h"
#include "station/ui/uSet.h"
#include "station/ui/widgets.h"

namespace {

class StationSettingsWindow : public ::testing::Test {
protected:
    uitest::StationFixture station;
    TStationSession& session = station.Session();
    TConfig& Config = session.Config;
    testkit::qt::DialogAnswerer boxes;

    // A save confirmed with OK ends the station, so the tests use this in both directions: true
    // after a completed save, false after a cancel, a refusal or a failed write.
    bool Stopped() { return station.Controller().Stage() == TStationController::TStage::Stopped; }
    // Waits until n boxes were shown and none is open any more.
    bool Answered(int n) {
        // Both conditions are needed. Counting alone can return while the last box is still open
        // and its handler has not yet run. Testing for no open box alone can return before the
        // first box appears.
        return testkit::qt::WaitUntil(
            [&] { return boxes.Texts().size() >= n && boxes.Open() == nullptr; });
    }

    void SetUp() override {
        ASSERT_TRUE(station.Run());
        // The settings file name comes from this name, so SettingsFile() and the window both point
        // at "一号磅.txt" in the station folder.
        session.DiBangInfo.bulkName = QStringLiteral("一号磅");
        Config.cam1Ip = "10.1.1.1";
        Config.cam2IP = "10.1.1.2";
        Config.cam1port = 8001;
        Config.cam2port = 8002;
        Config.camLoginUserName = "admin";
        Config.camLoginPwd = "80796";
        Config.yiBiaoCom = "/tmp/vemora-com1";
        Config.weight_same_count = 100;
    }
    // No test writes this file in advance except ShowsTheValuesInMemory. Its absence after a
    // cancel or a refusal proves that nothing was written.
    std::string SettingsFile() const { return station.File("一号磅.txt"); }
    // A Restart.sh that records its arguments beside itself.
    std::string PutRestartScript() {
        const std::string script = station.File("Restart.sh");
        testkit::WriteFile(script, "#!/bin/sh\necho \"$@\" > \"" + station.File("restart-args") +
                                       ".tmp\" && mv \"" + station.File("restart-args") +
                                       ".tmp\" \"" + station.File("restart-args") + "\"\n");
        ::chmod(script.c_str(), 0755);
        // Returns the path of the file that records the arguments, not the path of the script. The
        // 0755 mode above lets the station execute the script.
        return station.File("restart-args");
    }
};

TEST_F(StationSettingsWindow, ShowsTheValuesInMemory) {
    ASSERT_TRUE(platform::WriteProfileString(SettingsFile(), "参数", "摄像机1IP", "file-value"));
    TfSet w(station.Controller());
    EXPECT_EQ(w.edtCam1IP->text(), "10.1.1.1");
    EXPECT_EQ(w.edtCam2IP->text(), "10.1.1.2");
    EXPECT_EQ(w.edt_cam1port->text(), "8001");
    EXPECT_EQ(w.edt_cam2port->text(), "8002");
    EXPECT_EQ(w.edtCamID->text(), "admin");
    EXPECT_EQ(w.edtCamPwd->text(), "80796");
    EXPECT_EQ(w.edtCamPwd->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(w.cmb_com->currentText(), "/tmp/vemora-com1");
    EXPECT_EQ(w.edt_weight_same_count->text(), "100");
    EXPECT_EQ(w.size(), QSize(417, 261));
}

TEST_F(StationSettingsWindow, SaveWritesAllEightKeysStartsRestartAndEndsTheStation) {
    const std::string args = PutRestartScript();
    TfSet w(station.Controller());
    w.edtCam1IP->setText("  192.168.7.7 ");
    w.cmb_com->setEditText(" COM3 ");
    w.edt_weight_same_count->setText("150");
    w.setWindowModality(Qt::ApplicationModal);  // as the main window shows it
    w.show();
    boxes.Queue(QMessageBox::Ok);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    // Checked right after the click, while the confirmation is still open. The click returns
    // without a nested event loop, so the save waits on the answer, not the test.
    EXPECT_FALSE(Stopped());  // the confirmation is open; nothing waited for it
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("修改配置后请【重新开启本程序】，确定要保存配置吗？")});

    const std::string f = SettingsFile();
    // All eight keys are written, not only the three that changed.
    EXPECT_EQ(platform::GetProfileKeys(f, "参数").size(), 8u);
    const TConfig c = ReadConfigFile(QString::fromStdString(f));
    EXPECT_EQ(c.cam1Ip, "192.168.7.7");
    EXPECT_EQ(c.cam2IP, "10.1.1.2");
    EXPECT_EQ(c.cam1port, 8001);
    EXPECT_EQ(c.cam2port, 8002);
    EXPECT_EQ(c.yiBiaoCom, "COM3");
    EXPECT_EQ(c.weight_same_count, 150);
    EXPECT_EQ(Config.cam1Ip, "10.1.1.1");  // the running station keeps its values
    EXPECT_TRUE(Stopped());
    EXPECT_FALSE(w.isVisible());
    ASSERT_TRUE(
        testkit::qt::WaitUntil([&] { return QFile::exists(QString::fromStdString(args)); }));
    // The script echoes "$@", so "run\n" shows it was started with the single argument run.
    EXPECT_EQ(uitest::ReadText(args), "run\n");
}

// With no Restart.sh present, the save still writes the file and still stops the station.
TEST_F(StationSettingsWindow, SaveWithoutRestartScriptEndsTheStationAlone) {
    TfSet w(station.Controller());
    w.show();
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    ASSERT_TRUE(Answered(1));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(SettingsFile())));
    EXPECT_TRUE(Stopped());
}

// Only the confirmation appears. The window stays open until its close glyph is clicked, and
// neither step writes a file or stops the station.
TEST_F(StationSettingsWindow, CancelAndCloseWriteNothing) {
    PutRestartScript();
    TfSet w(station.Controller());
    w.show();
    boxes.Queue(QMessageBox::Cancel);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    ASSERT_TRUE(Answered(1));
    EXPECT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(w.isVisible());
    QTest::mouseClick(w.scGPGlyphButton2, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(SettingsFile())));
    EXPECT_FALSE(Stopped());
}

TEST_F(StationSettingsWindow, AnUnwritableFileIsReportedAndTheWindowStays) {
    PutRestartScript();
    // The settings file's name is taken by a folder: no write can succeed, even as root.
    session.DiBangInfo.bulkName = QStringLiteral("一号磅");
    // A directory with a child now sits at the settings file's path, so opening that path as a
    // file fails whatever the user's rights.
    ASSERT_TRUE(QDir().mkpath(session.AppPath + QStringLiteral("一号磅.txt/x")));
    TfSet w(station.Controller());
    w.show();
    boxes.Queue(QMessageBox::Ok);
    QTest::mouseClick(w.btnSave, Qt::LeftButton);
    // Two boxes appear: the confirmation, then the error, which names the file.
    ASSERT_TRUE(Answered(2));
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts()[1].contains(QStringLiteral("一号磅.txt")))
        << boxes.Texts()[1].toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(Stopped());
}

// A camera port outside 1 to 65535 is refused with a word: nothing is written, the station
// goes on, the window stays for a correction.
TEST_F(StationSettingsWindow, AnInvalidCameraPortIsRefused) {
    struct Case {
        const char* port1;
        const char* port2;
        QString said;
    };
    const Case cases[] = {
        {"70000", "8000",
         QStringLiteral("摄像机1端口无效: \"70000\" (应为 1 到 65535), 配置未保存")},
        {"8000", "0", QStringLiteral("摄像机2端口无效: \"0\" (应为 1 到 65535), 配置未保存")},
        {"80a", "8000", QStringLiteral("摄像机1端口无效: \"80a\" (应为 1 到 65535), 配置未保存")},
        {"8000", "99999999999",
         QStringLiteral("摄像机2端口无效: \"99999999999\" (应为 1 到 65535), "
                        "配置未保存")},
    };
    PutRestartScript();
    // The answerer keeps every text across the loop, so the count to wait for grows by two per
    // case. The last text is the refusal.
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        // A new window for each case, since a refused save leaves the old one open.
        TfSet w(station.Controller());
        w.show();
        w.edt_cam1port->setText(c.port1);
        w.edt_cam2port->setText(c.port2);
        boxes.Queue(QMessageBox::Ok);
        QTest::mouseClick(w.btnSave, Qt::LeftButton);
        answered += 2;
        ASSERT_TRUE(Answered(answered));
        EXPECT_EQ(boxes.Texts().back(), c.said);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(Stopped());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(SettingsFile())));
    }
}

TEST_F(StationSettingsWindow, SerialPortChoicesListComNamesThenThePresentDevices) {
    testkit::TempDir dev;
    // Only the serial-type names are expected back. tty0, ttyAMA0 and null are left out.
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttyAMA0", "null"}) {
        testkit::WriteFile(dev.File(name), "");
    }
    QStringList expected;
    for (int i = 1; i <= 12; ++i) expected << QStringLiteral("COM%1").arg(i);
    const QString d = QString::fromStdString(dev.Path());
    // COM1 to COM12 come first, then the ttyS devices in numeric order (ttyS2 before ttyS10), then
    // ttyUSB, then ttyACM.
    expected << d + "/ttyS2" << d + "/ttyS10" << d + "/ttyUSB0" << d + "/ttyACM1";
    EXPECT_EQ(SerialPortChoices(d), expected);

    TfSet w(station.Controller());
    // Only a lower bound is checked, because the window lists the machine's real devices after the
    // twelve COM names.
    ASSERT_GE(w.cmb_com->count(), 12);
    EXPECT_EQ(w.cmb_com->itemText(0), "COM1");
    EXPECT_EQ(w.cmb_com->itemText(11), "COM12");
    EXPECT_TRUE(w.cmb_com->isEditable());
}

}  // namespace
