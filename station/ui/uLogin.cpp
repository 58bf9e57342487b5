#include "station/ui/uLogin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "platform/tick.h"
#include "station/core/cloud.h"
#include "station/core/trim.h"
#include "station/uMap.h"
#include "station/ui/app.h"
#include "station/settings/credentials.h"
#include "station/ui/login_layout.h"
#include "station/settings/settings_file.h"
#include "station/ui/widgets.h"

TfLogin* fLogin = nullptr;

namespace {

// Every accepted login reply stays alive until the process ends: BulkList points into the
// latest one that got as far, and an attempt that fails half-way must not free it.
std::vector<std::shared_ptr<const TJsonDocument>>& RetainedReplies() {
    static std::vector<std::shared_ptr<const TJsonDocument>> replies;
    return replies;
}

}  // namespace

TCloseUpComboBox::TCloseUpComboBox(QWidget* parent) : QComboBox(parent) {}

void TCloseUpComboBox::hidePopup() {
    QComboBox::hidePopup();
    // The pick reaches the text after the list has hidden; report once it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (OnCloseUp) OnCloseUp();
        },
        Qt::QueuedConnection);
}

TfLogin::TfLogin(QWidget* parent) : QDialog(parent), m_tick([] { return platform::TickCount(); }) {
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
    RunHandler([this] { FormCreate(); });
    Timer1->start();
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
    lbl_tip->setText(text);
    lbl_tip->show();
    m_tipTick = m_tick();
}

void TfLogin::Timer1Timer() {
    if (m_tipShown && m_tick() - m_tipTick > 3000) {
        m_tipShown = false;
        lbl_tip->hide();
    }
}

void TfLogin::LoadAccounts() {
    const TStoredAccounts stored = ::LoadAccounts(CredentialFilePath());
    scGPComboEdit1->clear();
    scGPComboEdit1->addItems(stored.names);
    scGPComboEdit1->setEditText(stored.lastId);
    if (stored.lastPwd) scGPPasswordEdit1->setText(*stored.lastPwd);
}

void TfLogin::scGPComboEdit1CloseUp() {
    if (const auto pwd = StoredPassword(CredentialFilePath(), scGPComboEdit1->currentText())) {
        scGPPasswordEdit1->setText(*pwd);
    }
}

void TfLogin::scGPButton1Click() {
    const QString account = TrimControl(scGPComboEdit1->currentText());
    const QString password = TrimControl(scGPPasswordEdit1->text());
    if (account.isEmpty() || password.isEmpty()) {
        ShowTip(QStringLiteral("信息项不能为空！"));
        return;
    }
    TryLogin(account, password);
}

void TfLogin::TryLogin(const QString& account, const QString& password) {
    try {
        const std::shared_ptr<const TJsonDocument> reply = PostLogin(account, password);
        if (!reply) {
            ShowTip(QStringLiteral("服务器异常,请联系客服-2！"));
            return;
        }
        std::uint32_t code = 0;
        if (!TryGetUInt(*reply, QStringLiteral("code"), code)) {
            ShowTip(QStringLiteral("通信异常,请反馈给客服-1！"));
            return;
        }
        if (code == 0) {
            ProcessSession().AcceptLogin();
            SaveAccount(CredentialFilePath(), account, password);
            RetainedReplies().push_back(reply);
            ProcessSession().TakeAccount(reply);
            ShowTip(QStringLiteral("登陆成功！"));
            accept();
            return;
        }
        if (code == 500) {
            QString msg;
            if (TryGetStr(*reply, QStringLiteral("msg"), msg)) ShowTip(msg);
        }
    } catch (const std::exception&) {
        ShowTip(QStringLiteral("通信异常,请反馈给客服-3！"));
    }
}

void TfLogin::CloseButtonClick() {
    Terminate();
}
