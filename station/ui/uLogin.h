#pragma once
// TfLogin: the login window and its use of the credential store. GUI thread only.
// Shown modally by the start-up sequence; a successful login fills LoginOK, UserInfo and
// BulkList, remembers the account and closes the window.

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
    explicit TfLogin(QWidget* parent = nullptr);

    // Milliseconds of a monotonic clock; tests pin time with it.
    using TTickSource = std::function<std::uint64_t()>;
    void SetTickSource(TTickSource tick) { m_tick = std::move(tick); }

    void ShowTip(const QString& text);
    void TryLogin(const QString& account, const QString& password);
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

    bool m_tipShown = false;
    std::uint64_t m_tipTick = 0;
    TTickSource m_tick;
};

// The instance created by the start-up sequence, or null.
extern TfLogin* fLogin;
