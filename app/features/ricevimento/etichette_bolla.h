#pragma once

#include "models/stock.h"

#include <QList>
#include <QString>
#include <qcorotask.h>

class QWidget;

namespace haccp {

// The main button of the labels sheet: what is left to print, given how many labels wait and
// whether some product is already printed.
[[nodiscard]] QString etichettaStampaBolla(bool inCorso, int daStampare, bool qualcunoStampato);
// The prefix of a print that stopped after `inviate` labels of this run.
[[nodiscard]] QString prefissoStampaFermata(int inviate);

// Proposes the QR labels of the products a delivery just created, in one sheet over the window of
// `context`: copies per product (1 each, 0 to 20), one button that prints them one after the other.
// Completes when the sheet closes; shows nothing for an empty list.
QCoro::Task<> proponiEtichetteBolla(QWidget *context, QList<ExpiryItem> prodotti);

} // namespace haccp
