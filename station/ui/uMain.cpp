/*
 * Builds the main window, sends the log sink into the memo pane, wires the buttons through
 * RunHandler and binds the controller's core to the widgets: its two timers and serial port get
 * object names, its weight and glyph callbacks draw into the LED display and the status glyphs,
 * and the camera previews attach to the two panels. FormCreate fills the header from the session
 * at construction; the first showEvent centres the window and runs FormShow, which loads the
 * weighbridge's settings and starts the core's device bring-up unless no weighbridge is bound. The
 * destructor detaches the log sink and the core's callbacks.
 */
#include "station/ui/uMain.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include "netcam/qt/preview.h"

#include "station/core/feedback.h"
#include "station/core/station_controller.h"
#include "station/settings/settings_file.h"
#include "station/ui/app.h"
#include "station/ui/main_layout.h"
#include "station/ui/uSet.h"
#include "station/ui/widgets.h"

QString GetFileVersionText() {
#ifdef VEMORA_VERSION
    QStringList parts = QString::fromLatin1(VEMORA_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4) parts << QStringLiteral("0");
    QStringList numbers;
    for (int i = 0; i < 4; ++i) numbers << QString::number(parts.at(i).toUShort());
    return numbers.join(QLatin1Char('.'));
#else
    return QStringLiteral("0.0.0.0");
#endif
}

TfMain::TfMain(TStationController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_core(controller.Core()) {
    setObjectName(QStringLiteral("fMain"));
    setWindowFlag(Qt::FramelessWindowHint);
    // Closing hides the window without deleting it, so the pointer its creator holds stays valid.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(1040, 478);
    setFont(StationFont(11));
    BuildMainLayout(*this);
    // The sink captures the memo pointer, not this; the destructor clears the sink first so no
    // line reaches a deleted memo.
    SetLogSink([memo = RzMemo1](const QString& line) { memo->appendPlainText(line); });
    connect(btnSet, &QPushButton::clicked, this,
            [this] { RunHandler([this] { SettingsButtonClick(); }); });
    connect(scGPGlyphButton6, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { scGPGlyphButton6Click(); }); });
    connect(scGPGlyphButton2, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { scGPGlyphButton2Click(); }); });
    // Needs the LED display, the status glyphs and the preview panels, so it follows
    // BuildMainLayout.
    AttachCore();
    connect(&m_controller, &TStationController::StageChanged, this,
            [this](TStationController::TStage stage) {
                // Stopped hides the window rather than closing it; other stages change nothing
                // here.
                if (stage == TStationController::TStage::Stopped) hide();
            });
    RunHandler([this] { FormCreate(); });
}

TfMain::~TfMain() {
    SetLogSink(nullptr);
    // m_set is a QPointer, null once the settings window is gone, and deleting null does nothing.
    delete m_set;
    // The core may outlive the window: it reports to nothing any more.
    if (TMainCore* core = m_controller.Core()) {
        core->OnWeightShown = nullptr;
        core->OnGlyphsChanged = nullptr;
    }
}

TfSet* TfMain::SettingsWindow() const {
    return m_set.data();
}

void TfMain::AttachCore() {
    tmr_ConnectDevice = &m_core->tmr_ConnectDevice;
    tmr_ConnectDevice->setObjectName(QStringLiteral("tmr_ConnectDevice"));
    tmr_DeviceStatus = &m_core->tmr_DeviceStatus;
    tmr_DeviceStatus->setObjectName(QStringLiteral("tmr_DeviceStatus"));
    m_core->Comm1.setObjectName(QStringLiteral("Comm1"));
    m_core->OnWeightShown = [display = RzLEDDisplay_weight](const QString& caption) {
        display->SetCaption(caption);
    };
    m_core->OnGlyphsChanged = [this](const TDeviceGlyphs& g) {
        // Each status casts to an image index; TStatusGlyph draws 0 green and any other value red.
        RzGlyphStatus_cam1->SetImageIndex(static_cast<int>(g.cam1));
        RzGlyphStatus_cam2->SetImageIndex(static_cast<int>(g.cam2));
        RzGlyphStatus_yibiao->SetImageIndex(static_cast<int>(g.yibiao));
        RzGlyphStatus_bobao->SetImageIndex(static_cast<int>(g.bobao));
    };
    // The previews draw into the panels; each panel keeps its caption until a picture comes.
    m_core->Panel_cam1 = netcam::qt::AttachPreview(Panel_cam1);
    m_core->Panel_cam2 = netcam::qt::AttachPreview(Panel_cam2);
}

void TfMain::FormCreate() {
    const TStationSession& session = m_controller.Session();
    const TUserInfo& UserInfo = session.UserInfo;
    setWindowTitle(session.DiBangInfo.bulkName);
    RzLabel3->setText(
        QStringLiteral("用户 : %1")
            .arg(UserInfo.companyName.isEmpty() ? QStringLiteral("未设置") : UserInfo.companyName));
    RzLabel4->setText(
        QStringLiteral("级别 : %1")
            .arg(UserInfo.isMember == 1 ? QStringLiteral("付费用户") : QStringLiteral("普通用户")));
    if (!UserInfo.endTime.isEmpty()) {
        // left(10) keeps the first ten characters; an empty endTime leaves the label's layout
        // text.
        RzLabel6->setText(QStringLiteral("到期时间 ：%1").arg(UserInfo.endTime.left(10)));
    }
    scLabel2->setText(QStringLiteral("软件版本：%1").arg(GetFileVersionText()));
}

void TfMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_shown limits centring and FormShow to the first show, so restoring from minimised does not
    // start the bring-up again.
    if (m_shown) return;
    m_shown = true;
    CentreOnScreen(*this);
    RunHandler([this] { FormShow(); });
}

void TfMain::FormShow() {
    if (m_controller.Session().DiBangInfo.bulkName.isEmpty()) {
        // Nothing is started without a weighbridge (its name names its settings file): say
        // so, or the station looks as if it ran and would never weigh.
        const QString said = QStringLiteral("未绑定地磅(名称为空),设备不启动");
        AddLog(said);
        WriteTrace(said);
        return;
    }
    // Settings are read before StartBringUp so the bring-up uses this weighbridge's Config.
    LoadFromCfg();
    m_core->StartBringUp();
}

void TfMain::LoadFromCfg() {
    ::LoadFromCfg(m_controller.Session());
    RzLabel1->setText(
        QStringLiteral("Vemora检测系统 ( %1 )").arg(m_controller.Session().DiBangInfo.bulkName));
}

void TfMain::SettingsButtonClick() {
    // Outside Running the button does nothing.
    if (m_controller.Stage() != TStationController::TStage::Running) return;
    // Any settings window still open is replaced by a fresh one, so it always shows the current
    // Config.
    delete m_set;
    m_set = new TfSet(m_controller);
    const int screenWidth = screen() ? screen()->geometry().width() : 0;
    // Centred across the screen's width and 100 px below this window's top; with no screen,
    // screenWidth 0 puts its left edge at minus half its width.
    m_set->move(screenWidth / 2 - m_set->width() / 2, frameGeometry().top() + 100);
    // Modal, but without a nested event loop: the handler returns and the station's own loop
    // keeps serving the port, the timers and the exchanges' outcomes.
    m_set->setWindowModality(Qt::ApplicationModal);
    m_set->show();
}

void TfMain::scGPGlyphButton6Click() {
    showMinimized();
}

void TfMain::scGPGlyphButton2Click() {
    EndProcessNow();
}
