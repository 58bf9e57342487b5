#pragma once
// TfMain: the station's main window, a view of the station controller. GUI thread only.
// Created by the start-up sequence once the controller runs; shows both camera previews, the
// live weight, the device status glyphs, the log pane and the header with the bound
// weighbridge and account. The controller's main core (its timers and serial port drive the
// device bring-up, the status monitor and the weigh cycle) reports to it. The settings window
// opens from it without a nested event loop.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "station/core/main_core.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TGlyphButton;
class TLedDisplay;
class TPanel;
class TStatusGlyph;
class TTitleStrip;
class TStationController;
class TfSet;

class TfMain : public QWidget {
public:
    // controller is Running and outlives the window.
    explicit TfMain(TStationController& controller, QWidget* parent = nullptr);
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
    // The log pane keeps the newest kLogPaneLines lines: a station runs for months, and every
    // line is also in the trace.
    static constexpr int kLogPaneLines = 5000;
    QPlainTextEdit* RzMemo1;
    TPanel* pnlStatus;
    QLabel* scLabel2;
    QLabel* scLabel3;
    QLabel* scLabel10;
    // The serial port, voice, cameras, weigh cycle and both timers behind this window.
    TMainCore& Core() { return *m_core; }
    // The settings window while open, else null.
    TfSet* SettingsWindow() const;
    QTimer* tmr_ConnectDevice;  // the core's 500 ms one-shot bring-up timer
    QTimer* tmr_DeviceStatus;   // the core's 3000 ms status timer

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AttachCore();

    bool m_shown = false;
    TStationController& m_controller;
    TMainCore* m_core;
    QPointer<TfSet> m_set;
};

// The version compiled into the station, "%d.%d.%d.%d"; "0.0.0.0" without one.
QString GetFileVersionText();
