#pragma once

#include "core/api/haccp_api.h"
#include "support/api_fixture.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace haccp::test {

// The stand-in backend then reads the fixture's fake clock, so dates and instants are fixed.
void shareClock(ApiFixture &fixture);

// Sets the fake clock (and so the stand-in's) to a local date and time.
void setNow(ApiFixture &fixture, const QDate &day, const QTime &time);

// A venue made through the manager's facade: a fridge (0..4 °C) and a freezer (-22..-18 °C),
// both daily and due at 09:00, and a daily cleaning due at 23:00 with a required and an optional
// item. Ids in the order made: points 1 and 2, template 1.
struct DailyVenue {
    qint64 fridge = 0;
    qint64 freezer = 0;
    qint64 cleaning = 0;
    QList<ChecklistItem> cleaningItems;
};
DailyVenue seedDailyVenue(HaccpApi &api);

// The chosen keys of each map as text, a blank between values and "; " between maps
// ("-" for a missing or null value).
QString describeMaps(const QList<QJsonObject> &maps, const QStringList &keys);

} // namespace haccp::test
