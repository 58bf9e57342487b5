/*
 * Creates the login window's children at fixed pixel positions in a 392 × 407 white panel. Each
 * child is stored in the matching TfLogin member under an object name equal to that member's name.
 * The user-name combo box and the password edit are laid over icon frames, shifted 40 px right to
 * clear the icon. A checkable action on the password edit switches between hidden and shown text.
 * The timer only gets a 10 ms interval here and is not started.
 */
#include "station/ui/login_layout.h"

#include "station/ui/form_style.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "station/ui/app.h"
#include "station/ui/uLogin.h"
#include "station/ui/widgets.h"

namespace {

const QColor kRed(220, 30, 30);

// Borderless white fields for laying over the icon frames, with the shared flat drop-down rules
// appended.
QString EditStyle() {
    return QStringLiteral(
               "QLineEdit, QComboBox { border: none; background: white; color: #1e2a3c; }") +
           ComboDropDownStyle();
}

}  // namespace

void BuildLoginLayout(TfLogin& w) {
    w.scGPPanel1 = new TPanel(&w, Qt::white, 1);
    w.scGPPanel1->setObjectName(QStringLiteral("scGPPanel1"));
    w.scGPPanel1->setGeometry(0, 0, 392, 407);
    QWidget* body = w.scGPPanel1;

    w.scGPPanel2 = new TTitleStrip(body, QColor(244, 247, 251));
    w.scGPPanel2->setObjectName(QStringLiteral("scGPPanel2"));
    w.scGPPanel2->setGeometry(1, 1, 390, 26);
    w.CloseButton = new TGlyphButton(w.scGPPanel2, TGlyph::Close, QColor(70, 80, 96));
    w.CloseButton->setObjectName(QStringLiteral("CloseButton"));
    w.CloseButton->setGeometry(390 - 45, 2, 45, 22);

    auto* logo = MakeArtLabel(body, TArt::Logo, QSize(50, 50));
    logo->setObjectName(QStringLiteral("Image1"));
    // Centred horizontally at (392 − 50) / 2 = 171.
    logo->move((392 - 50) / 2, 50);

    w.scLabel2 = MakeLabel(body, QStringLiteral("scLabel2"), QStringLiteral("地磅Vemora客户端"),
                           StationFont(22, TFontWeight::Bold), kAccent, Qt::AlignCenter);
    w.scLabel2->setGeometry(0, 108, 392, 34);
    w.Label1 = MakeLabel(body, QStringLiteral("Label1"), QStringLiteral("测试版本"),
                         StationFont(12, TFontWeight::Bold), kRed);
    w.Label1->setGeometry(300, 140, 70, 18);

    // The frames are 40 px high, and each field laid over one is 30 px high at the frame's y + 5,
    // which centres it vertically.
    w.edt_ID = new TIconFrame(body, TArt::Account);
    w.edt_ID->setObjectName(QStringLiteral("edt_ID"));
    w.edt_ID->setGeometry(46, 166, 300, 40);
    w.edt_Pwd = new TIconFrame(body, TArt::Password);
    w.edt_Pwd->setObjectName(QStringLiteral("edt_Pwd"));
    w.edt_Pwd->setGeometry(46, 220, 300, 40);

    w.scGPComboEdit1 = new TCloseUpComboBox(body);
    w.scGPComboEdit1->setObjectName(QStringLiteral("scGPComboEdit1"));
    w.scGPComboEdit1->setEditable(true);
    // Names typed by the user are not added to the list.
    w.scGPComboEdit1->setInsertPolicy(QComboBox::NoInsert);
    w.scGPComboEdit1->setMaxVisibleItems(7);
    w.scGPComboEdit1->lineEdit()->setPlaceholderText(QStringLiteral("请输入您的用户名"));
    w.scGPComboEdit1->setFont(StationFont(14));
    w.scGPComboEdit1->setStyleSheet(EditStyle());
    // x = 46 + 40 = 86 clears the frame's icon. The width 300 − 48 = 252 ends at 338, 2 px before
    // the password field, which ends at 340.
    w.scGPComboEdit1->setGeometry(46 + 40, 166 + 5, 300 - 48, 30);

    w.scGPPasswordEdit1 = new QLineEdit(body);
    w.scGPPasswordEdit1->setObjectName(QStringLiteral("scGPPasswordEdit1"));
    w.scGPPasswordEdit1->setEchoMode(QLineEdit::Password);
    w.scGPPasswordEdit1->setPlaceholderText(QStringLiteral("请输入您的密码"));
    w.scGPPasswordEdit1->setFont(StationFont(14));
    w.scGPPasswordEdit1->setStyleSheet(EditStyle());
    w.scGPPasswordEdit1->setGeometry(46 + 40, 220 + 5, 300 - 46, 30);
    // The action sits at the field's trailing end; checking it shows the text and unchecking it
    // hides the text again.
    QAction* reveal = w.scGPPasswordEdit1->addAction(QIcon(DrawArt(TArt::Eye, QSize(16, 16))),
                                                     QLineEdit::TrailingPosition);
    reveal->setCheckable(true);
    // The edit is the connection's context, so the toggle stops when the edit is deleted.
    QObject::connect(reveal, &QAction::toggled, w.scGPPasswordEdit1,
                     [edit = w.scGPPasswordEdit1](bool on) {
                         edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
                     });

    w.chk_remember = new QCheckBox(QStringLiteral("记住密码"), body);
    w.chk_remember->setObjectName(QStringLiteral("chk_remember"));
    w.chk_remember->setChecked(true);
    w.chk_remember->setFont(StationFont(12));
    w.chk_remember->setGeometry(46, 270, 120, 22);

    w.lbl_tip =
        MakeLabel(body, QStringLiteral("lbl_tip"), QStringLiteral("这里是系统提示消息！"),
                  StationFont(12, TFontWeight::Bold), kAccent, Qt::AlignRight | Qt::AlignVCenter);
    w.lbl_tip->setGeometry(46, 298, 300, 22);

    w.scGPButton1 = new QPushButton(QStringLiteral("登录"), body);
    w.scGPButton1->setObjectName(QStringLiteral("scGPButton1"));
    w.scGPButton1->setFont(StationFont(16, TFontWeight::Bold));
    w.scGPButton1->setCursor(Qt::PointingHandCursor);
    w.scGPButton1->setDefault(true);
    // Like AccentButtonStyle, but with fully round ends (radius 20 on a 42 px height) and a paler
    // fill when disabled.
    w.scGPButton1->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(43,87,154); color: white; border: none; "
                       "border-radius: 20px; }"
                       "QPushButton:hover { background: rgb(58,108,184); }"
                       "QPushButton:pressed { background: rgb(32,66,118); }"
                       "QPushButton:disabled { background: rgb(150,170,200); }"));
    w.scGPButton1->setGeometry(46, 334, 300, 42);

    // Parented to the window, so the timer is deleted with it.
    w.Timer1 = new QTimer(&w);
    w.Timer1->setObjectName(QStringLiteral("Timer1"));
    w.Timer1->setInterval(10);
}
