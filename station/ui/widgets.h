#pragma once
// Styled controls of the station's windows. GUI thread only.

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPoint>
#include <QWidget>

#include "station/ui/artwork.h"

// A filled panel with an optional frame of the given width in the accent colour.
class TPanel : public QWidget {
public:
    TPanel(QWidget* parent, const QColor& fill, int frameWidth = 0);
    void SetFill(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_frameWidth;
};

// A title strip: dragging it (or a label on it made transparent with DragThrough) moves its
// top-level window.
class TTitleStrip : public TPanel {
public:
    TTitleStrip(QWidget* parent, const QColor& fill);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_dragging = false;
    QPoint m_grabOffset;
};

// Lets mouse presses on w reach the title strip beneath it.
void DragThrough(QWidget* w);

// A flat button drawing a close or minimise glyph, with a lighter background under the mouse.
class TGlyphButton : public QAbstractButton {
public:
    TGlyphButton(QWidget* parent, TGlyph glyph, const QColor& glyphColour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TGlyph m_glyph;
    QColor m_colour;
    bool m_hover = false;
};

// A status glyph showing one picture of a two-picture list: image 0 green (connected),
// image 1 red (not connected).
class TStatusGlyph : public QWidget {
public:
    explicit TStatusGlyph(QWidget* parent);
    int ImageIndex() const { return m_index; }
    void SetImageIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index = 1;
};

// A seven-segment style numeric display; the caption is drawn right-aligned.
class TLedDisplay : public QWidget {
public:
    explicit TLedDisplay(QWidget* parent);
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption = QStringLiteral("0");
};

// A label showing one of the station's pictures.
QLabel* MakeArtLabel(QWidget* parent, TArt art, QSize size);

// A label with the given font, colour and alignment.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& colour, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

// A rounded frame with a 24 × 24 icon at its left, under an edit box (decoration only).
class TIconFrame : public QWidget {
public:
    TIconFrame(QWidget* parent, TArt icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TArt m_icon;
};

// Places a top-level window in the middle of its screen.
void CentreOnScreen(QWidget& window);
