/*
 * Converts a supplier between its server JSON and its record. Reading requires an id and is
 * lenient about texts, counts and the last delivery time. CampiFornitore writes back only the six
 * editable text fields.
 */
#include "models/fornitore.h"

#include "models/json_read.h"

namespace haccp {

Fornitore Fornitore::fromJson(const QJsonObject &json)
{
    Fornitore f;
    f.id = json::strictInt(json, QStringLiteral("id"));
    f.nome = json::textForm(json, QStringLiteral("nome"), QString());
    f.partitaIva = json::textForm(json, QStringLiteral("partita_iva"), QString());
    f.indirizzo = json::textForm(json, QStringLiteral("indirizzo"), QString());
    f.telefono = json::textForm(json, QStringLiteral("telefono"), QString());
    f.email = json::textForm(json, QStringLiteral("email"), QString());
    f.note = json::textForm(json, QStringLiteral("note"), QString());
    f.attivo = json::notFalse(json, QStringLiteral("attivo"));
    f.prodottiAttivi = json::intOfTextForm(json, QStringLiteral("prodotti_attivi")).value_or(0);
    // Without a readable last delivery note, ultimaBolla stays an empty optional rather than
    // holding an invalid time.
    if (const auto last = json::instantOfTextForm(json, QStringLiteral("ultima_bolla")))
        f.ultimaBolla = last->toLocalTime();
    return f;
}

QJsonObject CampiFornitore::toJson() const
{
    // Only the editable texts are sent; id, activity, product count and last delivery note are
    // left out.
    return {
        {QStringLiteral("nome"), nome},           {QStringLiteral("partita_iva"), partitaIva},
        {QStringLiteral("indirizzo"), indirizzo}, {QStringLiteral("telefono"), telefono},
        {QStringLiteral("email"), email},         {QStringLiteral("note"), note},
    };
}

} // namespace haccp
