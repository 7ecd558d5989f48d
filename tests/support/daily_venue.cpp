#include "support/daily_venue.h"

#include "models/json_read.h"

namespace haccp::test {

void shareClock(ApiFixture &fixture)
{
    // The lambda keeps a pointer to the clock, which lives in the same fixture as the server, so
    // the store reads exactly the instant the client sees.
    FakeClock *clock = &fixture.clock();
    fixture.server().store().setClock([clock] { return clock->now(); });
}

void setNow(ApiFixture &fixture, const QDate &day, const QTime &time)
{
    fixture.clock().setNow(QDateTime(day, time));
}

DailyVenue seedDailyVenue(HaccpApi &api)
{
    DailyVenue venue;
    HaccpApi::TemperaturePointOptions dueAtNine;
    dueAtNine.dueTime = QStringLiteral("09:00");
    // Each save is awaited before the next starts, so the ids come back in creation order; only
    // the id of each result is kept.
    venue.fridge = await(api.saveTemperaturePoint(QStringLiteral("Frigo"), QStringLiteral("fridge"), 0.0, 4.0, 0,
                                                  QStringLiteral("daily"), dueAtNine))
                       .id;
    venue.freezer = await(api.saveTemperaturePoint(QStringLiteral("Congelatore"), QStringLiteral("freezer"), -22.0, -18.0, 1,
                                                   QStringLiteral("daily"), dueAtNine))
                        .id;
    venue.cleaningItems = {ChecklistItem{QStringLiteral("Piani di lavoro"), true, false, std::nullopt},
                           ChecklistItem{QStringLiteral("Cappa"), false, false, std::nullopt}};
    // The items are kept in the venue as well, so tests can compare what they later read back with
    // what was sent.
    venue.cleaning = await(api.saveChecklistTemplate(QStringLiteral("Pulizia cucina"), QStringLiteral("daily"),
                                                     venue.cleaningItems, QStringLiteral("23:00")))
                         .id;
    return venue;
}

QString describeMaps(const QList<QJsonObject> &maps, const QStringList &keys)
{
    QStringList rows;
    for (const QJsonObject &m : maps) {
        QStringList values;
        for (const QString &key : keys) {
            const QJsonValue v = m.value(key);
            // Anything present and not null goes through json::textFormOf; with keys {"a"}, two
            // maps lacking "a" give "-; -", and an empty key list gives one empty row per map.
            values.append(v.isUndefined() || v.isNull() ? QStringLiteral("-") : json::textFormOf(v));
        }
        rows.append(values.join(u' '));
    }
    // An empty list of maps yields the empty string.
    return rows.join(QStringLiteral("; "));
}

} // namespace haccp::test
