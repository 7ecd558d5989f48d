/*
 * Reads a venue from a server JSON object. Id, name and slug become plain values, the activity
 * flag defaults to true, and each company, address and contact field becomes an optional text.
 */
#include "models/environment.h"

#include "models/json_read.h"

namespace haccp {

Environment Environment::fromJson(const QJsonObject &json)
{
    Environment e;
    e.id = json::integerOrZero(json, QStringLiteral("id"));
    e.name = json::text(json, QStringLiteral("name"));
    e.slug = json::text(json, QStringLiteral("slug"));
    // A missing activity flag reads as an active venue.
    e.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    // The registry and contact fields are not passed through any empty-text filter: each keeps
    // exactly what textOpt reports, absence included.
    e.ragioneSociale = json::textOpt(json, QStringLiteral("ragione_sociale"));
    e.indirizzo = json::textOpt(json, QStringLiteral("indirizzo"));
    e.citta = json::textOpt(json, QStringLiteral("citta"));
    e.cap = json::textOpt(json, QStringLiteral("cap"));
    e.provincia = json::textOpt(json, QStringLiteral("provincia"));
    e.partitaIva = json::textOpt(json, QStringLiteral("partita_iva"));
    e.codiceFiscale = json::textOpt(json, QStringLiteral("codice_fiscale"));
    e.telefono = json::textOpt(json, QStringLiteral("telefono"));
    e.email = json::textOpt(json, QStringLiteral("email"));
    e.pec = json::textOpt(json, QStringLiteral("pec"));
    e.sdi = json::textOpt(json, QStringLiteral("sdi"));
    return e;
}

} // namespace haccp
