#pragma once

#include <QColor>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace haccp::home {

// Makes `frame` one of the dashboard's cards with a column of 14-pixel margins, and returns it.
QVBoxLayout *comeScheda(QFrame *frame, const QString &name);
// The header of a card: an icon in `colore` and the bold title; returns its row for more.
QHBoxLayout *intestazione(QVBoxLayout *column, QWidget *owner, const QString &icon, const QColor &colore, const QString &titolo);
// A label of the given style: pixel size, weight, colour (invalid: the text colour).
QLabel *testo(const QString &text, QWidget *parent, int pixels, int weight = 400, const QColor &colore = {});
// A muted line of a card, wrapped.
QLabel *rigaTenue(const QString &text, const QString &name, QWidget *parent);
// Empties a layout (and the layouts in it), its widgets going later.
void svuota(QLayout *layout);

} // namespace haccp::home
