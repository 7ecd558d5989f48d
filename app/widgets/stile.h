#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cmath>

namespace haccp {

// A colour for style sheets at the given opacity, e.g. a tint of the danger colour at 12 %.
[[nodiscard]] inline QString rgbaCss(QColor color, qreal alpha = 1.0)
{
    color.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// `base` at a size in pixels (rounded), a weight, upright unless asked: the fonts of painted rows.
[[nodiscard]] inline QFont fontOf(const QFont &base, qreal px, int weight = QFont::Normal, bool italic = false)
{
    QFont f(base);
    f.setPixelSize(int(std::lround(px)));
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

} // namespace haccp
