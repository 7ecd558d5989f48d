/*
 * Pure rules that the temperature screens share, with no widget state kept between calls. Agenda
 * items arrive as JSON objects and only those whose source_type is "temperature" count.
 * indiceAgenda keys them by point id text once, so that chipAgenda can look each card up.
 * contaSintesi counts the same items for the summary, whose two lines are worded by Sintesi.
 * Readings are judged against a point's optional limits, and the latest reading of each point is
 * picked by comparing time-of-day text.
 */
#include "features/temperature/temperature_logic.h"

#include "core/state/current_day.h"

#include <algorithm>
#include <cmath>

namespace haccp::temperatura {

bool fuoriLimite(const TemperaturePoint &point, double value)
{
    // A value equal to a limit is inside: with a max of 4, a reading of 4.0 passes and 4.1 is out.
    return (point.minThreshold && value < *point.minThreshold) || (point.maxThreshold && value > *point.maxThreshold);
}

QHash<qint64, TemperatureLog> ultimePerPunto(const QList<TemperatureLog> &logs)
{
    QHash<qint64, TemperatureLog> latest;
    // The kept time text of each point; a log with no time compares as empty text, so any timed
    // log of the same point later in the list replaces it.
    QHash<qint64, QString> times;
    latest.reserve(logs.size());
    for (const TemperatureLog &log : logs) {
        const QString time = log.timeOfDay().value_or(QString());
        const auto kept = times.constFind(log.pointId);
        // Compared as text, which orders zero-padded times such as "09:05" before "10:00".
        if (kept == times.cend() || time > *kept) {
            latest.insert(log.pointId, log);
            times.insert(log.pointId, time);
        }
    }
    return latest;
}

int colonne(int width)
{
    // A width of exactly 900 gives 2 columns and 901 gives 3; 600 or less gives 1.
    if (width > 900)
        return 3;
    if (width > 600)
        return 2;
    return 1;
}

bool campoVuoto(const QString &text)
{
    const QString t = text.trimmed();
    // A lone sign counts as empty, so a field holding only "-" is not read as a value.
    return t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+");
}

bool congelatore(const TemperaturePoint &point)
{
    // A max of exactly 0 is not a freezer, and a point without a max never is.
    return point.maxThreshold && *point.maxThreshold < 0;
}

QList<QJsonObject> soloTemperature(const QList<QJsonObject> &tasks)
{
    QList<QJsonObject> out;
    for (const QJsonObject &t : tasks) {
        if (t.value(QStringLiteral("source_type")).toString() == QLatin1String("temperature"))
            out.append(t);
    }
    return out;
}

IndiceAgenda indiceAgenda(const QList<QJsonObject> &oggi)
{
    IndiceAgenda index;
    index.reserve(oggi.size());
    for (const QJsonObject &t : oggi) {
        if (t.value(QStringLiteral("source_type")).toString() == QLatin1String("temperature"))
            index.insert(testoId(t.value(QStringLiteral("point_id"))), t);
    }
    return index;
}

StatoChip chipAgenda(const IndiceAgenda &oggi, const TemperaturePoint &point, const std::optional<TemperatureLog> &latest,
                     const QDateTime &now)
{
    const auto item = oggi.constFind(QString::number(point.id));
    if (item == oggi.cend())
        return StatoChip::Nessuno;
    // A completed check becomes FuoriLimite only when a latest reading is given and flagged out of
    // range; without a reading it counts as done.
    if (item->value(QStringLiteral("status")).toString() == QLatin1String("completata"))
        return latest && !latest->inRange ? StatoChip::FuoriLimite : StatoChip::FattoOggi;
    // A pending check is late once its due time has passed at now, as oraPassata judges it.
    return oraPassata(item->value(QStringLiteral("due_time")).toString(), now) ? StatoChip::InRitardo : StatoChip::DaFare;
}

StatoChip chipAgenda(const QList<QJsonObject> &oggi, const TemperaturePoint &point, const std::optional<TemperatureLog> &latest,
                     const QDateTime &now)
{
    // Builds a fresh index on each call, which is one pass over the list per card.
    return chipAgenda(indiceAgenda(oggi), point, latest, now);
}

QString testoChip(StatoChip chip)
{
    switch (chip) {
    case StatoChip::FuoriLimite:
        return QStringLiteral("Fuori limite");
    case StatoChip::FattoOggi:
        return QStringLiteral("Fatto oggi");
    case StatoChip::InRitardo:
        return QStringLiteral("In ritardo");
    case StatoChip::DaFare:
        return QStringLiteral("Da fare");
    case StatoChip::Nessuno:
        break;
    }
    return {};
}

Sintesi contaSintesi(const QList<QJsonObject> &oggi, const QList<QJsonObject> &ritardi, int allarmi, const QDateTime &now)
{
    Sintesi s;
    const QList<QJsonObject> checks = soloTemperature(oggi);
    s.controlli = int(checks.size());
    // Overdue items are counted whatever their status.
    s.arretrati = int(soloTemperature(ritardi).size());
    s.allarmi = allarmi;
    for (const QJsonObject &c : checks) {
        // A completed check never counts as late, so fatti plus inRitardo never exceed controlli.
        if (c.value(QStringLiteral("status")).toString() == QLatin1String("completata"))
            ++s.fatti;
        else if (oraPassata(c.value(QStringLiteral("due_time")).toString(), now))
            ++s.inRitardo;
    }
    return s;
}

QString Sintesi::primaRiga() const
{
    if (controlli > 0)
        return QStringLiteral("%1 di %2 controlli fatti oggi").arg(fatti).arg(controlli);
    return QStringLiteral("Nessun controllo previsto oggi");
}

QString Sintesi::secondaRiga() const
{
    // Shown when something is late or alarmed, or when nothing is overdue: inRitardo 2 and allarmi
    // 1 give "2 in ritardo • 1 allarme aperto", all zero gives "nessun problema in corso", and
    // arretrati 3 alone gives empty text.
    if (!(inRitardo >= 1 || allarmi >= 1 || arretrati == 0))
        return {};
    QStringList parts;
    if (inRitardo >= 1)
        parts << QStringLiteral("%1 in ritardo").arg(inRitardo);
    if (allarmi >= 1)
        parts << QStringLiteral("%1 %2").arg(allarmi).arg(allarmi == 1 ? QStringLiteral("allarme aperto") : QStringLiteral("allarmi aperti"));
    if (inRitardo == 0 && allarmi == 0)
        parts << QStringLiteral("nessun problema in corso");
    return parts.join(QStringLiteral(" • "));
}

double spanFilo(const QList<double> &values)
{
    if (values.isEmpty())
        return 1;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double span = *hi - *lo;
    // A single value, or values such as 3.0 and 3.3 that span only 0.3, get a span of 1.
    return span < 0.5 ? 1.0 : span;
}

} // namespace haccp::temperatura
