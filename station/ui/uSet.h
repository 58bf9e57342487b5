#pragma once
// TfSet: the settings window. GUI thread only. Created anew by the main window each time it
// is opened; shows the session's Config; its save button asks for a confirmation (a message
// box that opens without waiting), then writes the weighbridge's settings file, hands over to
// "Restart.sh" and asks the controller to stop the station.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGlyphButton;
class TPanel;
class TTitleStrip;
class TStationController;

class TfSet : public QDialog {
public:
    // controller outlives the window.
    explicit TfSet(TStationController& controller, QWidget* parent = nullptr);

    void SaveButtonClick();
    void scGPGlyphButton2Click();

    TPanel* scGPPanel1;
    TTitleStrip* scGPPanel2;
    QLabel* scLabel1;
    TGlyphButton* scGPGlyphButton2;
    TPanel* scPanel2;
    QGroupBox* scGroupBox4;
    QLabel* RzLabel3;
    QLineEdit* edtCam1IP;
    QLineEdit* edt_cam1port;
    QLabel* RzLabel11;
    QLineEdit* edtCam2IP;
    QLineEdit* edt_cam2port;
    QLabel* RzLabel4;
    QLineEdit* edtCamID;
    QLineEdit* edtCamPwd;
    QLabel* RzLabel1;
    QComboBox* cmb_com;
    QLabel* RzLabel2;
    QLineEdit* edt_weight_same_count;
    QPushButton* btnSave;

private:
    void FormCreate();
    void Save();

    TStationController& m_controller;
};

// "COM1" to "COM12", then the serial devices present under devDir ("/dev"): ttyS*, ttyUSB*
// and ttyACM*, as full paths in natural order.
QStringList SerialPortChoices(const QString& devDir = QStringLiteral("/dev"));
