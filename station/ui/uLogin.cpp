/*
 * Runs the login window: button, close and timer signals and the combo's close-up callback all
 * reach their handlers through RunHandler, while the controller's LoginTip, LoginBusyChanged and
 * StageChanged signals drive the tip line, the button's enabled state and the window's acceptance.
 * The tip line holds either BusyText while an exchange runs or a controller tip stamped with
 * m_tick, which Timer1Timer hides once it is more than 3000 ms old. Stored accounts fill the combo
 * and password box at creation and again after each pick from the list.
 */
#include "station/ui/uLogin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/tick.h"
#include "station/core/station_controller.h"
#include "station/core/trim.h"
#include "station/settings/credentials.h"
#include "station/ui/app.h"
#include "station/ui/login_layout.h"
#include "station/ui/widgets.h"

TCloseUpComboBox::TCloseUpComboBox(QWidget* parent) : QComboBox(parent) {}

void TCloseUpComboBox::hidePopup() {
    QComboBox::hidePopup();
    // The pick reaches the text after the list has hidden; report once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // OnCloseUp may be left unset; the check keeps an empty std::function from being
            // called.
            if (OnCloseUp) OnCloseUp();
        },
        Qt::QueuedConnection);
}

TfLogin::TfLogin(TStationController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller), m_tick([] { return platform::TickCount(); }) {
    setObjectName(QStringLiteral("fLogin"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("地磅Vemora客户端"));
    setFixedSize(392, 407);
    BuildLayout();
    connect(scGPButton1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { scGPButton1Click(); }); });
    connect(CloseButton, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { CloseButtonClick(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
    scGPComboEdit1->OnCloseUp = [this] { RunHandler([this] { scGPComboEdit1CloseUp(); }); };
    connect(&m_controller, &TStationController::LoginTip, this,
            [this](const QString& text) { ShowTip(text); });
    connect(&m_controller, &TStationController::LoginBusyChanged, this,
            [this](bool busy) { ShowBusy(busy); });
    connect(&m_controller, &TStationController::StageChanged, this,
            [this](TStationController::TStage stage) {
                // Only the Binding stage accepts; every other stage leaves the window open.
                if (stage == TStationController::TStage::Binding) accept();
            });
    RunHandler([this] { FormCreate(); });
    // Started after FormCreate has hidden the tip line; each tick lets Timer1Timer check the tip's
    // age.
    Timer1->start();
}

TfLogin::~TfLogin() {
    // A window that goes while its exchange runs takes the exchange with it.
    m_controller.CancelLogin();
}

QString TfLogin::BusyText() {
    return QStringLiteral("正在登录,请稍候…");
}

QString TfLogin::CredentialFile() const {
    return CredentialFilePath(m_controller.Session().AppPath);
}

void TfLogin::ShowBusy(bool busy) {
    // With the button disabled, no second RequestLogin can start from a click while one exchange
    // runs.
    scGPButton1->setEnabled(!busy);
    if (busy) {
        m_tipShown = false;  // stays until the outcome
        lbl_tip->setText(BusyText());
        lbl_tip->show();
    } else if (!m_tipShown) {
        lbl_tip->hide();
    }
}

void TfLogin::BuildLayout() {
    BuildLoginLayout(*this);
}

void TfLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

void TfLogin::FormCreate() {
    Label1->hide();
    LoadAccounts();
    lbl_tip->hide();
}

void TfLogin::ShowTip(const QString& text) {
    m_tipShown = true;
    // One line within the tip's box whatever the service sent (the exchange's trace keeps the
    // whole reply).
    lbl_tip->setText(
        lbl_tip->fontMetrics().elidedText(text.simplified(), Qt::ElideRight, lbl_tip->width()));
    lbl_tip->show();
    m_tipTick = m_tick();
}

void TfLogin::Timer1Timer() {
    // Example: a tip shown at tick 10000 is hidden on the first timer tick after 13000, since the
    // test is strictly greater. The busy text never sets m_tipShown, so the timer leaves it alone.
    if (m_tipShown && m_tick() - m_tipTick > 3000) {
        m_tipShown = false;
        lbl_tip->hide();
    }
}

void TfLogin::LoadAccounts() {
    // The qualifier calls the free function that reads the credential file, not this member.
    const TStoredAccounts stored = ::LoadAccounts(CredentialFile());
    scGPComboEdit1->clear();
    scGPComboEdit1->addItems(stored.names);
    // lastId goes in as edit text, so it shows even when it is not among names.
    scGPComboEdit1->setEditText(stored.lastId);
    // With no stored password the box keeps whatever it holds.
    if (stored.lastPwd) scGPPasswordEdit1->setText(*stored.lastPwd);
}

void TfLogin::scGPComboEdit1CloseUp() {
    // Only a stored password replaces the box; picking a name without one leaves the current
    // password in place.
    if (const auto pwd = StoredPassword(CredentialFile(), scGPComboEdit1->currentText())) {
        scGPPasswordEdit1->setText(*pwd);
    }
}

void TfLogin::scGPButton1Click() {
    // The outcome comes back later through the controller's signals, not from this call.
    m_controller.RequestLogin(scGPComboEdit1->currentText(), scGPPasswordEdit1->text(),
                              chk_remember->isChecked());
}

void TfLogin::CloseButtonClick() {
    reject();
}
