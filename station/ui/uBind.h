#pragma once
// TfBind: the weighbridge binding window. GUI thread only. Shown modally after the login; a
// confirmed binding asks the session to bind the picked entry of BulkList and closes it. It
// closes only that way or by its exit button: Esc and a window manager's close do nothing
// (only the application's pending end still closes it).

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGlyphButton;
class TPanel;
class TTitleStrip;

class TfBind : public QDialog {
public:
    explicit TfBind(QWidget* parent = nullptr);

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
    void FillDetails(int index);
};

extern TfBind* fBind;
