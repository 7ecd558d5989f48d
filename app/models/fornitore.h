#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace haccp {

// A supplier of the venue.
struct Fornitore {
    qint64 id = 0; // 0 only for the picker's "no supplier"
    QString nome;
    QString partitaIva;
    QString indirizzo;
    QString telefono;
    QString email;
    QString note;
    // An archived supplier is no longer offered at goods receiving.
    bool attivo = true;
    // How many of its products are in stock.
    qint64 prodottiAttivi = 0;
    // The last delivery note, local time.
    std::optional<QDateTime> ultimaBolla;

    // Throws ParseError without a readable id.
    static Fornitore fromJson(const QJsonObject &json);
    bool operator==(const Fornitore &) const = default;
};

// The six fields a supplier is created or edited with, all texts, sent as given (the form trims
// them and cleans the VAT number); an empty field travels as an empty text.
struct CampiFornitore {
    QString nome;
    QString partitaIva;
    QString indirizzo;
    QString telefono;
    QString email;
    QString note;

    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const CampiFornitore &) const = default;
};

} // namespace haccp
