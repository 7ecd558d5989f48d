#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The recipe ideas the backend builds from what is in stock and about to expire, and the dose
// of a recipe in the unit of the lot it is taken from.
namespace haccp {

// A stock item or process label that can supply an ingredient.
struct FonteIngrediente {
    QString tipo = QStringLiteral("null"); // "etichetta" for a process label, else a stock item
    qint64 id = 0;
    QString nome;
    qint64 giorni = 0; // days to its expiry
    QDateTime scadenza;
    QString lotto;
    std::optional<double> residuo;
    std::optional<QString> unita;
    bool simile = false; // matched by similarity, not exactly

    // An unreadable or missing "scadenza" expires at `now`.
    static FonteIngrediente fromJson(const QJsonObject &json, const QDateTime &now);
    [[nodiscard]] bool etichetta() const { return tipo == QLatin1String("etichetta"); }
    bool operator==(const FonteIngrediente &) const = default;
};

// An ingredient of an idea.
struct IngredienteIdea {
    QString nome;
    QString dose;                         // as written: number, unit or none, words
    QString stato = QStringLiteral("manca"); // "scade", "magazzino", "dispensa", "manca"
    std::optional<FonteIngrediente> fonte;
    QList<FonteIngrediente> alternative;

    static IngredienteIdea fromJson(const QJsonObject &json, const QDateTime &now);
    bool operator==(const IngredienteIdea &) const = default;
};

// A recipe idea.
struct IdeaRicetta {
    QString chiave = QStringLiteral("null"); // sent back when it is prepared
    QString nome;
    QString categoria;
    std::optional<qint64> porzioni;
    qint64 giorni = 3; // days the preparation keeps
    QString procedimento;
    QList<IngredienteIdea> ingredienti;
    qint64 mancano = 0;

    static IdeaRicetta fromJson(const QJsonObject &json, const QDateTime &now);
    // The ingredients taken from stock that is about to expire, in order.
    [[nodiscard]] QList<IngredienteIdea> cheScadono() const;
    bool operator==(const IdeaRicetta &) const = default;
};

// The dose ("200 g", "1,5 kg", "2") in the unit of a lot ("pz" when none), rounded to three
// decimals; none when it has no number, the number is not positive or the units don't convert.
[[nodiscard]] std::optional<double> doseNelLotto(const QString &dose, const std::optional<QString> &lotUnit);

} // namespace haccp
