/*
 * Draws a status pill. sizeHint measures the label in an 11 px demi-bold font, adds the padding
 * and an optional icon or dot, and paintEvent lays out the same pieces left to right. The colour
 * is stored as a ThemeTint and resolved for the light or dark theme whenever it is read, so each
 * paint uses the theme then in force. set() replaces all four values and calls updateGeometry,
 * because the width depends on the label and on what comes before it.
 */
#include "widgets/status_badge.h"

#include "widgets/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace haccp {

namespace {
constexpr int kPadX = 8;
constexpr int kHeight = 22;
constexpr int kIcon = 13;
constexpr int kDot = 7;
constexpr int kGap = 5;
} // namespace

StatusBadge::StatusBadge(QString label, QColor color, bool dot, QString icon, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_color(color), m_dot(dot), m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("statusBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor StatusBadge::color() const
{
    return m_color.in(themeColors(isDarkContext(this)));
}

void StatusBadge::set(QString label, QColor color, bool dot, QString icon)
{
    m_label = std::move(label);
    m_color = color;
    m_dot = dot;
    m_icon = std::move(icon);
    updateGeometry();
    update();
}

QFont StatusBadge::labelFont() const
{
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize StatusBadge::sizeHint() const
{
    const int text = QFontMetrics(labelFont()).horizontalAdvance(m_label);
    int lead = 0;
    // An icon takes precedence over the dot. For example, a 40 px label with a dot gives 16+12+40
    // = 68 × 22, and with an icon 16+18+40 = 74 × 22.
    if (showsIcon())
        lead = kIcon + kGap;
    else if (showsDot())
        lead = kDot + kGap;
    return {kPadX * 2 + lead + text, kHeight};
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border inside the widget. A radius of half the height
    // gives fully round ends.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = color();
    QColor fill = ink;
    // The fill and the border are the same ink at 12 % and 55 % opacity.
    fill.setAlphaF(0.12f);
    QColor border = ink;
    border.setAlphaF(0.55f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    const qreal radius = box.height() / 2;
    p.drawRoundedRect(box, radius, radius);
    qreal x = kPadX;
    const qreal mid = height() / 2.0;
    if (showsIcon()) {
        paintMaterialIcon(p, QRectF(x, mid - kIcon / 2.0, kIcon, kIcon), m_icon, ink);
        x += kIcon + kGap;
    } else if (showsDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(x + kDot / 2.0, mid), kDot / 2.0, kDot / 2.0);
        x += kDot + kGap;
    }
    p.setPen(ink);
    p.setFont(labelFont());
    // The text box runs from after the icon or dot to the right padding plus one pixel, centred
    // vertically.
    p.drawText(QRectF(x, 0, width() - x - kPadX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace haccp
