/*
 * Reads the venue's frying-oil state from JSON. StatoOlio::fromJson walks the fryer, register and
 * cleaning lists in the order sent and hands each element to the matching type's reader. The `now`
 * it receives reaches only the register entries, where it dates an entry that has no readable
 * time. Three local helpers fix how litres, instants and optional texts are read, so every type
 * reads them alike.
 */
#include "models/olio.h"

#include "models/json_read.h"

namespace haccp {

namespace {

// Litres: the text form read as a decimal number.
std::optional<double> litriOf(const QJsonObject &json, const QString &key)
{
    const auto text = json::textFormOpt(json, key);
    if (!text)
        return std::nullopt;
    // The text form is wrapped again as a JSON string before json::asDouble parses it; without a
    // text form there are no litres.
    return json::asDouble(QJsonValue(*text));
}

// An instant of the register, in local time.
std::optional<QDateTime> quandoOf(const QJsonObject &json, const QString &key)
{
    return json::localInstant(json, key);
}

QString textFormOrEmpty(const QJsonObject &json, const QString &key)
{
    // Passes an empty QString as the default text.
    return json::textForm(json, key, QString());
}

} // namespace

Friggitrice Friggitrice::fromJson(const QJsonObject &json)
{
    Friggitrice f;
    f.id = json::strictInt(json, QStringLiteral("id"));
    f.nome = textFormOrEmpty(json, QStringLiteral("nome"));
    f.tipoOlio = textFormOrEmpty(json, QStringLiteral("tipo_olio"));
    f.litri = litriOf(json, QStringLiteral("litri"));
    // An optional id: none leaves the fryer without a linked cleaning template.
    f.templateId = json::intOfTextForm(json, QStringLiteral("template_id"));
    f.voce = textFormOrEmpty(json, QStringLiteral("voce"));
    f.pulizia = json::textOpt(json, QStringLiteral("pulizia"));
    f.ultimoCambioAt = quandoOf(json, QStringLiteral("ultimo_cambio_at"));
    json::checkTexts(json, {QLatin1StringView("ultimo_tipo_olio"), QLatin1StringView("ultimo_operatore")});
    return f;
}

MovimentoOlio MovimentoOlio::fromJson(const QJsonObject &json, const QDateTime &now)
{
    MovimentoOlio m;
    m.id = json::strictInt(json, QStringLiteral("id"));
    m.tipo = json::textForm(json, QStringLiteral("tipo"));
    // With no readable created_at the entry is dated `now`, turned into local time to match the
    // instants that quandoOf reads.
    m.createdAt = quandoOf(json, QStringLiteral("created_at")).value_or(now.toLocalTime());
    m.friggitrice = json::textOpt(json, QStringLiteral("friggitrice"));
    m.tipoOlio = textFormOrEmpty(json, QStringLiteral("tipo_olio"));
    m.litri = litriOf(json, QStringLiteral("litri"));
    m.ditta = textFormOrEmpty(json, QStringLiteral("ditta"));
    m.documento = textFormOrEmpty(json, QStringLiteral("documento"));
    m.fotoUrl = textFormOrEmpty(json, QStringLiteral("foto_url"));
    m.daPulizia = json::trueOnly(json, QStringLiteral("da_pulizia"));
    m.operatorName = textFormOrEmpty(json, QStringLiteral("operator_name"));
    // Only the presence of this instant decides annullato(); who cancelled and why may still be
    // empty.
    m.annullatoAt = quandoOf(json, QStringLiteral("annullato_at"));
    m.annullatoDa = textFormOrEmpty(json, QStringLiteral("annullato_da"));
    m.motivoAnnullamento = textFormOrEmpty(json, QStringLiteral("motivo_annullamento"));
    return m;
}

PuliziaOlio PuliziaOlio::fromJson(const QJsonObject &json)
{
    PuliziaOlio p;
    p.id = json::strictInt(json, QStringLiteral("id"));
    // The JSON key is "title", not "titolo".
    p.titolo = textFormOrEmpty(json, QStringLiteral("title"));
    p.voci = json::textFormList(json, QStringLiteral("voci"));
    return p;
}

StatoOlio StatoOlio::fromJson(const QJsonObject &json, const QDateTime &now)
{
    StatoOlio s;
    const QString fryers = QStringLiteral("friggitrici");
    const QString moves = QStringLiteral("movimenti");
    const QString cleanings = QStringLiteral("pulizie");
    // Elements are read in the order sent, and each goes through json::objectAt with the list's
    // key.
    const QJsonArray f = json::list(json, fryers);
    for (qsizetype i = 0; i < f.size(); ++i)
        s.friggitrici.append(Friggitrice::fromJson(json::objectAt(f, i, fryers)));
    const QJsonArray m = json::list(json, moves);
    for (qsizetype i = 0; i < m.size(); ++i)
        s.movimenti.append(MovimentoOlio::fromJson(json::objectAt(m, i, moves), now));
    const QJsonArray p = json::list(json, cleanings);
    for (qsizetype i = 0; i < p.size(); ++i)
        s.pulizie.append(PuliziaOlio::fromJson(json::objectAt(p, i, cleanings)));
    // No drum reading counts as zero litres.
    s.fustoLitri = litriOf(json, QStringLiteral("fusto_litri")).value_or(0);
    return s;
}

} // namespace haccp
