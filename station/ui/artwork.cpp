/*
 * Draws the station's pictures with QPainter into pixmaps. DrawArt sizes a transparent pixmap for
 * the device pixel ratio, paints in logical coordinates with antialiasing, and picks one private
 * routine per TArt value. Most routines scale a fixed design grid by u = width / grid (50 for the
 * logo, 64 for the indicator and loudspeaker, 24 for the account and password icons, 16 for the
 * eye), so each picture keeps its shape at any requested size. PaintGlyph instead draws into the
 * caller's painter and restores that painter's state afterwards.
 */
#include "station/ui/artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

void DrawBall(QPainter& p, const QRectF& r, const QColor& base) {
    // The ball is inset 2 px so its 1 px outline stays inside the pixmap. The gradient centre is
    // shifted up-left by 18% and 22% of the ball's size for a highlight, with a radius of 62% of
    // its width; for a 24 px pixmap that is a 20 px disc with the highlight 3.6 and 4.4 px off
    // centre.
    const QRectF ball = r.adjusted(2, 2, -2, -2);
    QRadialGradient g(ball.center() - QPointF(ball.width() * 0.18, ball.height() * 0.22),
                      ball.width() * 0.62);
    g.setColorAt(0.0, base.lighter(175));
    g.setColorAt(0.45, base);
    g.setColorAt(1.0, base.darker(165));
    p.setPen(QPen(base.darker(200), 1.0));
    p.setBrush(g);
    p.drawEllipse(ball);
}

void DrawLogo(QPainter& p, const QRectF& r) {
    // A white scale deck with a truck silhouette on a rounded accent tile.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    // The corner radius is 18% of the size, which is 9 px on the 50 px logo.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.width() * 0.18, r.height() * 0.18);
    // Design grid of 50 units, so at 50 × 50 one unit is one pixel.
    const qreal u = r.width() / 50.0;
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(r.left() + 4 * u, r.top() + 4 * u, 42 * u, 42 * u), 7 * u, 7 * u);
    p.setBrush(Qt::white);
    // Cargo box and cab.
    p.drawRect(QRectF(r.left() + 9 * u, r.top() + 14 * u, 21 * u, 13 * u));
    QPainterPath cab;
    cab.moveTo(r.left() + 31 * u, r.top() + 18 * u);
    cab.lineTo(r.left() + 37 * u, r.top() + 18 * u);
    cab.lineTo(r.left() + 41 * u, r.top() + 23 * u);
    cab.lineTo(r.left() + 41 * u, r.top() + 27 * u);
    cab.lineTo(r.left() + 31 * u, r.top() + 27 * u);
    cab.closeSubpath();
    p.drawPath(cab);
    // Wheels.
    p.drawEllipse(QPointF(r.left() + 15 * u, r.top() + 30 * u), 3 * u, 3 * u);
    p.drawEllipse(QPointF(r.left() + 35 * u, r.top() + 30 * u), 3 * u, 3 * u);
    // The deck of the weighbridge with its two load cells.
    p.drawRect(QRectF(r.left() + 7 * u, r.top() + 34 * u, 36 * u, 3 * u));
    p.drawRect(QRectF(r.left() + 10 * u, r.top() + 37 * u, 4 * u, 4 * u));
    p.drawRect(QRectF(r.left() + 36 * u, r.top() + 37 * u, 4 * u, 4 * u));
}

void DrawIndicator(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 64.0;
    const QRectF body(r.left() + 3 * u, r.top() + 10 * u, 58 * u, 44 * u);
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    g.setColorAt(0, QColor(236, 240, 246));
    g.setColorAt(1, QColor(190, 200, 214));
    p.setPen(QPen(QColor(90, 100, 120), 1.2 * u));
    p.setBrush(g);
    p.drawRoundedRect(body, 5 * u, 5 * u);
    // Display window with a green reading.
    const QRectF lcd(body.left() + 6 * u, body.top() + 6 * u, body.width() - 12 * u, 16 * u);
    p.setBrush(QColor(20, 36, 28));
    p.drawRoundedRect(lcd, 2 * u, 2 * u);
    p.setPen(QPen(QColor(80, 240, 120), 1.8 * u, Qt::SolidLine, Qt::RoundCap));
    // Five digit marks spaced 8 units apart, running inward from the display's right edge; each
    // mark is three strokes (top, right side, bottom).
    for (int i = 0; i < 5; ++i) {
        const qreal x = lcd.right() - (6 + i * 8) * u;
        p.drawLine(QPointF(x - 4 * u, lcd.top() + 4 * u), QPointF(x, lcd.top() + 4 * u));
        p.drawLine(QPointF(x, lcd.top() + 4 * u), QPointF(x, lcd.bottom() - 4 * u));
        p.drawLine(QPointF(x - 4 * u, lcd.bottom() - 4 * u), QPointF(x, lcd.bottom() - 4 * u));
    }
    // Keys.
    p.setPen(QPen(QColor(70, 80, 100), 0.8 * u));
    // The outer keys are red and green and the middle two use the accent colour. Key i starts at 7
    // + 12.5·i units into the body, so the fourth key ends at 53.5 units, inside the 58-unit body.
    const QColor keys[] = {QColor(220, 70, 60), kAccent, kAccent, QColor(60, 160, 80)};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(keys[i]);
        p.drawRoundedRect(
            QRectF(body.left() + (7 + i * 12.5) * u, body.top() + 28 * u, 9 * u, 7 * u), 1.5 * u,
            1.5 * u);
    }
}

void DrawLoudspeaker(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 64.0;
    QPainterPath cone;
    cone.moveTo(r.left() + 10 * u, r.top() + 24 * u);
    cone.lineTo(r.left() + 20 * u, r.top() + 24 * u);
    cone.lineTo(r.left() + 34 * u, r.top() + 12 * u);
    cone.lineTo(r.left() + 34 * u, r.top() + 52 * u);
    cone.lineTo(r.left() + 20 * u, r.top() + 40 * u);
    cone.lineTo(r.left() + 10 * u, r.top() + 40 * u);
    cone.closeSubpath();
    p.setPen(QPen(kAccent.darker(130), 1.5 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kAccent);
    p.drawPath(cone);
    p.setBrush(Qt::NoBrush);
    // Three sound waves of radius 8, 15 and 22 units around (36, 32). Angles are in sixteenths of
    // a degree, so −45·16 with a span of 90·16 draws a 90° arc facing right.
    for (int i = 0; i < 3; ++i) {
        const qreal rad = (8 + i * 7) * u;
        const QRectF arc(r.left() + 36 * u - rad, r.top() + 32 * u - rad, 2 * rad, 2 * rad);
        p.setPen(QPen(kAccent, 2.6 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
}

void DrawAccount(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 24.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    // The head is a circle of radius 4.5 units centred 8 units down. The shoulders are a cubic
    // arch from 3.5 to 20.5 units, closed by a straight base at 21 units.
    p.drawEllipse(QPointF(r.center().x(), r.top() + 8 * u), 4.5 * u, 4.5 * u);
    QPainterPath body;
    body.moveTo(r.left() + 3.5 * u, r.top() + 21 * u);
    body.cubicTo(r.left() + 3.5 * u, r.top() + 12.5 * u, r.left() + 20.5 * u, r.top() + 12.5 * u,
                 r.left() + 20.5 * u, r.top() + 21 * u);
    body.closeSubpath();
    p.drawPath(body);
}

void DrawPassword(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 24.0;
    p.setPen(QPen(kAccent, 2.2 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The padlock shackle is the upper half (0 to 180°) of a 10 × 12-unit ellipse. Short lines
    // carry its legs down into the body drawn next.
    p.drawArc(QRectF(r.left() + 7 * u, r.top() + 3 * u, 10 * u, 12 * u), 0, 180 * 16);
    p.drawLine(QPointF(r.left() + 7 * u, r.top() + 9 * u),
               QPointF(r.left() + 7 * u, r.top() + 11 * u));
    p.drawLine(QPointF(r.left() + 17 * u, r.top() + 9 * u),
               QPointF(r.left() + 17 * u, r.top() + 11 * u));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(r.left() + 4 * u, r.top() + 10.5 * u, 16 * u, 11 * u), 2 * u, 2 * u);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.center().x(), r.top() + 15 * u), 1.6 * u, 1.6 * u);
    p.drawRect(QRectF(r.center().x() - 0.7 * u, r.top() + 15 * u, 1.4 * u, 3.5 * u));
}

void DrawEye(QPainter& p, const QRectF& r) {
    const qreal u = r.width() / 16.0;
    // The eye outline is two quadratic curves meeting at the ends of the centre line, one bending
    // through the top and one through the bottom.
    QPainterPath lid;
    lid.moveTo(r.left() + 1 * u, r.center().y());
    lid.quadTo(r.center().x(), r.top() + 1 * u, r.right() - 1 * u, r.center().y());
    lid.quadTo(r.center().x(), r.bottom() - 1 * u, r.left() + 1 * u, r.center().y());
    p.setPen(QPen(QColor(110, 120, 135), 1.3 * u));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 120, 135));
    p.drawEllipse(r.center(), 2.4 * u, 2.4 * u);
}

}  // namespace

QPixmap DrawArt(TArt art, QSize size) {
    // Without a QGuiApplication the ratio falls back to 1. The pixmap holds size × dpr device
    // pixels but reports the logical size, so at ratio 2 a 24 × 24 request holds 48 × 48 pixels.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Routines draw in this logical rectangle, and the painter maps it to device pixels through
    // the pixmap's ratio.
    const QRectF r(QPointF(0, 0), QSizeF(size));
    switch (art) {
        case TArt::Logo:
            DrawLogo(p, r);
            break;
        case TArt::Indicator:
            DrawIndicator(p, r);
            break;
        case TArt::Loudspeaker:
            DrawLoudspeaker(p, r);
            break;
        case TArt::BallGreen:
            DrawBall(p, r, QColor(40, 190, 70));
            break;
        case TArt::BallRed:
            DrawBall(p, r, QColor(220, 45, 45));
            break;
        case TArt::Account:
            DrawAccount(p, r);
            break;
        case TArt::Password:
            DrawPassword(p, r);
            break;
        case TArt::Eye:
            DrawEye(p, r);
            break;
    }
    // A TArt value not handled above returns the pixmap still fully transparent.
    return pm;
}

void PaintGlyph(QPainter& p, const QRectF& rect, TGlyph glyph, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::SquareCap));
    // The half-length is 5 px whatever rect's size, so the cross spans 10 × 10 px around the
    // centre.
    const QPointF c = rect.center();
    const qreal h = 5.0;
    if (glyph == TGlyph::Close) {
        p.drawLine(c + QPointF(-h, -h), c + QPointF(h, h));
        p.drawLine(c + QPointF(-h, h), c + QPointF(h, -h));
    } else {
        // The minimise bar is a single 10 px line through the centre, half a pixel lower.
        p.drawLine(c + QPointF(-h, 0.5), c + QPointF(h, 0.5));
    }
    p.restore();
}
