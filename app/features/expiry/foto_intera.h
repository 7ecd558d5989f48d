#pragma once

#include <QString>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// The full photo of a product, zoomable.
QCoro::Task<> mostraFoto(QWidget *context, QString nome, QString indirizzo);

} // namespace haccp
