#pragma once
// TfLogin: the login window, a view of the station controller. GUI thread only.
// The start-up shows it while the controller is at the login. Its button asks the controller
// for a login; while the exchange runs the button is disabled and the tip line says so, and
// the window stays movable and can be closed (which cancels the exchange). The controller's
// tips appear in the tip line; an accepted login (the controller moves on to the binding)
// closes the window with Accepted. Esc or a window manager's close reject it.

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TGlyphButton;
class TPanel;
class TTitleStrip;
class TStationController;

// An editable combo box that reports when its drop-down list has closed (after the pick has
// been applied to the text).
class TCloseUpComboBox : public QComboBox {
public:
    explicit TCloseUpComboBox(QWidget* parent);
    std::function<void()> OnCloseUp;
    void hidePopup() override;
};

class TfLogin : public QDialog {
public:
    // controller outlives the window.
    explicit TfLogin(TStationController& controller, QWidget* parent = nullptr);
    ~TfLogin() override;

    // The tip line's text while a login exchange runs.
    static QString BusyText();

    // Milliseconds of a monotonic clock; tests pin time with it.
    using TTickSource = std::function<std::uint64_t()>;
    void SetTickSource(TTickSource tick) { m_tick = std::move(tick); }

    void ShowTip(const QString& text);
    void LoadAccounts();

    // Handlers, public so that tests can drive the timer without waiting for it.
    void scGPButton1Click();
    void scGPComboEdit1CloseUp();
    void CloseButtonClick();
    void Timer1Timer();

    bool TipShown() const { return m_tipShown; }

    TPanel* scGPPanel1;
    TTitleStrip* scGPPanel2;
    TGlyphButton* CloseButton;
    QLabel* scLabel2;
    QLabel* Label1;
    TCloseUpComboBox* scGPComboEdit1;
    QLineEdit* scGPPasswordEdit1;
    QWidget* edt_ID;
    QWidget* edt_Pwd;
    QCheckBox* chk_remember;
    QLabel* lbl_tip;
    QPushButton* scGPButton1;
    QTimer* Timer1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void BuildLayout();
    void ShowBusy(bool busy);
    QString CredentialFile() const;

    TStationController& m_controller;
    bool m_tipShown = false;
    std::uint64_t m_tipTick = 0;
    TTickSource m_tick;
};
