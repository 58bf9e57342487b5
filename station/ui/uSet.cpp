/*
 * Runs the settings window: SerialPortChoices builds the port name list, the constructor wires the
 * buttons through RunHandler, and FormCreate copies the session's Config into the edit boxes.
 * Saving goes through a confirmation box that opens without waiting; on Ok, Save trims the texts,
 * refuses to save when either camera port is outside 1 to 65535, writes the weighbridge's settings
 * file, starts Restart.sh detached when it exists, closes the window and calls the controller's
 * Stop(0).
 */
#include "station/ui/uSet.h"

#include <utility>

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "platform/spawn.h"
#include "station/core/station_controller.h"
#include "station/core/trim.h"
#include "station/settings/settings_file.h"
#include "station/ui/app.h"
#include "station/ui/set_layout.h"
#include "station/ui/widgets.h"

QStringList SerialPortChoices(const QString& devDir) {
    QStringList choices;
    // The twelve COM names come first whether or not any such device exists.
    for (int i = 1; i <= 12; ++i) choices << QStringLiteral("COM%1").arg(i);
    QCollator natural;
    // Numeric mode sorts ttyUSB2 before ttyUSB10, which a plain string sort would reverse.
    natural.setNumericMode(true);
    for (const char* pattern : {"ttyS*", "ttyUSB*", "ttyACM*"}) {
        QStringList names =
            QDir(devDir).entryList({QString::fromLatin1(pattern)}, QDir::System | QDir::Files);
        std::sort(names.begin(), names.end(), natural);
        for (const QString& name : names) choices << QDir(devDir).filePath(name);
    }
    return choices;
}

TfSet::TfSet(TStationController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller) {
    setObjectName(QStringLiteral("fSet"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(417, 261);
    BuildSetLayout(*this);
    connect(btnSave, &QPushButton::clicked, this,
            [this] { RunHandler([this] { SaveButtonClick(); }); });
    connect(scGPGlyphButton2, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { scGPGlyphButton2Click(); }); });
    RunHandler([this] { FormCreate(); });
}

void TfSet::FormCreate() {
    const TConfig& Config = m_controller.Session().Config;
    edtCam1IP->setText(Config.cam1Ip);
    edtCam2IP->setText(Config.cam2IP);
    edt_cam1port->setText(QString::number(Config.cam1port));
    edt_cam2port->setText(QString::number(Config.cam2port));
    edtCamID->setText(Config.camLoginUserName);
    edtCamPwd->setText(Config.camLoginPwd);
    // setEditText shows the saved name even when it is not one of the combo's items.
    cmb_com->setEditText(Config.yiBiaoCom);
    edt_weight_same_count->setText(QString::number(Config.weight_same_count));
}

void TfSet::SaveButtonClick() {
    OpenStationMessageBox(this,
                          QStringLiteral("修改配置后请【重新开启本程序】，确定要保存配置吗？"),
                          QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel,
                          [this](QMessageBox::StandardButton button) {
                              // Only Ok saves; Cancel or closing the box changes nothing.
                              if (button == QMessageBox::Ok) Save();
                          });
}

void TfSet::Save() {
    TConfigTexts values;
    values.cam1Ip = TrimControl(edtCam1IP->text());
    values.cam2IP = TrimControl(edtCam2IP->text());
    values.cam1port = TrimControl(edt_cam1port->text());
    values.cam2port = TrimControl(edt_cam2port->text());
    values.camLoginUserName = TrimControl(edtCamID->text());
    values.camLoginPwd = TrimControl(edtCamPwd->text());
    values.yiBiaoCom = TrimControl(cmb_com->currentText());
    // weight_same_count goes on as typed, without TrimControl.
    values.weight_same_count = edt_weight_same_count->text();
    // A port outside 1 to 65535 was once saved and then used wrapped (70000 became 4464).
    for (const auto& [name, text] : {std::pair{QStringLiteral("摄像机1端口"), values.cam1port},
                                     std::pair{QStringLiteral("摄像机2端口"), values.cam2port}}) {
        bool number = false;
        const int port = text.toInt(&number);
        // Example: "8000" passes; "0", "70000", "" or "80a" show the error report and return
        // before anything is written.
        if (!number || port < 1 || port > 65535) {
            ShowDefaultErrorReport(
                QStringLiteral("%1无效: \"%2\" (应为 1 到 65535), 配置未保存").arg(name, text));
            return;
        }
    }
    // Reached only when both ports passed the check above.
    WriteConfigFile(SettingsFilePath(m_controller.Session()), values);

    const QString restart = m_controller.Session().AppPath + QStringLiteral("Restart.sh");
    // The script gets the argument "run" and is started before this process stops; without the
    // script the station only stops.
    if (QFileInfo::exists(restart)) platform::SpawnDetached(restart.toStdString(), {"run"});
    close();
    // The window is closed before the controller is asked to stop the station.
    m_controller.Stop(0);
}

void TfSet::scGPGlyphButton2Click() {
    close();
}
