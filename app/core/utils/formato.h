#pragma once

#include "models/haccp.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace haccp {

// Values from the backend turned into the Italian texts shown on screen. Every formatter accepts
// numbers or texts (decimal point or comma) or nothing, and never fails: it gives a placeholder.
// Formatters that depend on the clock take today's date or the current time as an argument.
class Formato {
public:
    Formato() = delete;

    // One decimal only when there is a fraction, decimal comma: 4 -> "4", 4.25 -> "4,3"; "–" for nothing.
    [[nodiscard]] static QString gradi(const QJsonValue &value);
    [[nodiscard]] static QString gradi(std::optional<double> value);
    [[nodiscard]] static QString gradi(double value) { return gradi(std::optional<double>(value)); }

    // Exactly one decimal and " °C": 4 -> "4,0 °C"; "—" for nothing.
    [[nodiscard]] static QString temperatura(const QJsonValue &value);
    [[nodiscard]] static QString temperatura(std::optional<double> value);
    [[nodiscard]] static QString temperatura(double value) { return temperatura(std::optional<double>(value)); }

    // Up to three decimals without trailing zeros, then " " and the unit when given: "1,5 kg".
    [[nodiscard]] static QString quantita(const QJsonValue &value, const QString &unit = {});
    [[nodiscard]] static QString quantita(std::optional<double> value, const QString &unit = {});
    [[nodiscard]] static QString quantita(double value, const QString &unit = {})
    {
        return quantita(std::optional<double>(value), unit);
    }

    // Status of a stock item or lot.
    [[nodiscard]] static QString stato(const std::optional<QString> &status, bool diviso = false);
    // Reason a stock item was removed.
    [[nodiscard]] static QString motivo(const std::optional<QString> &reason);

    // An ISO-8601 instant in local time as "dd/MM/yyyy HH:mm"; empty when absent or unreadable.
    [[nodiscard]] static QString istante(const QJsonValue &value);
    [[nodiscard]] static QString istante(const std::optional<QDateTime> &value);

    // Every whole-word yyyy-MM-dd (not the date of a date-time) rewritten as dd/MM/yyyy.
    [[nodiscard]] static QString dateNelTesto(const QString &text);

    // A text that begins with yyyy-MM-dd as dd/MM/yyyy; any other text unchanged.
    [[nodiscard]] static QString giorno(const QJsonValue &value);
    [[nodiscard]] static QString giorno(const QString &text);
    [[nodiscard]] static QString giorno(const std::optional<QString> &text);
    [[nodiscard]] static QString giorno(const QDate &date);

    // A text that begins with H:MM or HH:MM as HH:MM; any other text unchanged.
    [[nodiscard]] static QString ora(const QJsonValue &value);
    [[nodiscard]] static QString ora(const QString &text);
    [[nodiscard]] static QString ora(const std::optional<QString> &text);

    // (ticked, total) of a checklist's items; none when the list is empty or nothing is ticked.
    using Spuntate = std::optional<std::pair<int, int>>;
    [[nodiscard]] static Spuntate vociSpuntate(const QList<ChecklistItem> &voci);
    [[nodiscard]] static Spuntate vociSpuntate(const QJsonArray &voci);

    // "Completata", "Parziale · 3 di 5" or "Non completata".
    [[nodiscard]] static QString esito(const QString &status, const QList<ChecklistItem> &voci);
    [[nodiscard]] static QString esito(const QString &status, const QJsonArray &voci);

    // Whole calendar days from `today` to the date (negative in the past); none when unreadable.
    [[nodiscard]] static std::optional<qint64> giorniA(const QJsonValue &value, const QDate &today);
    [[nodiscard]] static std::optional<qint64> giorniA(const QDateTime &value, const QDate &today);
    [[nodiscard]] static std::optional<qint64> giorniA(const QDate &value, const QDate &today);

    // How long before `now` the instant was: "da pochi minuti", "da 12 min", "da 3 h", "da 1 giorno",
    // "da 4 giorni"; empty when unreadable.
    [[nodiscard]] static QString daQuanto(const QJsonValue &value, const QDateTime &now);
    [[nodiscard]] static QString daQuanto(const QDateTime &value, const QDateTime &now);

private:
    [[nodiscard]] static std::optional<double> numero(const QJsonValue &value);
};

} // namespace haccp
