/*
 * Handles the oil register under /haccp/olio: reading the oil state, creating and editing fryers,
 * and recording oil changes, collections and cancellations of movements. Fryer creation and
 * editing both build their body with fryerBody. Because of that, the two requests always carry the
 * same five keys, with null for any unset optional. statoOlio passes the client clock's current
 * time to StatoOlio::fromJson together with the reply, so any time-dependent state is judged
 * against that clock.
 */
#include "core/api/haccp_api.h"

#include "core/platform/clock.h"

namespace haccp {

namespace {

const QString kOlio = QStringLiteral("/haccp/olio");

// Turns an unset optional into an explicit JSON null, so the key stays in the body rather than
// being dropped.
template<typename T>
QJsonValue orNull(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The five keys of a fryer, all always present.
QJsonObject fryerBody(const std::optional<double> &litri, const QString &nome, const std::optional<qint64> &templateId,
                      const QString &tipoOlio, const std::optional<QString> &voce)
{
    return {
        {QStringLiteral("nome"), nome},
        {QStringLiteral("tipo_olio"), tipoOlio},
        {QStringLiteral("litri"), orNull(litri)},
        {QStringLiteral("template_id"), orNull(templateId)},
        {QStringLiteral("voce"), orNull(voce)},
    };
}

} // namespace

QCoro::Task<StatoOlio> HaccpApi::statoOlio()
{
    const QJsonValue answer = co_await get(kOlio);
    co_return StatoOlio::fromJson(map(answer), client().clock().now());
}

QCoro::Task<> HaccpApi::nuovaFriggitrice(std::optional<double> litri, QString nome, std::optional<qint64> templateId,
                                         QString tipoOlio, std::optional<QString> voce)
{
    const QJsonObject body = fryerBody(litri, nome, templateId, tipoOlio, voce);
    co_await post(kOlio + QStringLiteral("/friggitrici"), body);
}

QCoro::Task<> HaccpApi::modificaFriggitrice(qint64 id, bool attivo, std::optional<double> litri, QString nome,
                                            std::optional<qint64> templateId, QString tipoOlio, std::optional<QString> voce)
{
    QJsonObject body = fryerBody(litri, nome, templateId, tipoOlio, voce);
    // attivo is only ever sent as false, so the body for an active fryer has no attivo key at all.
    if (!attivo)
        body.insert(QStringLiteral("attivo"), false);
    co_await put(kOlio + QStringLiteral("/friggitrici/") + segment(id), body);
}

QCoro::Task<> HaccpApi::cambioOlio(qint64 friggitriceId, QString note, QString tipoOlio, double litri)
{
    // Every field is always sent, and note goes even when it is empty.
    const QJsonObject body{{QStringLiteral("friggitrice_id"), friggitriceId},
                           {QStringLiteral("tipo_olio"), tipoOlio},
                           {QStringLiteral("litri"), litri},
                           {QStringLiteral("note"), note}};
    co_await post(kOlio + QStringLiteral("/cambi"), body);
}

QCoro::Task<> HaccpApi::ritiroOlio(QString ditta, QString documento, QString fotoUrl, double litri)
{
    // note is always sent as an empty string, because this call takes no note parameter.
    const QJsonObject body{{QStringLiteral("litri"), litri},
                           {QStringLiteral("ditta"), ditta},
                           {QStringLiteral("documento"), documento},
                           {QStringLiteral("foto_url"), fotoUrl},
                           {QStringLiteral("note"), QString()}};
    co_await post(kOlio + QStringLiteral("/ritiri"), body);
}

QCoro::Task<> HaccpApi::annullaMovimentoOlio(qint64 id, QString motivo)
{
    const QJsonObject body{{QStringLiteral("motivo"), motivo}};
    // A cancellation is a POST on the movement's /annulla address with the reason.
    co_await post(kOlio + QStringLiteral("/movimenti/") + segment(id) + QStringLiteral("/annulla"), body);
}

} // namespace haccp
