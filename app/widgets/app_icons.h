#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QLabel;
class QPainter;
class QRectF;

namespace haccp {

// Icons of the Material set, by their usual names ("home", "thermostat"); an "_outlined" or
// "_rounded" variant is drawn with the same glyph. An unknown name draws nothing. A colour of the
// theme in force (its text, muted, accent, … colour) stands for that role: the icon is drawn in the
// role's colour of whatever theme is in force when it is painted. `size` is only a hint: the icon
// is drawn at the size asked for.
[[nodiscard]] QIcon materialIcon(const QString &name, const QColor &color, int size = 24);
// An icon drawn in `color` whatever the theme: white on a photo or on a badge of its own colour.
// (White is the light theme's colour on the accent, which materialIcon would follow into the dark.)
[[nodiscard]] QIcon fixedColourIcon(const QString &name, const QColor &color, int size = 24);
// Shows `icon` on `label` at `size` × `size`, drawn again at every change of theme: a pixmap is a
// picture that keeps the colours it was drawn in. A later call replaces the icon.
void setIconPixmap(QLabel *label, const QIcon &icon, int size);
void setIconPixmap(QLabel *label, const QString &name, const QColor &color, int size);
void paintMaterialIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
[[nodiscard]] bool hasMaterialIcon(const QString &name);

} // namespace haccp
