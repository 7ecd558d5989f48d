#pragma once

#include <QColor>
#include <QString>

namespace haccp {

// A colour for style sheets at the given opacity, e.g. a tint of the danger colour at 12 %.
[[nodiscard]] inline QString rgbaCss(QColor color, qreal alpha = 1.0)
{
    color.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

} // namespace haccp
