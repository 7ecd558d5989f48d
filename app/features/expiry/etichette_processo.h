#pragma once

#include "models/stock.h"

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace haccp {

// The status text of a process label on `today`: "Consumato", "Rimosso", "Scaduto",
// "Scade oggi/domani" or "Valido (N gg)".
[[nodiscard]] QString testoStatoEtichetta(const QuickLabel &label, const QDate &today);
// Its status colour: green consumed, slate removed, red expired, teal otherwise.
[[nodiscard]] QColor coloreStatoEtichetta(const QuickLabel &label, const QDate &today);
// The body that removes a label, from the removal sheet's answer: "status", "removal_reason",
// "notes" and "create_nc" (true unless the answer says otherwise); never "cascade_children".
[[nodiscard]] QJsonObject corpoRimozioneEtichetta(const QJsonObject &risposta);
// What describes a process label's type.
struct InfoTipo {
    QString titolo;
    QString plurale;
    QString verbo;
    QString timbro; // the word stamped on the label
    QColor colore;
    QString icona; // a Material icon name
};
// The type codes, in the order offered.
[[nodiscard]] const QStringList &tipiEtichetta();
// The record of a type; any code but "apertura" and "abbattitura" reads as "scongelamento".
[[nodiscard]] const InfoTipo &infoTipo(const QString &type);

} // namespace haccp
