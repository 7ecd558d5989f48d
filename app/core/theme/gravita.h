#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace haccp {

// The label of a severity ("Critica", "Alta", "Bassa", otherwise "Media") and its colour: danger
// for the first two, muted for "bassa", warning for anything else.
[[nodiscard]] QString etichettaGravita(const QString &severity);
[[nodiscard]] QColor coloreGravita(const QWidget *context, const QString &severity);

} // namespace haccp
