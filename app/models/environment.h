/*
 * Declares the venue record, whose company registry and contact details are each optional, with a
 * JSON reader and field-by-field equality.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace haccp {

// A venue held on the server.
struct Environment {
    qint64 id = 0;
    QString name;
    QString slug;
    bool isActive = true;
    std::optional<QString> ragioneSociale;
    std::optional<QString> indirizzo;
    std::optional<QString> citta;
    std::optional<QString> cap;
    std::optional<QString> provincia;
    std::optional<QString> partitaIva;
    std::optional<QString> codiceFiscale;
    std::optional<QString> telefono;
    std::optional<QString> email;
    std::optional<QString> pec;
    std::optional<QString> sdi;

    static Environment fromJson(const QJsonObject &json);
    // Defaulted equality compares every field, optional ones included, so a venue with no email
    // differs from one with an empty email.
    bool operator==(const Environment &) const = default;
};

} // namespace haccp
