/*
 * Builds the main window's widget tree at fixed pixel places. One frame panel covers the whole
 * 1040 by 478 window and holds, from top to bottom, the title strip, the header, the camera area
 * beside the right column, and the status bar. Every position derives from the constants below, so
 * changing one height moves the bands beneath it. Each widget is created with its parent, so Qt
 * deletes it along with that parent. The pointers stored in TfMain are set only here, so nothing
 * may use them before BuildMainLayout has run.
 */
#include "station/ui/main_layout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "station/ui/app.h"
#include "station/ui/uMain.h"
#include "station/ui/widgets.h"

namespace {

constexpr int kWidth = 1040;
constexpr int kHeight = 478;
// The frame's border width: the inner bands start at x and y 4 and leave 4 pixels free on every
// side.
constexpr int kFrame = 4;
constexpr int kInner = kWidth - 2 * kFrame;  // 1032
constexpr int kTitleH = 26;
constexpr int kHeaderH = 63;
constexpr int kStatusH = 26;
constexpr int kBodyTop = kFrame + kTitleH + kHeaderH;           // 93
constexpr int kBodyH = kHeight - kBodyTop - kStatusH - kFrame;  // 355
// Width of the camera area. The right column gets the rest, 1032 − 703 = 329 pixels, and its
// 320-wide widgets at x 4 reach 324 of them.
constexpr int kCameraW = 703;
const QColor kBody(238, 242, 248);
const QColor kText(30, 42, 60);

// A sunken 340 by 300 label for one camera, showing the no-signal text in light grey on dark grey.
QLabel* CameraPanel(QWidget* parent, const QString& name, int x, int y) {
    auto* panel = new QLabel(QStringLiteral("无信号！"), parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFont(StationFont(16, TFontWeight::Bold));
    // A QLabel paints no background of its own, so without autoFillBackground the dark Window
    // colour set below would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(52, 58, 68));
    pal.setColor(QPalette::WindowText, QColor(200, 206, 216));
    panel->setPalette(pal);
    panel->setGeometry(x, y, 340, 300);
    return panel;
}

// Only moves the glyph; it keeps the size TStatusGlyph gives itself.
TStatusGlyph* Glyph(QWidget* parent, const QString& name, int x, int y) {
    auto* glyph = new TStatusGlyph(parent);
    glyph->setObjectName(name);
    glyph->move(x, y);
    return glyph;
}

}  // namespace

void BuildMainLayout(TfMain& w) {
    w.pnlFrame = new TPanel(&w, kBody, kFrame);
    w.pnlFrame->setObjectName(QStringLiteral("pnlFrame"));
    w.pnlFrame->setGeometry(0, 0, kWidth, kHeight);
    // Every band below is a child of the frame panel, so its coordinates are relative to the
    // panel, not to the window.
    QWidget* root = w.pnlFrame;

    // Title bar.
    w.pnlTitle = new TTitleStrip(root, kAccent);
    w.pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    w.pnlTitle->setGeometry(kFrame, kFrame, kInner, kTitleH);
    w.btnSet = new QPushButton(QStringLiteral("设置"), w.pnlTitle);
    w.btnSet->setObjectName(QStringLiteral("btnSet"));
    w.btnSet->setFont(StationFont(16, TFontWeight::Bold));
    w.btnSet->setCursor(Qt::PointingHandCursor);
    w.btnSet->setFocusPolicy(Qt::NoFocus);
    w.btnSet->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: transparent; border: none; }"
                       "QPushButton:hover { background: rgba(255,255,255,50); }"));
    // The button takes the strip's first 49 pixels, and the title label starts where it ends.
    w.btnSet->setGeometry(0, 0, 49, kTitleH);
    w.scLabel1 = MakeLabel(w.pnlTitle, QStringLiteral("scLabel1"), QString(), StationFont(12),
                           Qt::white, Qt::AlignCenter);
    // The label spans 49 to 942 (1032 − 49 − 90 = 893 wide). That leaves the last 90 pixels for
    // the two 45-pixel glyph buttons at 942 and 987.
    w.scLabel1->setGeometry(49, 0, kInner - 49 - 90, kTitleH);
    DragThrough(w.scLabel1);
    w.scGPGlyphButton6 = new TGlyphButton(w.pnlTitle, TGlyph::Minimise, Qt::white);
    w.scGPGlyphButton6->setObjectName(QStringLiteral("scGPGlyphButton6"));
    w.scGPGlyphButton6->setGeometry(kInner - 90, 2, 45, 22);
    w.scGPGlyphButton2 = new TGlyphButton(w.pnlTitle, TGlyph::Close, Qt::white);
    w.scGPGlyphButton2->setObjectName(QStringLiteral("scGPGlyphButton2"));
    w.scGPGlyphButton2->setGeometry(kInner - 45, 2, 45, 22);

    // Header with the title, the account labels and the logo.
    w.pnlHeader = new TPanel(root, kAccent);
    w.pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    w.pnlHeader->setGeometry(kFrame, kFrame + kTitleH, kInner, kHeaderH);
    w.RzLabel1 =
        MakeLabel(w.pnlHeader, QStringLiteral("RzLabel1"), QStringLiteral("Vemora检测系统"),
                  StationFont(21, TFontWeight::Bold), Qt::white);
    // The title ends at 762 (1032 − 16 − 270 = 746 wide), clear of the account labels that start
    // at 772.
    w.RzLabel1->setGeometry(16, 0, kInner - 16 - 270, kHeaderH);
    // The three account labels stack at y 5, 23 and 41, 18 pixels each, and end at 968. The
    // 50-pixel logo at 974 ends 8 pixels before the inner edge.
    const int right = kInner - 260;
    const QFont account = StationFont(12, TFontWeight::Bold);
    w.RzLabel3 = MakeLabel(w.pnlHeader, QStringLiteral("RzLabel3"), QStringLiteral("用户 : "),
                           account, Qt::white);
    w.RzLabel3->setGeometry(right, 5, 196, 18);
    w.RzLabel4 = MakeLabel(w.pnlHeader, QStringLiteral("RzLabel4"), QStringLiteral("级别 : "),
                           account, Qt::white);
    w.RzLabel4->setGeometry(right, 23, 196, 18);
    w.RzLabel6 = MakeLabel(w.pnlHeader, QStringLiteral("RzLabel6"),
                           QStringLiteral("有效日期 ：未开通"), account, Qt::white);
    w.RzLabel6->setGeometry(right, 41, 196, 18);
    w.imgLogo = MakeArtLabel(w.pnlHeader, TArt::Logo, QSize(50, 50));
    w.imgLogo->setObjectName(QStringLiteral("imgLogo"));
    w.imgLogo->move(kInner - 58, 6);

    // Camera area.
    auto* cameras = new TPanel(root, kBody);
    cameras->setObjectName(QStringLiteral("pnlCameras"));
    cameras->setGeometry(kFrame, kBodyTop, kCameraW, kBodyH);
    // The two tiles sit at x 8 and 355 and are 340 wide, so they end at 348 and 695, inside the
    // 703-wide area. Their labels and glyphs sit below them at y 318 to 320.
    w.Panel_cam1 = CameraPanel(cameras, QStringLiteral("Panel_cam1"), 8, 10);
    w.Panel_cam2 = CameraPanel(cameras, QStringLiteral("Panel_cam2"), 355, 10);
    const QFont camLabel = StationFont(14, TFontWeight::Bold);
    w.lblCam1 = MakeLabel(cameras, QStringLiteral("lblCam1"), QStringLiteral("摄像机1号："),
                          camLabel, kText);
    w.lblCam1->setGeometry(10, 318, 90, 28);
    w.RzGlyphStatus_cam1 = Glyph(cameras, QStringLiteral("RzGlyphStatus_cam1"), 102, 320);
    w.lblCam2 = MakeLabel(cameras, QStringLiteral("lblCam2"), QStringLiteral("摄像机2号："),
                          camLabel, kText);
    w.lblCam2->setGeometry(357, 318, 90, 28);
    w.RzGlyphStatus_cam2 = Glyph(cameras, QStringLiteral("RzGlyphStatus_cam2"), 449, 320);

    // Right column.
    auto* column = new TPanel(root, kBody);
    column->setObjectName(QStringLiteral("pnlRight"));
    // Starts right where the camera area ends, at 4 + 703 = 707.
    column->setGeometry(kFrame + kCameraW, kBodyTop, kInner - kCameraW, kBodyH);
    w.lblWeight = MakeLabel(column, QStringLiteral("lblWeight"), QStringLiteral("当前重量：(kg)"),
                            StationFont(19, TFontWeight::Bold), kAccent);
    w.lblWeight->setGeometry(4, 4, 320, 28);
    w.RzLEDDisplay_weight = new TLedDisplay(column);
    w.RzLEDDisplay_weight->setObjectName(QStringLiteral("RzLEDDisplay_weight"));
    w.RzLEDDisplay_weight->setGeometry(4, 34, 320, 70);

    // The indicator and loudspeaker groups mirror each other 160 pixels apart: picture at x 48 or
    // 208, label at 14 or 174, glyph at 104 or 264.
    w.pnlDevices = new TPanel(column, Qt::white);
    w.pnlDevices->setObjectName(QStringLiteral("pnlDevices"));
    w.pnlDevices->setGeometry(4, 110, 320, 124);
    const QFont devLabel = StationFont(13, TFontWeight::Bold);
    w.imgYiBiao = MakeArtLabel(w.pnlDevices, TArt::Indicator, QSize(64, 64));
    w.imgYiBiao->setObjectName(QStringLiteral("imgYiBiao"));
    w.imgYiBiao->move(48, 10);
    w.lblYiBiao = MakeLabel(w.pnlDevices, QStringLiteral("lblYiBiao"), QStringLiteral("地磅仪表："),
                            devLabel, kText, Qt::AlignRight | Qt::AlignVCenter);
    w.lblYiBiao->setGeometry(14, 84, 86, 26);
    w.RzGlyphStatus_yibiao = Glyph(w.pnlDevices, QStringLiteral("RzGlyphStatus_yibiao"), 104, 85);
    w.imgBoBao = MakeArtLabel(w.pnlDevices, TArt::Loudspeaker, QSize(64, 64));
    w.imgBoBao->setObjectName(QStringLiteral("imgBoBao"));
    w.imgBoBao->move(208, 10);
    w.lblBoBao = MakeLabel(w.pnlDevices, QStringLiteral("lblBoBao"), QStringLiteral("语音播报："),
                           devLabel, kText, Qt::AlignRight | Qt::AlignVCenter);
    w.lblBoBao->setGeometry(174, 84, 86, 26);
    w.RzGlyphStatus_bobao = Glyph(w.pnlDevices, QStringLiteral("RzGlyphStatus_bobao"), 264, 85);

    w.lblLog = MakeLabel(column, QStringLiteral("lblLog"), QStringLiteral("日志："),
                         StationFont(14, TFontWeight::Bold), kAccent);
    w.lblLog->setGeometry(4, 240, 100, 24);
    w.RzMemo1 = new QPlainTextEdit(column);
    w.RzMemo1->setObjectName(QStringLiteral("RzMemo1"));
    w.RzMemo1->setReadOnly(true);
    // Once the pane holds kLogPaneLines lines, QPlainTextEdit drops the oldest line as each new
    // one arrives.
    w.RzMemo1->setMaximumBlockCount(TfMain::kLogPaneLines);
    w.RzMemo1->setFont(StationFont(11));
    // Anchored to the column's bottom: y = 355 − 80 − 6 = 269. The pane therefore ends 6 pixels
    // above the column's bottom and starts below the log label, which ends at 264.
    w.RzMemo1->setGeometry(4, kBodyH - 80 - 6, 320, 80);

    // Status bar with a white line on top.
    w.pnlStatus = new TPanel(root, kAccent);
    w.pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    // y = 478 − 4 − 26 = 448, so the bar's bottom meets the frame's bottom border.
    w.pnlStatus->setGeometry(kFrame, kHeight - kFrame - kStatusH, kInner, kStatusH);
    auto* line = new TPanel(w.pnlStatus, Qt::white);
    // A 1-pixel panel drawn across the bar's top row; the labels start at y 1 so they do not cover
    // it.
    line->setGeometry(0, 0, kInner, 1);
    const QFont status = StationFont(12);
    w.scLabel2 = MakeLabel(w.pnlStatus, QStringLiteral("scLabel2"), QStringLiteral("软件版本："),
                           status, Qt::white);
    w.scLabel2->setGeometry(8, 1, 135, kStatusH - 1);
    w.scLabel3 = MakeLabel(w.pnlStatus, QStringLiteral("scLabel3"), QString(), status, Qt::white);
    w.scLabel3->setGeometry(150, 1, 420, kStatusH - 1);
    w.scLabel10 = MakeLabel(w.pnlStatus, QStringLiteral("scLabel10"), QString(), status, Qt::white,
                            Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned from 580 to 1022 (1032 − 590 = 442 wide).
    w.scLabel10->setGeometry(580, 1, kInner - 590, kStatusH - 1);
}
