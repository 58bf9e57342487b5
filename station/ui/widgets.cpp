/*
 * Draws the station's custom controls and gives them their behaviour: filled panels with accent
 * frames, a title strip that drags its top-level window, flat glyph buttons with hover
 * highlighting, two-state status balls, a seven-segment display assembled from QPainterPath bars,
 * label factories and centring on the screen. Each control keeps a little state of its own and
 * repaints through update(); SetImageIndex and SetCaption skip the repaint when the value is
 * unchanged.
 */
#include "station/ui/widgets.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <array>

TPanel::TPanel(QWidget* parent, const QColor& fill, int frameWidth)
    : QWidget(parent), m_fill(fill), m_frameWidth(frameWidth) {}

void TPanel::SetFill(const QColor& fill) {
    m_fill = fill;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill covers the whole widget first, then four accent bars are painted over its edges,
    // inside its bounds. Example: a 100×40 panel with frame width 2 gets 100×2 bars at top and
    // bottom and 2×40 bars at left and right.
    p.fillRect(rect(), m_fill);
    if (m_frameWidth > 0) {
        const int w = m_frameWidth;
        p.fillRect(0, 0, width(), w, kAccent);
        p.fillRect(0, height() - w, width(), w, kAccent);
        p.fillRect(0, 0, w, height(), kAccent);
        p.fillRect(width() - w, 0, w, height(), kAccent);
    }
}

TTitleStrip::TTitleStrip(QWidget* parent, const QColor& fill) : TPanel(parent, fill) {}

void TTitleStrip::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; other presses go to TPanel's handling.
    if (event->button() != Qt::LeftButton) return TPanel::mousePressEvent(event);
    m_dragging = true;
    // The cursor's offset from the frame's top-left is kept so the window moves without jumping:
    // frame at (100,50) and cursor at (130,60) store (30,10), and a cursor at (230,160) then puts
    // the frame at (200,150).
    m_grabOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void TTitleStrip::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a drag in progress are passed on.
    if (!m_dragging) return TPanel::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - m_grabOffset);
    event->accept();
}

void TTitleStrip::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any button ends the drag.
    m_dragging = false;
    TPanel::mouseReleaseEvent(event);
}

void DragThrough(QWidget* w) {
    // The widget ignores the mouse, so presses reach whatever lies beneath it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

TGlyphButton::TGlyphButton(QWidget* parent, TGlyph glyph, const QColor& glyphColour)
    : QAbstractButton(parent), m_glyph(glyph), m_colour(glyphColour) {
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves keyboard focus where it was, such as in an edit box.
    setFocusPolicy(Qt::NoFocus);
}

void TGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_hover || isDown()) {
        const bool close = m_glyph == TGlyph::Close;
        // Close hovers solid red; other glyphs get translucent white over what the parent draws;
        // darker(120) dims either while pressed.
        const QColor hover = close ? QColor(232, 17, 35) : QColor(255, 255, 255, 50);
        p.fillRect(rect(), isDown() ? hover.darker(120) : hover);
    }
    // On a hovered close button the glyph turns white against the red.
    const QColor glyph = (m_hover && m_glyph == TGlyph::Close) ? Qt::white : m_colour;
    PaintGlyph(p, QRectF(rect()), m_glyph, glyph);
}

void TGlyphButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TGlyphButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

TStatusGlyph::TStatusGlyph(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
}

void TStatusGlyph::SetImageIndex(int index) {
    // The main window sets all four glyphs on each report; unchanged ones skip the repaint.
    if (index == m_index) return;
    m_index = index;
    update();
}

void TStatusGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Index 0 draws green; any other value, the initial 1 included, draws red.
    p.drawPixmap(0, 0, DrawArt(m_index == 0 ? TArt::BallGreen : TArt::BallRed, QSize(24, 24)));
}

TLedDisplay::TLedDisplay(QWidget* parent) : QWidget(parent) {}

void TLedDisplay::SetCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    update();
}

namespace {

// Segments a..g of the digits 0 to 9 (bit 0 = a, top; clockwise; bit 6 = g, middle).
constexpr std::array<int, 10> kDigitSegments{0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                             0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// One segment as a hexagon-ended bar between a and b, thickness t.
QPainterPath Segment(QPointF a, QPointF b, qreal t) {
    QPainterPath path;
    const bool horizontal = qFuzzyCompare(a.y(), b.y());
    // Half the thickness: each end tapers to a point over this length, which gives the hexagon.
    const qreal h = t / 2;
    if (horizontal) {
        path.moveTo(a.x(), a.y());
        path.lineTo(a.x() + h, a.y() - h);
        path.lineTo(b.x() - h, b.y() - h);
        path.lineTo(b.x(), b.y());
        path.lineTo(b.x() - h, b.y() + h);
        path.lineTo(a.x() + h, a.y() + h);
    } else {
        path.moveTo(a.x(), a.y());
        path.lineTo(a.x() + h, a.y() + h);
        path.lineTo(b.x() + h, b.y() - h);
        path.lineTo(b.x(), b.y());
        path.lineTo(b.x() - h, b.y() - h);
        path.lineTo(a.x() - h, a.y() + h);
    }
    path.closeSubpath();
    return path;
}

void PaintCell(QPainter& p, const QRectF& cell, int segments, const QColor& on, const QColor& off) {
    // Proportions follow the cell width: thickness is 16% of it and each bar stops short of the
    // corners by 22% of the thickness so neighbours do not touch. Example: a 20-pixel-wide cell
    // gives t 3.2 and gap 0.704.
    const qreal t = cell.width() * 0.16;
    const qreal gap = t * 0.22;
    // Insetting by half a thickness keeps the bars' outer edges inside the cell.
    const qreal l = cell.left() + t / 2, r = cell.right() - t / 2;
    const qreal top = cell.top() + t / 2, mid = cell.center().y(), bot = cell.bottom() - t / 2;
    const std::array<QPainterPath, 7> seg{
        Segment({l + gap, top}, {r - gap, top}, t),  // a
        Segment({r, top + gap}, {r, mid - gap}, t),  // b
        Segment({r, mid + gap}, {r, bot - gap}, t),  // c
        Segment({l + gap, bot}, {r - gap, bot}, t),  // d
        Segment({l, mid + gap}, {l, bot - gap}, t),  // e
        Segment({l, top + gap}, {l, mid - gap}, t),  // f
        Segment({l + gap, mid}, {r - gap, mid}, t),  // g
    };
    // Unlit segments are still filled in the off colour, which gives the dim ghost digits.
    for (int i = 0; i < 7; ++i) p.fillPath(seg[i], (segments >> i) & 1 ? on : off);
}

}  // namespace

void TLedDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(12, 18, 30));
    const QColor on(255, 64, 48);
    const QColor off(255, 64, 48, 22);
    const qreal margin = 8;
    // Example: a 200×50 display gives cellH 34, cellW 17.68 and pitch about 23.34, so 184 / 23.34
    // yields 7 cells.
    const qreal cellH = height() - 2 * margin;
    const qreal cellW = cellH * 0.52;
    const qreal pitch = cellW * 1.32;
    // At least one cell is drawn even when the widget is narrower than one pitch.
    const int cells = qMax(1, static_cast<int>((width() - 2 * margin) / pitch));
    // Right-aligned: the last character sits in the last cell; unused cells show dimmed 8s.
    const QString text = m_caption.right(cells);
    for (int i = 0; i < cells; ++i) {
        // Cells step left from the right margin by pitch, with the pitch − cellW spacing on each
        // cell's left.
        const qreal x = width() - margin - (cells - i) * pitch + (pitch - cellW);
        const QRectF cell(x, margin, cellW, cellH);
        // Maps cell i to the caption: with 7 cells and caption "1234", ci is i − 3, so cells 0 to
        // 2 stay blank and cell 3 shows '1'.
        const int ci = i - (cells - static_cast<int>(text.size()));
        int segments = 0;
        if (ci >= 0) {
            const QChar c = text.at(ci);
            if (c.isDigit()) segments = kDigitSegments[c.digitValue()];
            // Any other character, a decimal point included, leaves every segment of its cell
            // dimmed.
            if (c == QLatin1Char('-')) segments = 0x40;
        }
        PaintCell(p, cell, segments, on, off);
    }
}

QLabel* MakeArtLabel(QWidget* parent, TArt art, QSize size) {
    auto* label = new QLabel(parent);
    label->setPixmap(DrawArt(art, size));
    // The fixed size equals the drawn art, so a layout cannot stretch the picture.
    label->setFixedSize(size);
    return label;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& colour, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    // Labels also show texts from the cloud and from files: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    // The colour goes into the palette's WindowText role, which QLabel uses for its text.
    label->setPalette(pal);
    return label;
}

TIconFrame::TIconFrame(QWidget* parent, TArt icon) : QWidget(parent), m_icon(icon) {}

void TIconFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(196, 206, 222), 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The icon sits 8 px in, vertically centred: a 40-high frame draws it at y 8.
    p.drawPixmap(8, (height() - 24) / 2, DrawArt(m_icon, QSize(24, 24)));
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    // With no screen the window stays where it is.
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // availableGeometry leaves out the desktop's reserved areas, so the window is centred in the
    // usable part.
    window.move(area.left() + (area.width() - window.width()) / 2,
                area.top() + (area.height() - window.height()) / 2);
}
