/*
 * Builds the settings window at fixed pixel places. An accent panel holds a title strip with the
 * close button, and below it a group box where five rows of labelled fields sit at y 10, 52, 96,
 * 136 and 178. The small lambdas share the group box as parent and the two fonts, so each widget
 * in a row takes one call. Labels whose pointer is dropped are still owned by the group box. The
 * pointers stored in TfSet are set only here.
 */
#include "station/ui/set_layout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "station/ui/app.h"
#include "station/ui/form_style.h"
#include "station/ui/uSet.h"
#include "station/ui/widgets.h"

void BuildSetLayout(TfSet& w) {
    w.scGPPanel1 = new TPanel(&w, kAccent, 4);
    w.scGPPanel1->setObjectName(QStringLiteral("scGPPanel1"));
    w.scGPPanel1->setGeometry(0, 0, 417, 261);

    w.scGPPanel2 = new TTitleStrip(w.scGPPanel1, kAccent);
    w.scGPPanel2->setObjectName(QStringLiteral("scGPPanel2"));
    w.scGPPanel2->setGeometry(4, 4, 409, 26);
    w.scLabel1 = MakeLabel(w.scGPPanel2, QStringLiteral("scLabel1"), QString(),
                           StationFont(14, TFontWeight::Bold), Qt::white);
    // 364 wide (409 − 45), so the close button takes the strip's last 45 pixels.
    w.scLabel1->setGeometry(0, 0, 409 - 45, 26);
    DragThrough(w.scLabel1);
    w.scGPGlyphButton2 = new TGlyphButton(w.scGPPanel2, TGlyph::Close, Qt::white);
    w.scGPGlyphButton2->setObjectName(QStringLiteral("scGPGlyphButton2"));
    w.scGPGlyphButton2->setGeometry(409 - 45, 2, 45, 22);

    w.scPanel2 = new TPanel(w.scGPPanel1, kAccent);
    w.scPanel2->setObjectName(QStringLiteral("scPanel2"));
    w.scPanel2->setGeometry(4, 30, 409, 227);
    w.scGroupBox4 = new QGroupBox(w.scPanel2);
    w.scGroupBox4->setObjectName(QStringLiteral("scGroupBox4"));
    w.scGroupBox4->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid rgba(255,255,255,120); border-radius: 4px; }"));
    w.scGroupBox4->setGeometry(6, 4, 397, 217);
    QWidget* g = w.scGroupBox4;

    const QFont font = StationFont(12);
    const QFont bold = StationFont(12, TFontWeight::Bold);
    auto label = [&](const QString& name, const QString& text, int x, int y, int width) {
        QLabel* l = MakeLabel(g, name, text, bold, Qt::white, Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(x, y, width, 24);
        return l;
    };
    // Hint lines under the IP boxes get no object name and are not kept in TfSet.
    auto note = [&](const QString& text, int x, int y) {
        QLabel* l = MakeLabel(g, QString(), text, StationFont(11), QColor(200, 216, 240));
        l->setGeometry(x, y, 220, 14);
    };
    auto edit = [&](const QString& name, int x, int y, int width) {
        auto* e = new QLineEdit(g);
        e->setObjectName(name);
        e->setFont(font);
        e->setStyleSheet(EditBoxStyle());
        e->setGeometry(x, y, width, 24);
        return e;
    };
    // Whole-number boxes take an optional minus sign and digits.
    auto number = [&](const QString& name, int x, int y, int width) {
        QLineEdit* e = edit(name, x, y, width);
        // The pattern also accepts an empty box and a lone minus sign, so whatever reads these
        // fields must handle both; letters can be neither typed nor pasted. The validator is
        // parented to the box, so it is deleted with the box.
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), e));
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return e;
    };

    w.RzLabel3 = label(QStringLiteral("RzLabel3"), QStringLiteral("摄像机1号IP："), 6, 10, 100);
    w.edtCam1IP = edit(QStringLiteral("edtCam1IP"), 108, 10, 140);
    label(QStringLiteral("RzLabel5"), QStringLiteral("端口："), 252, 10, 46);
    // Port boxes end at 384 (300 + 84), the same right edge the save button keeps.
    w.edt_cam1port = number(QStringLiteral("edt_cam1port"), 300, 10, 84);
    note(QStringLiteral("（示例：192.168.1.64）"), 108, 35);

    w.RzLabel11 = label(QStringLiteral("RzLabel11"), QStringLiteral("摄像机2号IP："), 6, 52, 100);
    w.edtCam2IP = edit(QStringLiteral("edtCam2IP"), 108, 52, 140);
    label(QStringLiteral("RzLabel12"), QStringLiteral("端口："), 252, 52, 46);
    w.edt_cam2port = number(QStringLiteral("edt_cam2port"), 300, 52, 84);
    note(QStringLiteral("（示例：192.168.1.65）"), 108, 77);

    w.RzLabel4 = label(QStringLiteral("RzLabel4"), QStringLiteral("摄像机登录账号："), 6, 96, 100);
    w.edtCamID = edit(QStringLiteral("edtCamID"), 108, 96, 80);
    label(QStringLiteral("RzLabel13"), QStringLiteral("摄像机登录密码："), 190, 96, 108);
    w.edtCamPwd = edit(QStringLiteral("edtCamPwd"), 300, 96, 84);

    w.RzLabel1 = label(QStringLiteral("RzLabel1"), QStringLiteral("仪表串口号："), 6, 136, 100);
    w.cmb_com = new QComboBox(g);
    w.cmb_com->setObjectName(QStringLiteral("cmb_com"));
    // Editable with NoInsert: a typed port stays the current text but is never added to the list.
    w.cmb_com->setEditable(true);
    w.cmb_com->setInsertPolicy(QComboBox::NoInsert);
    w.cmb_com->setFont(font);
    w.cmb_com->setStyleSheet(EditBoxStyle());
    w.cmb_com->addItems(SerialPortChoices());
    // Device paths are long: the list is wide enough for them, and the box names its whole
    // text in a tooltip.
    w.cmb_com->view()->setMinimumWidth(320);
    // Set once for the initial item, because the connection below fires only on later changes.
    w.cmb_com->setToolTip(w.cmb_com->currentText());
    // The box is both the captured widget and the connection's context, so the connection ends
    // when the box is deleted.
    QObject::connect(w.cmb_com, &QComboBox::currentTextChanged, w.cmb_com,
                     [box = w.cmb_com](const QString& text) { box->setToolTip(text); });
    w.cmb_com->setGeometry(108, 136, 140, 24);

    w.RzLabel2 =
        label(QStringLiteral("RzLabel2"), QStringLiteral("重量连续稳定个数："), 6, 178, 114);
    w.edt_weight_same_count = number(QStringLiteral("edt_weight_same_count"), 122, 178, 80);
    w.btnSave = new QPushButton(QStringLiteral("保存配置"), g);
    w.btnSave->setObjectName(QStringLiteral("btnSave"));
    w.btnSave->setFont(StationFont(13, TFontWeight::Bold));
    w.btnSave->setCursor(Qt::PointingHandCursor);
    w.btnSave->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,40); color: white; border: 1px solid white;"
        " border-radius: 3px; }"
        "QPushButton:hover { background: rgba(255,255,255,70); }"
        "QPushButton:pressed { background: rgba(255,255,255,25); }"));
    // The button's bottom at 204 leaves 13 pixels inside the 217-high group box.
    w.btnSave->setGeometry(280, 174, 104, 30);
}
