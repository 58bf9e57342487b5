/*
 * Creates every child of the binding window with fixed pixel geometry inside a white 417 × 171
 * panel. Each child is stored in the matching TfBind member, with an object name equal to the
 * member's name. The title strip carries the caption and a close glyph. The body holds the meter
 * list with its bind button, and below them four read-only detail boxes in two columns.
 */
#include "station/ui/bind_layout.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "station/ui/app.h"
#include "station/ui/form_style.h"
#include "station/ui/uBind.h"
#include "station/ui/widgets.h"

void BuildBindLayout(TfBind& w) {
    w.scGPPanel1 = new TPanel(&w, Qt::white, 4);
    w.scGPPanel1->setObjectName(QStringLiteral("scGPPanel1"));
    w.scGPPanel1->setGeometry(0, 0, 417, 171);
    QWidget* body = w.scGPPanel1;

    w.scGPPanel2 = new TTitleStrip(body, kAccent);
    w.scGPPanel2->setObjectName(QStringLiteral("scGPPanel2"));
    w.scGPPanel2->setGeometry(4, 4, 409, 26);
    w.scLabel1 =
        MakeLabel(w.scGPPanel2, QStringLiteral("scLabel1"), QStringLiteral("请绑定需要连接的地磅"),
                  StationFont(14, TFontWeight::Bold), Qt::white);
    // The caption's width leaves 55 px at the right of the 409 px strip, clear of the 45 px close
    // button.
    w.scLabel1->setGeometry(10, 0, 409 - 55, 26);
    DragThrough(w.scLabel1);
    w.scGPGlyphButton2 = new TGlyphButton(w.scGPPanel2, TGlyph::Close, Qt::white);
    w.scGPGlyphButton2->setObjectName(QStringLiteral("scGPGlyphButton2"));
    w.scGPGlyphButton2->setGeometry(409 - 45, 2, 45, 22);

    const QFont font = StationFont(12);
    const QColor text(30, 42, 60);
    // Makes a right-aligned 80 px caption at (x, y). The field beside it starts 84 px further
    // right, so a label at 8 has its box at 92, and a label at 207 has its box at 291.
    auto label = [&](const QString& name, const QString& caption, int x, int y) {
        QLabel* l = MakeLabel(body, name, caption, font, text, Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(x, y, 80, 26);
        return l;
    };
    // Makes a 26 px high box that the user cannot type into.
    auto box = [&](const QString& name, int x, int y, int width) {
        auto* e = new QLineEdit(body);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setFont(font);
        e->setStyleSheet(ReadOnlyBoxStyle());
        e->setGeometry(x, y, width, 26);
        return e;
    };

    w.RzLabel6 = label(QStringLiteral("RzLabel6"), QStringLiteral("地磅列表："), 8, 44);
    w.cbbDiBangList = new QComboBox(body);
    w.cbbDiBangList->setObjectName(QStringLiteral("cbbDiBangList"));
    w.cbbDiBangList->setFont(font);
    w.cbbDiBangList->setStyleSheet(ComboStyle());
    w.cbbDiBangList->setGeometry(92, 44, 208, 26);
    w.Button1 = new QPushButton(QStringLiteral("绑定"), body);
    w.Button1->setObjectName(QStringLiteral("Button1"));
    w.Button1->setFont(StationFont(13, TFontWeight::Bold));
    w.Button1->setStyleSheet(AccentButtonStyle());
    w.Button1->setCursor(Qt::PointingHandCursor);
    w.Button1->setGeometry(310, 44, 93, 26);

    // Two columns of boxes: the left ones span 92–204 and the right ones 291–403, leaving 14 px to
    // the 417 px panel edge.
    w.RzLabel7 = label(QStringLiteral("RzLabel7"), QStringLiteral("地磅名称："), 8, 86);
    w.edtDiBangName = box(QStringLiteral("edtDiBangName"), 92, 86, 112);
    w.RzLabel8 = label(QStringLiteral("RzLabel8"), QStringLiteral("地磅编号："), 207, 86);
    w.edtDiBangSn = box(QStringLiteral("edtDiBangSn"), 291, 86, 112);
    w.RzLabel9 = label(QStringLiteral("RzLabel9"), QStringLiteral("摄像机型号："), 8, 126);
    w.edtCamModel = box(QStringLiteral("edtCamModel"), 92, 126, 112);
    w.RzLabel10 = label(QStringLiteral("RzLabel10"), QStringLiteral("仪表型号："), 207, 126);
    w.edtYiBiaoModel = box(QStringLiteral("edtYiBiaoModel"), 291, 126, 112);
}
