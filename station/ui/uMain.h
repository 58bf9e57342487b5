#pragma once
// TfMain: the station's main window. GUI thread only. Created by the start-up sequence after
// the binding; lives until the process ends. Shows both camera previews, the live weight, the
// device status glyphs, the log pane and the header with the bound weighbridge and account;
// its timers and serial port drive the device bring-up, the status monitor and the weigh cycle.

#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TGlyphButton;
class TLedDisplay;
class TPanel;
class TStatusGlyph;
class TTitleStrip;
class TMainStation;

class TfMain : public QWidget {
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // Reads the bound weighbridge's settings into Config and names it in the title.
    void LoadFromCfg();

    void FormCreate();
    void FormShow();
    void SettingsButtonClick();
    void scGPGlyphButton6Click();
    void scGPGlyphButton2Click();

    TPanel* pnlFrame;
    TTitleStrip* pnlTitle;
    QPushButton* btnSet;
    QLabel* scLabel1;
    TGlyphButton* scGPGlyphButton6;
    TGlyphButton* scGPGlyphButton2;
    TPanel* pnlHeader;
    QLabel* RzLabel1;
    QLabel* RzLabel3;
    QLabel* RzLabel4;
    QLabel* RzLabel6;
    QLabel* imgLogo;
    QLabel* Panel_cam1;
    QLabel* Panel_cam2;
    QLabel* lblCam1;
    QLabel* lblCam2;
    TStatusGlyph* RzGlyphStatus_cam1;
    TStatusGlyph* RzGlyphStatus_cam2;
    QLabel* lblWeight;
    TLedDisplay* RzLEDDisplay_weight;
    TPanel* pnlDevices;
    QLabel* imgYiBiao;
    QLabel* lblYiBiao;
    TStatusGlyph* RzGlyphStatus_yibiao;
    QLabel* imgBoBao;
    QLabel* lblBoBao;
    TStatusGlyph* RzGlyphStatus_bobao;
    QLabel* lblLog;
    QPlainTextEdit* RzMemo1;
    TPanel* pnlStatus;
    QLabel* scLabel2;
    QLabel* scLabel3;
    QLabel* scLabel10;
    QTimer* tmr_ConnectDevice;
    QTimer* tmr_DeviceStatus;

    // The devices and the weigh cycle behind this window (null until FormShow for a bound
    // weighbridge).
    TMainStation* Station() const { return m_station; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_shown = false;
    TMainStation* m_station = nullptr;
};

extern TfMain* fMain;

// The version compiled into the station, "%d.%d.%d.%d"; "0.0.0.0" without one.
QString GetFileVersionText();
