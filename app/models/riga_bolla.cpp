/*
 * Turns a RigaBolla into the JSON line of a delivery note: five text keys always go out as held,
 * and the rest only when the line carries them.
 */
#include "models/riga_bolla.h"

#include "models/json_read.h"

namespace haccp {

QJsonObject RigaBolla::toJson() const
{
    QJsonObject line{
        {QStringLiteral("testo_originale"), testoOriginale},
        {QStringLiteral("prodotto"), prodotto},
        {QStringLiteral("quantita"), quantita},
        {QStringLiteral("unita"), unita},
        {QStringLiteral("lotto"), lotto},
    };
    const QString pieces = pezzi.trimmed();
    if (!pieces.isEmpty())
        line.insert(QStringLiteral("pezzi"), pieces);
    if (scadenza)
        line.insert(QStringLiteral("scadenza"), json::dateOnly(*scadenza));
    if (!reso.isEmpty()) {
        line.insert(QStringLiteral("reso"), reso);
        // A returned line sends nota_reso even when it is empty.
        line.insert(QStringLiteral("nota_reso"), notaReso);
    }
    return line;
}

} // namespace haccp
