#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;
class QRectF;

namespace haccp {

// Icons of the Material set, by their usual names ("home", "thermostat"); an "_outlined" or
// "_rounded" variant is drawn with the same glyph. An unknown name draws nothing. A colour of the
// theme in force (its text, muted, accent, … colour) stands for that role: the icon is drawn in the
// role's colour of whatever theme is in force when it is painted. `size` is only a hint: the icon
// is drawn at the size asked for.
[[nodiscard]] QIcon materialIcon(const QString &name, const QColor &color, int size = 24);
void paintMaterialIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
[[nodiscard]] bool hasMaterialIcon(const QString &name);

} // namespace haccp
