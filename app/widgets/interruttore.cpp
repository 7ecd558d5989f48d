/*
 * Paints a check box as a switch. The text is on the left, elided to fit; a rounded track sits at
 * the right edge, with a thumb that moves right and grows when checked. The size hints and the
 * track rectangle use the same constants, so the track always ends 2 pixels from the right edge.
 * The whole widget area counts as the click target.
 */
#include "widgets/interruttore.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace haccp {

namespace {

// Track size and the space between the text and the track, in pixels.
constexpr int kTrackW = 40;
constexpr int kTrackH = 22;
constexpr int kGap = 12;

} // namespace

Interruttore::Interruttore(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize Interruttore::sizeHint() const
{
    const QFontMetrics fm(font());
    // With no text, the hint is just the track plus 4. For example, text 60 pixels wide gives 72
    // here and a width of 116.
    const int textW = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + kGap;
    return {textW + kTrackW + 4, std::max(kTrackH + 6, fm.height() + 6)};
}

QSize Interruttore::minimumSizeHint() const
{
    // Equal to the hint, so a layout never squeezes the track over the text.
    return sizeHint();
}

QRect Interruttore::trackRect() const
{
    return {width() - kTrackW - 2, (height() - kTrackH) / 2, kTrackW, kTrackH};
}

bool Interruttore::hitButton(const QPoint &pos) const
{
    // The whole widget is the hit area, so clicking the text toggles too.
    return rect().contains(pos);
}

void Interruttore::paintEvent(QPaintEvent *)
{
    // Colours by role, as the application's palette carries them: accent and the colour on it
    // when on, the muted colour (3:1 or better on any surface) when off.
    const QPalette &pal = palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    if (!text().isEmpty()) {
        p.setPen(pal.color(QPalette::WindowText));
        // The text box ends kGap before the track, matching the gap reserved in sizeHint.
        p.drawText(QRect(0, 0, trackRect().left() - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, trackRect().left() - kGap));
    }
    const QRectF track = QRectF(trackRect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.color(QPalette::Highlight));
    } else {
        p.setPen(QPen(pal.color(QPalette::Midlight), 2));
        p.setBrush(pal.color(QPalette::Base));
    }
    p.drawRoundedRect(track, radius, radius);
    // The track is 20 tall after the 1-pixel inset, giving a 14 thumb when on and 10 when off. Its
    // centre sits one radius in from the matching end.
    const qreal thumb = on ? track.height() - 6 : track.height() - 10;
    const qreal cx = on ? track.right() - radius : track.left() + radius;
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(on ? QPalette::HighlightedText : QPalette::Midlight));
    p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
    // The ring is drawn only while focused and the focusTastiera property is true, 2 pixels
    // outside the track.
    if (hasFocus() && property("focusTastiera").toBool()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(trackRect()).adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}

} // namespace haccp
