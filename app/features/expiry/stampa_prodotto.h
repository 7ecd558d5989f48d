#pragma once

#include "models/stock.h"

#include <QJsonObject>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class StateScope;

// The addresses printed in QR codes: the server base as stored (a trailing "/" kept) and the
// backend's look-up path of the record's token.
[[nodiscard]] QString indirizzoQrProdotto(const QString &serverBase, const QString &token);
[[nodiscard]] QString indirizzoQrLotto(const QString &serverBase, const QString &token);

// The body of the backend's product label; `oggi` is the preparation date printed.
[[nodiscard]] QJsonObject corpoEtichettaProdotto(const ExpiryItem &item, const std::optional<QString> &indirizzo,
                                                 const QDate &oggi, int copie);

// Prints `copie` labels of the product on the NIIMBOT printer or through the backend, as the
// device is set at the moment of the call. Every failure reaches the caller.
QCoro::Task<> stampaEtichettaProdotto(StateScope &scope, ExpiryItem item, int copie = 1);

} // namespace haccp
