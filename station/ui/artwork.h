#pragma once
// The station's own pictures, drawn in code so that they stay crisp at any device pixel
// ratio. GUI thread only (QPixmap).

#include <QColor>
#include <QPixmap>

// The station's accent colour (43, 87, 154).
inline const QColor kAccent{43, 87, 154};

enum class TArt {
    Logo,         // 50 × 50 header logo
    Indicator,    // weight indicator picture of the device panel
    Loudspeaker,  // loudspeaker picture of the device panel
    BallGreen,    // 24 × 24 "connected" status ball (image 0 of ImageList1)
    BallRed,      // 24 × 24 "not connected" status ball (image 1)
    Account,      // 24 × 24 account icon (login image 0)
    Password,     // 24 × 24 password icon (login image 1)
    Eye,          // 16 × 16 "reveal the password" button
};

// The picture at the given logical size, rendered for the screen's pixel ratio.
QPixmap DrawArt(TArt art, QSize size);

enum class TGlyph { Close, Minimise };
// Paints a thin white-or-coloured glyph centred in rect.
class QPainter;
void PaintGlyph(QPainter& p, const QRectF& rect, TGlyph glyph, const QColor& colour);
