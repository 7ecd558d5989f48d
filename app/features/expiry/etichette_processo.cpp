#include "features/expiry/etichette_processo.h"

#include <QJsonValue>

namespace haccp {

namespace {

// Label expiries are compared as calendar dates in UTC, as the backend stores them.
qint64 giorniAllaScadenza(const QuickLabel &label, const QDate &today)
{
    return today.daysTo(label.expiryDate);
}

} // namespace

QString testoStatoEtichetta(const QuickLabel &label, const QDate &today)
{
    if (label.status == QLatin1String("consumed"))
        return QStringLiteral("Consumato");
    if (label.status == QLatin1String("removed"))
        return QStringLiteral("Rimosso");
    const qint64 d = giorniAllaScadenza(label, today);
    if (d < 0)
        return QStringLiteral("Scaduto");
    if (d <= 1)
        return QStringLiteral("Scade oggi/domani");
    return QStringLiteral("Valido (%1 gg)").arg(d);
}

QColor coloreStatoEtichetta(const QuickLabel &label, const QDate &today)
{
    if (label.status == QLatin1String("consumed"))
        return QColor::fromRgba(0xFF22C55E);
    if (label.status == QLatin1String("removed"))
        return QColor::fromRgba(0xFF475569);
    if (giorniAllaScadenza(label, today) < 0)
        return QColor::fromRgba(0xFFDC2626);
    return QColor::fromRgba(0xFF0F766E);
}

QJsonObject corpoRimozioneEtichetta(const QJsonObject &risposta)
{
    const QJsonValue nc = risposta.value(QStringLiteral("create_nc"));
    return QJsonObject{
        {QStringLiteral("status"), QStringLiteral("removed")},
        {QStringLiteral("removal_reason"), risposta.value(QStringLiteral("reason"))},
        {QStringLiteral("notes"), risposta.value(QStringLiteral("notes"))},
        {QStringLiteral("create_nc"), nc.isUndefined() || nc.isNull() ? QJsonValue(true) : nc},
    };
}

const QStringList &tipiEtichetta()
{
    static const QStringList tipi{QStringLiteral("apertura"), QStringLiteral("scongelamento"), QStringLiteral("abbattitura")};
    return tipi;
}

const InfoTipo &infoTipo(const QString &type)
{
    static const InfoTipo apertura{QStringLiteral("Apertura confezione"), QStringLiteral("Aperture"), QStringLiteral("Apri confezione"),
                                   QStringLiteral("APERTO"), QColor::fromRgba(0xFFEA580C), QStringLiteral("kitchen")};
    static const InfoTipo scongelamento{QStringLiteral("Scongelamento"), QStringLiteral("Scongelamenti"), QStringLiteral("Scongela"),
                                        QStringLiteral("SCONGELATO"), QColor::fromRgba(0xFF0891B2), QStringLiteral("water_drop")};
    static const InfoTipo abbattitura{QStringLiteral("Abbattimento"), QStringLiteral("Abbattimenti"), QStringLiteral("Abbatti"),
                                      QStringLiteral("ABBATTUTO"), QColor::fromRgba(0xFF6366F1), QStringLiteral("ac_unit")};
    if (type == QLatin1String("apertura"))
        return apertura;
    if (type == QLatin1String("abbattitura"))
        return abbattitura;
    return scongelamento;
}

} // namespace haccp
