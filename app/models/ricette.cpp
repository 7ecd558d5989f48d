/*
 * Reads the backend's recipe ideas from JSON as a nesting of idea, ingredient and source. One
 * `now` is passed down every level, so each source without a readable expiry gets the same
 * instant. doseNelLotto stands apart: it turns an ingredient's written dose into the unit of the
 * lot it would come from.
 */
#include "models/ricette.h"

#include "models/json_read.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace haccp {

namespace {

// Elements that are not objects are skipped; a value that is not a list is unreadable.
template<typename Read>
auto objectsOf(const QJsonObject &json, const QString &key, Read read)
{
    // The element type is whatever the reader returns, so one helper serves both nested lists.
    QList<std::invoke_result_t<Read, const QJsonObject &>> out;
    for (const QJsonValue &v : json::list(json, key)) {
        if (v.isObject())
            out.append(read(v.toObject()));
    }
    return out;
}

} // namespace

FonteIngrediente FonteIngrediente::fromJson(const QJsonObject &json, const QDateTime &now)
{
    FonteIngrediente f;
    f.tipo = json::textForm(json, QStringLiteral("tipo"));
    f.id = json::strictInt(json, QStringLiteral("id"));
    f.nome = json::textForm(json, QStringLiteral("nome"), QString());
    f.giorni = json::intOfTextForm(json, QStringLiteral("giorni")).value_or(0);
    f.scadenza = json::instantOfTextForm(json, QStringLiteral("scadenza")).value_or(now);
    f.lotto = json::textForm(json, QStringLiteral("lotto"), QString());
    f.residuo = json::decimal(json, QStringLiteral("residuo"));
    f.unita = json::textOpt(json, QStringLiteral("unita"));
    // Only the exact string "simile" sets the flag; any other value, or none, leaves it false.
    f.simile = json.value(QStringLiteral("abbinamento")) == QJsonValue(QStringLiteral("simile"));
    return f;
}

IngredienteIdea IngredienteIdea::fromJson(const QJsonObject &json, const QDateTime &now)
{
    IngredienteIdea i;
    i.nome = json::textForm(json, QStringLiteral("nome"), QString());
    i.dose = json::textForm(json, QStringLiteral("dose"), QString());
    i.stato = json::textForm(json, QStringLiteral("stato"), QStringLiteral("manca"));
    const QJsonValue fonte = json.value(QStringLiteral("fonte"));
    // A fonte that is not an object leaves the ingredient without one instead of failing.
    if (fonte.isObject())
        i.fonte = FonteIngrediente::fromJson(fonte.toObject(), now);
    i.alternative = objectsOf(json, QStringLiteral("alternative"),
                              [&now](const QJsonObject &o) { return FonteIngrediente::fromJson(o, now); });
    return i;
}

IdeaRicetta IdeaRicetta::fromJson(const QJsonObject &json, const QDateTime &now)
{
    IdeaRicetta idea;
    idea.chiave = json::textForm(json, QStringLiteral("chiave"));
    idea.nome = json::textForm(json, QStringLiteral("nome"), QString());
    idea.categoria = json::textForm(json, QStringLiteral("categoria"), QString());
    idea.porzioni = json::intOfTextForm(json, QStringLiteral("porzioni"));
    // When intOfTextForm gives none, giorni keeps 3 and mancano 0, while porzioni stays none.
    idea.giorni = json::intOfTextForm(json, QStringLiteral("giorni")).value_or(3);
    idea.procedimento = json::textForm(json, QStringLiteral("procedimento"), QString());
    idea.ingredienti = objectsOf(json, QStringLiteral("ingredienti"),
                                 [&now](const QJsonObject &o) { return IngredienteIdea::fromJson(o, now); });
    idea.mancano = json::intOfTextForm(json, QStringLiteral("mancano")).value_or(0);
    return idea;
}

QList<IngredienteIdea> IdeaRicetta::cheScadono() const
{
    QList<IngredienteIdea> out;
    for (const IngredienteIdea &i : ingredienti) {
        if (i.stato == QLatin1String("scade"))
            out.append(i);
    }
    return out;
}

std::optional<double> doseNelLotto(const QString &dose, const std::optional<QString> &lotUnit)
{
    // Captures a leading number, with an optional dot or comma decimal, and the letters right
    // after it. Later words are ignored, so "200 g di farina" gives "200" and "g", while "qb" has
    // no match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*([a-zA-Z]*)"));
    // Keys read "dose unit>lot unit". A dose with no unit converts only to "pz", and no pair
    // crosses mass and volume.
    static const QHash<QString, double> factors{
        {QStringLiteral("g>g"), 1},       {QStringLiteral("g>kg"), 0.001}, {QStringLiteral("kg>kg"), 1},
        {QStringLiteral("kg>g"), 1000},   {QStringLiteral("ml>ml"), 1},    {QStringLiteral("ml>l"), 0.001},
        {QStringLiteral("l>l"), 1},       {QStringLiteral("l>ml"), 1000},  {QStringLiteral(">pz"), 1},
        {QStringLiteral("pz>pz"), 1},
    };
    const QRegularExpressionMatch m = pattern.match(dose);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = m.captured(1).replace(u',', u'.').toDouble(&ok);
    // A zero dose such as "0 g" gives none.
    if (!ok || !(number > 0))
        return std::nullopt;
    // Both units are lowercased, and a lot without a unit counts as "pz". For example, "1,5 Kg"
    // against a lot in "g" looks up "kg>g" and gives 1500.
    const QString key = m.captured(2).toLower() + u'>' + lotUnit.value_or(QStringLiteral("pz")).toLower();
    const auto factor = factors.constFind(key);
    if (factor == factors.constEnd())
        return std::nullopt;
    // Half away from zero, on the decimal digits as written rather than the nearest double.
    const double scaled = number * *factor * 1000;
    // Printing at 15 significant digits drops the binary error before rounding. "1234,5 g" into kg
    // scales to about 1234.5, reads back as 1234.5, rounds to 1235 and returns 1.235.
    return std::round(QString::number(scaled, 'g', 15).toDouble()) / 1000;
}

} // namespace haccp
