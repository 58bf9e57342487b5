#pragma once
// TfBind: the weighbridge binding window, a view of the station controller. GUI thread only.
// Shown after the login; lists the entries of the session's BulkList that can be bound (the
// others are left out, said in a message box and in the trace). The bind button asks for a
// confirmation in a message box that opens without waiting; a confirmed binding asks the controller
// to bind the picked entry (it moves on to the main window, which closes this one). Esc and a
// window manager's close do nothing; the exit button ends the process at once.

#include <QDialog>
#include <vector>

#include "station/core/json.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGlyphButton;
class TPanel;
class TTitleStrip;
class TStationController;

class TfBind : public QDialog {
public:
    // controller outlives the window.
    explicit TfBind(TStationController& controller, QWidget* parent = nullptr);

    void cbbDiBangListChange();
    void Button1Click();
    void scGPGlyphButton2Click();

    TPanel* scGPPanel1;
    TTitleStrip* scGPPanel2;
    QLabel* scLabel1;
    TGlyphButton* scGPGlyphButton2;
    QLabel* RzLabel6;
    QComboBox* cbbDiBangList;
    QPushButton* Button1;
    QLabel* RzLabel7;
    QLineEdit* edtDiBangName;
    QLabel* RzLabel8;
    QLineEdit* edtDiBangSn;
    QLabel* RzLabel9;
    QLineEdit* edtCamModel;
    QLabel* RzLabel10;
    QLineEdit* edtYiBiaoModel;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    // Fills the details of the listed row.
    void FillDetails(int row);
    const TJsonValue& Entry(int index) const;

    TStationController& m_controller;
    std::vector<int> m_rows;  // the BulkList index of each listed row
};
