#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "models/json_read.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

using namespace haccp;
using devserver::DevServer;
using test::ApiFixture;
using test::await;
using test::objects;

namespace {

// Weekday numbers in these tests count Monday as 1, so this Wednesday is day 3 and the Friday used
// below is day 5.
const QDate kToday(2025, 3, 5); // a Wednesday
const QTime kNow(10, 15);

// The status and sentence of a failed call; "ok" when it went through.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const ApiError &e) {
        return QStringLiteral("%1 %2").arg(e.status()).arg(ApiClient::errMessage(e));
    }
    return QStringLiteral("ok");
}

// Keeps the tasks whose title_snapshot equals the title, in their original order.
QList<QJsonObject> withTitle(const QList<QJsonObject> &tasks, const QString &title)
{
    QList<QJsonObject> out;
    for (const QJsonObject &t : tasks) {
        if (t.value(QStringLiteral("title_snapshot")).toString() == title)
            out.append(t);
    }
    return out;
}

// Collects the "id" of each row, in order.
QList<qint64> idsOf(const QList<QJsonObject> &rows)
{
    QList<qint64> ids;
    for (const QJsonObject &r : rows)
        ids.append(r.value(QStringLiteral("id")).toInteger());
    return ids;
}

// A fixture whose stand-in shares the fake clock, with the venue made two days before today.
struct Venue {
    // Order matters here: seeding with the clock two days back makes points and templates exist
    // from Monday. Moving the clock to today afterwards leaves three tasks on each of the two
    // earlier days.
    explicit Venue(const QString &user = ApiFixture::kManager) : f(user)
    {
        test::shareClock(f);
        test::setNow(f, kToday.addDays(-2), QTime(9, 0));
        ids = test::seedDailyVenue(api());
        test::setNow(f, kToday, kNow);
    }
    HaccpApi &api() { return *f.scope().haccpApi(); }
    // Switches the signed-in user; later calls on the same api run as that user.
    void signInAs(const QString &email) { f.storeSignedIn(email); }

    ApiFixture f;
    test::DailyVenue ids;
};

} // namespace

class StandinDailyRulesTest : public QObject {
    Q_OBJECT
private slots:
    // A value equal to a limit is within; a missing limit is never crossed.
    void readingJudgedAgainstLimits_data()
    {
        // NaN stands for "no limit", because a table column cannot hold an empty optional. The
        // limit lambda below turns it into nullopt.
        QTest::addColumn<double>("min"); // NaN: no limit
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("inRange");
        const double none = std::nan("");
        // A value exactly on a limit is inside; 4.1 above a max of 4 is outside, and so is -22.5
        // below -22. An absent limit never counts as crossed, so 50 with no max is fine.
        QTest::newRow("on the upper limit") << 0.0 << 4.0 << 4.0 << true;
        QTest::newRow("on the lower limit") << 0.0 << 4.0 << 0.0 << true;
        QTest::newRow("just above") << 0.0 << 4.0 << 4.1 << false;
        QTest::newRow("below a freezer's") << -22.0 << -18.0 << -22.5 << false;
        QTest::newRow("no upper limit") << 0.0 << none << 50.0 << true;
        QTest::newRow("no limits") << none << none << -100.0 << true;
    }
    void readingJudgedAgainstLimits()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, value);
        QFETCH(bool, inRange);
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        auto limit = [](double d) { return std::isnan(d) ? std::nullopt : std::optional<double>(d); };
        // A fresh fixture with no seed: this is the only point, so exactly one alarm and one
        // non-conformity can exist.
        const TemperaturePoint point = await(api.saveTemperaturePoint(QStringLiteral("Cella"), QStringLiteral("fridge"), limit(min),
                                                                      limit(max), 0, QStringLiteral("daily")));

        const TemperatureLog log = await(api.saveTemperatureLog(point.id, value));

        QCOMPARE(log.inRange, inRange);
        const auto alarms = await(api.allarmi());
        const auto ncs = await(api.listNonConformita());
        // An out-of-range reading opens exactly one alarm and one non-conformity; an in-range
        // reading opens neither.
        QCOMPARE(alarms.size(), inRange ? 0 : 1);
        QCOMPARE(ncs.size(), inRange ? 0 : 1);
        if (!inRange) {
            // The alarm repeats the point's name and limits and the reading; QString::arg writes
            // the doubles in short form, such as 4.1 or -22.5.
            QCOMPARE(test::describeMaps(alarms, {QStringLiteral("point_id"), QStringLiteral("point_name"), QStringLiteral("temperature"),
                                                 QStringLiteral("point_min"), QStringLiteral("point_max"), QStringLiteral("status")}),
                     QStringLiteral("%1 Cella %2 %3 %4 aperto").arg(point.id).arg(value).arg(min).arg(max));
            QCOMPARE(ncs.first().title, QStringLiteral("Temperatura fuori limite: Cella"));
            QCOMPARE(ncs.first().status, QStringLiteral("aperta"));
        }
    }

    // Open, taken in charge, back within the limits, closed by a manager with its non-conformity.
    void alarmCycle()
    {
        Venue v;
        HaccpApi &api = v.api();
        // The seeded fridge takes 7 and 12 as out of range and 3 as in range.
        await(api.saveTemperatureLog(v.ids.fridge, 7));
        await(api.saveTemperatureLog(v.ids.fridge, 12)); // still out: no second alarm
        auto alarms = await(api.allarmi());
        QCOMPARE(alarms.size(), 1);
        // The single alarm keeps the first out-of-range temperature, 7, not the later 12.
        const qint64 alarm = alarms.first().value(QStringLiteral("id")).toInteger();
        QCOMPARE(alarms.first().value(QStringLiteral("temperature")).toDouble(), 7.0);
        QCOMPARE(await(api.listNonConformita()).size(), 1);

        // The employee can take the alarm in charge, which records their name, but closing it
        // needs a manager.
        v.signInAs(ApiFixture::kEmployee);
        await(api.prendiInCaricoAllarme(alarm));
        QCOMPARE(test::describeMaps(await(api.allarmi()), {QStringLiteral("status"), QStringLiteral("taken_by_name")}),
                 QStringLiteral("preso_in_carico Dipendente"));
        QCOMPARE(failureOf([&] { await(api.chiudiAllarme(alarm, QStringLiteral("Porta chiusa"), QString())); }),
                 QStringLiteral("403 Operazione riservata al titolare."));

        v.signInAs(ApiFixture::kManager);
        // Closing is refused with 409 while the last reading is still out of range.
        QCOMPARE(failureOf([&] { await(api.chiudiAllarme(alarm, QStringLiteral("Porta chiusa"), QString())); }),
                 QStringLiteral("409 La temperatura non è ancora rientrata nei limiti: registra una misura nei limiti prima di chiudere."));
        await(api.saveTemperatureLog(v.ids.fridge, 3));
        // The in-range reading is the venue's third log, so the alarm records 3 as its return
        // reading.
        QCOMPARE(test::describeMaps(await(api.allarmi()), {QStringLiteral("rientro_log_id")}), QStringLiteral("3"));
        // A corrective action made only of blanks counts as missing.
        QCOMPARE(failureOf([&] { await(api.chiudiAllarme(alarm, QStringLiteral("  "), QString())); }),
                 QStringLiteral("400 Serve dire cosa è stato fatto."));

        // The products text is appended to the action in the non-conformity, as the expected
        // string below shows.
        await(api.chiudiAllarme(alarm, QStringLiteral("Porta chiusa bene"), QStringLiteral("Mozzarella (lotto L1)")));

        QVERIFY(await(api.allarmi()).isEmpty());
        const NonConformita nc = await(api.listNonConformita()).first();
        QCOMPARE(nc.status, QStringLiteral("chiusa"));
        QCOMPARE(nc.azioneCorrettiva.value_or(QString()), QStringLiteral("Porta chiusa bene (prodotti coinvolti: Mozzarella (lotto L1))"));
        const QJsonObject dashboard = await(api.cruscotto());
        QCOMPARE(dashboard.value(QStringLiteral("allarmi_aperti")).toInt(), 0);
        QCOMPARE(dashboard.value(QStringLiteral("nc_aperte")).toInt(), 0);
        // The dashboard now counts two closed problems and nothing open.
        QCOMPARE(dashboard.value(QStringLiteral("problemi")).toObject().value(QStringLiteral("chiusi")).toInt(), 2);
        // Out again: a new alarm.
        await(api.saveTemperatureLog(v.ids.fridge, 9));
        QCOMPARE(await(api.allarmi()).size(), 1);
    }

    // Nothing recorded is deleted: what has records is archived and can come back.
    void archiveInsteadOfDelete()
    {
        Venue v;
        HaccpApi &api = v.api();
        // pointIds(false) lists archived points too; pointIds(true) lists only the active ones.
        auto pointIds = [&](bool onlyActive) {
            QList<qint64> ids;
            for (const TemperaturePoint &p : await(api.listTemperaturePoints(onlyActive)))
                ids.append(p.id);
            return ids;
        };
        // Only the fridge has a reading; the freezer has none.
        await(api.saveTemperatureLog(v.ids.fridge, 3));

        // A point with no readings is deleted outright, so it disappears even from the list that
        // includes archived points.
        const QJsonObject unused = await(api.deleteTemperaturePoint(v.ids.freezer));
        QCOMPARE(unused.value(QStringLiteral("archiviato")).toBool(), false);
        QCOMPARE(pointIds(false), QList<qint64>{v.ids.fridge});

        // A point with readings is archived: it leaves the active list, refuses new readings with
        // 409 and keeps its old ones.
        const QJsonObject kept = await(api.deleteTemperaturePoint(v.ids.fridge));
        QCOMPARE(kept.value(QStringLiteral("archiviato")).toBool(), true);
        QVERIFY(!kept.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(pointIds(true).isEmpty());
        QCOMPARE(await(api.listTemperaturePoints(false)).first().isActive, false);
        QCOMPARE(failureOf([&] { await(api.saveTemperatureLog(v.ids.fridge, 3)); }),
                 QStringLiteral("409 Questo punto è archiviato: riattivalo per registrare."));
        QCOMPARE(await(api.listTemperatureLogs()).size(), 1); // its readings stay

        // Reactivation brings the archived point back into the active list.
        await(api.riattivaTemperaturePoint(v.ids.fridge));
        QCOMPARE(pointIds(true), QList<qint64>{v.ids.fridge});

        // The same for cleaning templates.
        const ChecklistTemplate spare = await(api.saveChecklistTemplate(QStringLiteral("Magazzino"), QStringLiteral("monthly"),
                                                                        v.ids.cleaningItems, std::nullopt));
        // The spare template was never logged, so it is deleted, and only the seeded cleaning
        // remains even among archived templates.
        QCOMPARE(await(api.deleteChecklistTemplate(spare.id)).value(QStringLiteral("archiviato")).toBool(), false);
        QCOMPARE(await(api.listChecklistTemplates(false)).size(), 1);
        // Once the seeded cleaning has a log, deleting it archives it, and reactivating brings it
        // back.
        await(api.saveChecklistLog(v.ids.cleaning, kToday, v.ids.cleaningItems, std::nullopt, std::nullopt, std::nullopt));
        const QJsonObject archived = await(api.deleteChecklistTemplate(v.ids.cleaning));
        QCOMPARE(archived.value(QStringLiteral("archiviato")).toBool(), true);
        QVERIFY(await(api.listChecklistTemplates()).isEmpty());
        await(api.riattivaChecklistTemplate(v.ids.cleaning));
        QCOMPARE(await(api.listChecklistTemplates()).size(), 1);
    }

    // Today's tasks, the overdue ones and the dashboard follow what is stored.
    void agendaAndDashboard_followStoredRecords()
    {
        Venue v;
        HaccpApi &api = v.api();
        const QStringList state{QStringLiteral("title_snapshot"), QStringLiteral("status")};
        const QStringList late{QStringLiteral("title_snapshot"), QStringLiteral("due_date")};

        auto agenda = await(api.agendaAttivita());
        // Three tasks for today; six overdue are those three tasks on Monday and Tuesday.
        QCOMPARE(test::describeMaps(agenda.oggi, state), QStringLiteral("Congelatore da_fare; Frigo da_fare; Pulizia cucina da_fare"));
        QCOMPARE(agenda.ritardi.size(), 6);

        await(api.saveTemperatureLog(v.ids.fridge, 3));
        QList<ChecklistItem> items = v.ids.cleaningItems;
        // Ticking only the optional item puts the cleaning in progress, not done. A fridge reading
        // completes the fridge task.
        items[1].checked = true; // the optional item alone
        const ChecklistLog half = await(api.saveChecklistLog(v.ids.cleaning, kToday, items, std::nullopt, std::nullopt, std::nullopt));
        agenda = await(api.agendaAttivita());
        QCOMPARE(test::describeMaps(agenda.oggi, state),
                 QStringLiteral("Congelatore da_fare; Frigo completata; Pulizia cucina in_corso"));
        items[0].checked = true;
        // The second save of the same day passes the first save's updatedAt as its last argument.
        await(api.saveChecklistLog(v.ids.cleaning, kToday, items, std::nullopt, std::nullopt, half.updatedAt));

        // The freezer's two forgotten days, then the venue closed on the first day.
        QCOMPARE(await(api.segnaNonFatte(idsOf(withTitle(agenda.ritardi, QStringLiteral("Congelatore"))), QStringLiteral("dimenticata"))), 2);
        QCOMPARE(await(api.segnaGiornoChiuso(kToday.addDays(-2), QStringLiteral("riposo"))), 2);
        agenda = await(api.agendaAttivita());
        QCOMPARE(test::describeMaps(agenda.ritardi, late), QStringLiteral("Frigo 2025-03-04; Pulizia cucina 2025-03-04"));

        // Totals 3, done 2 (fridge and cleaning) and overdue 2 (Tuesday's).
        const QJsonObject dashboard = await(api.cruscotto());
        QCOMPARE(test::describeMaps({dashboard.value(QStringLiteral("attivita")).toObject()},
                                    {QStringLiteral("totali"), QStringLiteral("fatte"), QStringLiteral("ritardi")}),
                 QStringLiteral("3 2 2"));
        QList<QJsonObject> week;
        for (const QJsonValue &day : dashboard.value(QStringLiteral("settimana")).toArray())
            week.append(day.toObject());
        QCOMPARE(week.size(), 7);
        // The last three of the seven days are Monday, Tuesday and today. Monday still counts 3 in
        // total after being marked closed.
        QCOMPARE(test::describeMaps(week.mid(4), {QStringLiteral("giorno"), QStringLiteral("fatte"), QStringLiteral("totali")}),
                 QStringLiteral("2025-03-03 0 3; 2025-03-04 0 3; 2025-03-05 2 3"));

        // The next morning the freezer's check of yesterday is overdue.
        test::setNow(v.f, kToday.addDays(1), QTime(7, 0));
        agenda = await(api.agendaAttivita());
        QCOMPARE(test::describeMaps(withTitle(agenda.ritardi, QStringLiteral("Congelatore")), late), QStringLiteral("Congelatore 2025-03-05"));
        QCOMPARE(test::describeMaps(agenda.oggi, state), QStringLiteral("Congelatore da_fare; Frigo da_fare; Pulizia cucina da_fare"));
    }

    // A closed weekday has no daily task and so no delay; a weekly cleaning due that day stays,
    // and what was recorded on a closed day still counts.
    void closingDays_leaveNoDailyTaskNorDelay_data()
    {
        // Closed days use 1 = Monday … 7 = Sunday, so {3} closes today (Wednesday) and {2} closes
        // yesterday. Each test also adds a weekly "Celle" due on Wednesday, a fourth task today
        // that a closing does not remove.
        QTest::addColumn<QList<int>>("closed");
        QTest::addColumn<bool>("fridgeRead");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("overdue");
        QTest::addColumn<QString>("counts"); // the dashboard's tasks: total, done, overdue
        QTest::addColumn<QString>("week");   // done and total of Monday to today
        const QString allToday = QStringLiteral("Congelatore da_fare; Frigo da_fare; Pulizia cucina da_fare; Celle da_fare");
        const QString monday = QStringLiteral("Congelatore 2025-03-03; Frigo 2025-03-03; Pulizia cucina 2025-03-03");
        const QString tuesday = QStringLiteral("Congelatore 2025-03-04; Frigo 2025-03-04; Pulizia cucina 2025-03-04");
        // Open every day: 4 tasks today, 6 overdue, and the week column shows Monday 0/3, Tuesday
        // 0/3 and today 0/4.
        QTest::newRow("open every day") << QList<int>{} << false << allToday << monday + u"; " + tuesday << "4 0 6"
                                        << "0 3; 0 3; 0 4";
        // Today closed: only the weekly Celle remains, so the counts fall to 1 total; the overdue
        // days before are untouched.
        QTest::newRow("closed today") << QList<int>{3} << false << "Celle da_fare" << monday + u"; " + tuesday << "1 0 6"
                                      << "0 3; 0 3; 0 1";
        // A fridge reading on the closed day still counts, so Frigo appears as done, and today
        // reads 1 of 2.
        QTest::newRow("closed today, the fridge read all the same")
            << QList<int>{3} << true << "Frigo completata; Celle da_fare" << monday + u"; " + tuesday << "2 1 6" << "0 3; 0 3; 1 2";
        // Tuesday closed: its three overdue tasks vanish, and Tuesday shows 0 of 0 in the week.
        QTest::newRow("closed yesterday") << QList<int>{2} << false << allToday << monday << "4 0 3" << "0 3; 0 0; 0 4";
        // Monday and Tuesday closed: nothing overdue; Sunday's closing does not affect these days.
        QTest::newRow("closed on Sunday, Monday and Tuesday")
            << QList<int>{1, 2, 7} << false << allToday << QString() << "4 0 0" << "0 0; 0 0; 0 4";
    }
    void closingDays_leaveNoDailyTaskNorDelay()
    {
        QFETCH(QList<int>, closed);
        QFETCH(bool, fridgeRead);
        QFETCH(QString, today);
        QFETCH(QString, overdue);
        QFETCH(QString, counts);
        QFETCH(QString, week);
        Venue v;
        HaccpApi &api = v.api();
        HaccpApi::ChecklistTemplateOptions wednesday;
        wednesday.dueDay = 3;
        await(api.saveChecklistTemplate(QStringLiteral("Celle"), QStringLiteral("weekly"), v.ids.cleaningItems, std::nullopt, wednesday));
        // The six overdue tasks must exist before the closing days are saved, so that the later
        // rows show them leaving.
        QCOMPARE(await(api.agendaAttivita()).ritardi.size(), 6); // the days before are listed before the closing

        // Saving returns the stored list of days, equal to what was sent.
        QCOMPARE(await(api.salvaGiorniChiusura(closed)), closed);
        // The agenda is read once more between saving the days and the optional fridge reading.
        await(api.agendaAttivita());
        if (fridgeRead)
            await(api.saveTemperatureLog(v.ids.fridge, 3));

        const auto agenda = await(api.agendaAttivita());
        QCOMPARE(test::describeMaps(agenda.oggi, {QStringLiteral("title_snapshot"), QStringLiteral("status")}), today);
        QCOMPARE(test::describeMaps(agenda.ritardi, {QStringLiteral("title_snapshot"), QStringLiteral("due_date")}), overdue);
        const QJsonObject dashboard = await(api.cruscotto());
        QCOMPARE(test::describeMaps({dashboard.value(QStringLiteral("attivita")).toObject()},
                                    {QStringLiteral("totali"), QStringLiteral("fatte"), QStringLiteral("ritardi")}),
                 counts);
        QCOMPARE(test::describeMaps(objects(dashboard.value(QStringLiteral("settimana"))).mid(4),
                                    {QStringLiteral("fatte"), QStringLiteral("totali")}),
                 week);

        // Open again, the days are due again.
        await(api.salvaGiorniChiusura({}));
        const auto reopened = await(api.agendaAttivita());
        QCOMPARE(reopened.oggi.size(), 4);
        QCOMPARE(reopened.ritardi.size(), 6);
    }

    // A point has a probe while a probe of "Sonde" is mapped to it.
    void probeMapping_marksItsPoint()
    {
        Venue v;
        HaccpApi &api = v.api();
        // Names of the points flagged as having a probe, joined by commas in list order.
        const auto probed = [&] {
            QStringList names;
            for (const TemperaturePoint &p : await(api.listTemperaturePoints())) {
                if (p.haSonda)
                    names.append(p.name);
            }
            return names.join(u',');
        };
        HaccpApi::SensorFields probe;
        probe.zigbeeDeviceName = QStringLiteral("sonda_a");
        probe.temperaturePointId = v.ids.fridge;
        const qint64 first = await(api.saveSensor(probe)).id;
        QCOMPARE(probed(), QStringLiteral("Frigo"));
        probe.zigbeeDeviceName = QStringLiteral("sonda_b");
        // A second probe on the fridge: the point now has two.
        const qint64 second = await(api.saveSensor(probe)).id;

        // The first moves to the freezer: the fridge keeps the second.
        probe.zigbeeDeviceName = QStringLiteral("sonda_a");
        probe.temperaturePointId = v.ids.freezer;
        // Passing the first probe's id updates it instead of creating a new one. Moving it to the
        // freezer leaves the fridge flagged through the second probe.
        await(api.saveSensor(probe, first));
        QCOMPARE(probed(), QStringLiteral("Frigo,Congelatore"));
        await(api.deleteSensor(second));
        QCOMPARE(probed(), QStringLiteral("Congelatore"));
        // An alarm tells its point has a probe.
        await(api.saveTemperatureLog(v.ids.freezer, -10));
        QCOMPARE(test::describeMaps(await(api.allarmi()), {QStringLiteral("point_name"), QStringLiteral("ha_sonda")}),
                 QStringLiteral("Congelatore true"));
        // With both probes deleted, no point is flagged.
        await(api.deleteSensor(first));
        QCOMPARE(probed(), QString());
    }

    // A weekly cleaning is today's task from its due day to the end of its week, then overdue.
    void weeklyTask_dueDayToEndOfWeek()
    {
        Venue v;
        HaccpApi &api = v.api();
        // Friday is day 5. Traced: Wednesday 03-05 gives nothing; Friday 03-07 gives today's task
        // due 03-07; Sunday 03-09, the end of that week, still shows it as today's; Monday 03-10
        // moves it to overdue and off today's list.
        HaccpApi::ChecklistTemplateOptions friday;
        friday.dueDay = 5;
        await(api.saveChecklistTemplate(QStringLiteral("Celle"), QStringLiteral("weekly"), v.ids.cleaningItems, std::nullopt, friday));
        auto titled = [&](const QList<QJsonObject> &tasks) {
            return test::describeMaps(withTitle(tasks, QStringLiteral("Celle")), {QStringLiteral("due_date"), QStringLiteral("status")});
        };

        QCOMPARE(titled(await(api.agendaAttivita()).oggi), QString()); // Wednesday
        test::setNow(v.f, QDate(2025, 3, 7), kNow);
        QCOMPARE(titled(await(api.agendaAttivita()).oggi), QStringLiteral("2025-03-07 da_fare"));
        test::setNow(v.f, QDate(2025, 3, 9), kNow);
        QCOMPARE(titled(await(api.agendaAttivita()).oggi), QStringLiteral("2025-03-07 da_fare"));
        test::setNow(v.f, QDate(2025, 3, 10), kNow);
        const auto agenda = await(api.agendaAttivita());
        QCOMPARE(titled(agenda.ritardi), QStringLiteral("2025-03-07 da_fare"));
        QCOMPARE(titled(agenda.oggi), QString());
    }

    // A checklist is complete once its required items are ticked, on a save and on a correction;
    // the optional ones may stay as they are.
    void checklistComplete_followsTheRequiredItems_data()
    {
        // The seeded cleaning has two items in this order: a required "Piani di lavoro" and an
        // optional "Cappa". The log is complete exactly when the required one is ticked, whatever
        // the optional one says.
        QTest::addColumn<QList<bool>>("ticks"); // Piani di lavoro (required), Cappa (optional)
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("task");
        QTest::newRow("nothing") << QList<bool>{false, false} << "incomplete" << "in_corso";
        QTest::newRow("the optional one only") << QList<bool>{false, true} << "incomplete" << "in_corso";
        QTest::newRow("the required one only") << QList<bool>{true, false} << "complete" << "completata";
        QTest::newRow("both") << QList<bool>{true, true} << "complete" << "completata";
    }
    void checklistComplete_followsTheRequiredItems()
    {
        QFETCH(QList<bool>, ticks);
        QFETCH(QString, status);
        QFETCH(QString, task);
        Venue v;
        HaccpApi &api = v.api();
        QList<ChecklistItem> items = v.ids.cleaningItems;
        // The ticks are copied onto the seeded items in order.
        for (int i = 0; i < items.size(); ++i)
            items[i].checked = ticks.at(i);
        QCOMPARE(await(api.saveChecklistLog(v.ids.cleaning, kToday, items, std::nullopt, std::nullopt, std::nullopt)).status, status);
        const auto cleaningTask = [&]() -> QString {
            return test::describeMaps(withTitle(await(api.agendaAttivita()).oggi, QStringLiteral("Pulizia cucina")), {QStringLiteral("status")});
        };
        QCOMPARE(cleaningTask(), task);

        // A correction of the same day, as the history sends it (every key of the items kept).
        QList<QJsonObject> corrected;
        for (int i = 0; i < items.size(); ++i)
            corrected.append(QJsonObject{{QStringLiteral("description"), items.at(i).description},
                                         {QStringLiteral("required"), items.at(i).required},
                                         {QStringLiteral("checked"), ticks.at(i)}});
        await(api.rettificaChecklist(1, corrected, QStringLiteral("stessa cosa")));
        QCOMPARE(await(api.listChecklistLogs(kToday, kToday)).first().status, status);
        QCOMPARE(cleaningTask(), task);
    }

    // Unticking only an optional item keeps a completed day completed; unticking a required one does not.
    void checklistCorrection_optionalUntickKeepsTheDayDone()
    {
        Venue v;
        HaccpApi &api = v.api();
        QList<ChecklistItem> items = v.ids.cleaningItems;
        items[0].checked = true;
        items[1].checked = true;
        await(api.saveChecklistLog(v.ids.cleaning, kToday, items, std::nullopt, std::nullopt, std::nullopt));
        // Sends a full copy of both items as a correction of the given log, then returns the task
        // status and the log status joined by a blank.
        const auto correct = [&](qint64 id, bool required, bool optional) -> QString {
            const QList<QJsonObject> copy{{{QStringLiteral("description"), QStringLiteral("Piani di lavoro")},
                                           {QStringLiteral("required"), true},
                                           {QStringLiteral("checked"), required}},
                                          {{QStringLiteral("description"), QStringLiteral("Cappa")},
                                           {QStringLiteral("required"), false},
                                           {QStringLiteral("checked"), optional}}};
            await(api.rettificaChecklist(id, copy, QStringLiteral("cappa non fatta")));
            return test::describeMaps(withTitle(await(api.agendaAttivita()).oggi, QStringLiteral("Pulizia cucina")), {QStringLiteral("status")})
                   + u' ' + await(api.listChecklistLogs(kToday, kToday)).first().status;
        };
        // The first correction replaces log 1 with version 2: unticking the optional item keeps
        // the day done.
        QCOMPARE(correct(1, true, false), QStringLiteral("completata complete"));
        // The second correction must target version 2, the version in force, because version 1 is
        // already superseded. Unticking the required item turns the day back to in progress.
        QCOMPARE(correct(2, false, false), QStringLiteral("in_corso incomplete"));
    }

    // A correction makes a new version in force; the old one stays, superseded.
    void rectifications_keepEveryVersion()
    {
        Venue v;
        HaccpApi &api = v.api();
        // The out-of-range reading 7 becomes log 1. Its correction to 3.2 creates log 2, in range,
        // and keeps the original logTime.
        await(api.saveTemperatureLog(v.ids.fridge, 7));
        const TemperatureLog fixed = await(api.rettificaTemperatura(1, 3.2, QStringLiteral("errore di battitura")));
        QVERIFY(fixed.inRange);
        QCOMPARE(fixed.logTime, QStringLiteral("2025-03-05T10:15:00+01:00"));

        // Lists show only the version in force, so there is still one reading, now 3.2.
        QCOMPARE(await(api.listTemperatureLogs()).size(), 1);
        QCOMPARE(await(api.listTemperatureLogs()).first().temperature, 3.2);
        const QStringList keys{QStringLiteral("id"), QStringLiteral("temperature"), QStringLiteral("superseded_by_id"),
                               QStringLiteral("rectification_reason")};
        // describeMaps writes "-" for a missing value. Log 1 is superseded by 2, and only 2
        // carries the reason.
        const QString both = QStringLiteral("1 7 2 -; 2 3.2 - errore di battitura");
        // The history is the same whichever version's id is asked for.
        QCOMPARE(test::describeMaps(await(api.storiaTemperatura(1)), keys), both);
        QCOMPARE(test::describeMaps(await(api.storiaTemperatura(2)), keys), both);
        QVERIFY(!await(api.storiaTemperatura(2)).last().value(QStringLiteral("rectified_at")).toString().isEmpty());
        // A superseded version cannot be corrected again (409). A reason of " ab " counts as
        // missing (400).
        QCOMPARE(failureOf([&] { await(api.rettificaTemperatura(1, 4, QStringLiteral("di nuovo"))); }),
                 QStringLiteral("409 Questa registrazione è già stata rettificata: correggi la versione vigente."));
        QCOMPARE(failureOf([&] { await(api.rettificaTemperatura(2, 4, QStringLiteral(" ab "))); }),
                 QStringLiteral("400 Il motivo è obbligatorio."));
        // Employees cannot correct, but they can read histories.
        v.signInAs(ApiFixture::kEmployee);
        QCOMPARE(failureOf([&] { await(api.rettificaTemperatura(2, 4, QStringLiteral("motivo"))); }),
                 QStringLiteral("403 Operazione riservata al titolare."));
        QCOMPARE(await(api.storiaTemperatura(2)).size(), 2); // histories are open to everyone

        // Checklists: the correction may complete what was left incomplete.
        v.signInAs(ApiFixture::kManager);
        // Saved with the items as seeded, unticked, so checklist log 1 is incomplete. Checklist
        // logs are numbered apart from temperature logs.
        await(api.saveChecklistLog(v.ids.cleaning, kToday, v.ids.cleaningItems, std::nullopt, std::nullopt, std::nullopt));
        // These items omit "required", yet the correction still completes the day.
        const QList<QJsonObject> ticked{{{QStringLiteral("description"), QStringLiteral("Piani di lavoro")}, {QStringLiteral("checked"), true}},
                                        {{QStringLiteral("description"), QStringLiteral("Cappa")}, {QStringLiteral("checked"), true}}};
        await(api.rettificaChecklist(1, ticked, QStringLiteral("fatta ma non segnata")));
        const auto logs = await(api.listChecklistLogs(kToday, kToday));
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().status, QStringLiteral("complete"));
        QCOMPARE(test::describeMaps(await(api.storiaChecklist(1)),
                                    {QStringLiteral("status"), QStringLiteral("superseded_by_id"), QStringLiteral("rectification_reason")}),
                 QStringLiteral("incomplete 2 -; complete - fatta ma non segnata"));
    }

    // Ticking the item that stands for a fryer's oil change registers it once.
    void oilChange_registeredByTickingTheFryerItem()
    {
        Venue v;
        HaccpApi &api = v.api();
        // The fryer row is written straight into the store, tying it to the seeded cleaning
        // template's "Cappa" item.
        v.f.server().store().table(QStringLiteral("friggitrici")).insert({
            {QStringLiteral("environment_id"), 1},
            {QStringLiteral("nome"), QStringLiteral("Friggitrice grande")},
            {QStringLiteral("tipo_olio"), QStringLiteral("girasole alto oleico")},
            {QStringLiteral("litri"), 8},
            {QStringLiteral("template_id"), v.ids.cleaning},
            {QStringLiteral("voce"), QStringLiteral("Cappa")},
        });
        QList<ChecklistItem> items = v.ids.cleaningItems;
        // Ticking "Cappa" in the save reports one oil change and writes a "cambio" movement for
        // that fryer, marked as coming from a cleaning.
        items[1].checked = true;
        const ChecklistLog first = await(api.saveChecklistLog(v.ids.cleaning, kToday, items, std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(first.cambiOlioRegistrati, 1);
        const auto moves = v.f.server().store().table(QStringLiteral("movimenti_olio")).rows();
        QCOMPARE(test::describeMaps(moves, {QStringLiteral("tipo"), QStringLiteral("friggitrice"), QStringLiteral("da_pulizia")}),
                 QStringLiteral("cambio Friggitrice grande true"));
        // Still ticked in the next save: nothing new.
        const ChecklistLog again = await(api.saveChecklistLog(v.ids.cleaning, kToday, items, QStringLiteral("nota"), std::nullopt,
                                                              first.updatedAt));
        QCOMPARE(again.cambiOlioRegistrati, 0);
    }

    // Instants carry the local offset of their date; the day is the local one.
    void readingTime_isALocalInstantWithItsOffset_data()
    {
        // The expected offsets, +01:00 in March and +02:00 in July, are those of a local time zone
        // with one hour in winter and two in summer. The day is the local date, even at 00:30.
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("logTime");
        QTest::addColumn<QString>("logDate");
        QTest::newRow("winter") << QDateTime(QDate(2025, 3, 5), QTime(10, 15)) << "2025-03-05T10:15:00+01:00" << "2025-03-05";
        QTest::newRow("summer, just after midnight")
            << QDateTime(QDate(2025, 7, 10), QTime(0, 30)) << "2025-07-10T00:30:00+02:00" << "2025-07-10";
    }
    void readingTime_isALocalInstantWithItsOffset()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, logTime);
        QFETCH(QString, logDate);
        Venue v;
        // The clock is set directly, so the reading takes exactly this instant.
        v.f.clock().setNow(at);
        const TemperatureLog log = await(v.api().saveTemperatureLog(v.ids.fridge, 3));
        QCOMPARE(log.logTime.value_or(QString()), logTime);
        // timeOfDay is the local clock time of the reading, formatted HH:mm:ss.
        QCOMPARE(log.timeOfDay().value_or(QString()), at.time().toString(QStringLiteral("HH:mm:ss")));
        // Filtering the logs by that one local date finds the reading.
        HaccpApi::TemperatureLogRange day;
        day.date = QDate::fromString(logDate, Qt::ISODate);
        QCOMPARE(await(v.api().listTemperatureLogs(day)).size(), 1);
    }

    // Photos are kept in memory and served, without the token, under an unguessable name.
    void photos_servedBackWithoutToken()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // Bytes that the server must serve back unchanged as image/png.
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, '\1');
        // The given name contains path parts. The stored name ignores them and is 32 hex
        // characters plus an extension.
        const QString url = await(api.uploadPhoto(png, QStringLiteral("../../etc/evil.png")));
        QVERIFY2(url.contains(QRegularExpression(QStringLiteral("^/api/haccp/foto/[0-9a-f]{32}\\.png$"))), qPrintable(url));
        // The same bytes named script.php come back with a .jpg name, so the stored extension is
        // never the one given.
        const QString other = await(api.uploadPhoto(png, QStringLiteral("script.php")));
        QVERIFY2(other.endsWith(QStringLiteral(".jpg")), qPrintable(other));

        // A fresh QNetworkAccessManager sends no token, yet the photo is served with its exact
        // bytes, its image type and nosniff.
        QNetworkAccessManager plain;
        std::unique_ptr<QNetworkReply> reply(plain.get(QNetworkRequest(QUrl(f.server().baseUrl() + url))));
        QVERIFY(test::waitFor([&] { return reply->isFinished(); }));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), png);
        QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("image/png"));
        QCOMPARE(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));

        // A part named "file" is not taken as the photo, so the upload is refused with 400.
        const MultipartForm noPhoto{MultipartPart{QStringLiteral("file"), png, QStringLiteral("a.png"), {}}};
        QCOMPARE(failureOf([&] { await(f.scope().apiClient()->upload(QStringLiteral("/haccp/upload-photo"), noPhoto)); }),
                 QStringLiteral("400 Nessuna foto ricevuta."));
        // An unknown photo name fails; only the 404 status, the first three characters, is
        // compared.
        QCOMPARE(failureOf([&] { await(f.scope().apiClient()->downloadBytes(QStringLiteral("/haccp/foto/nessuna.jpg"))); })
                     .left(3),
                 QStringLiteral("404"));
    }

    // The demo venue looks lived in: points with a week of readings, an open alarm, cleanings
    // under way, a few tasks overdue and the dashboard's fridges.
    void demoData_showsALivedInVenue()
    {
        // Loads the demo data file from the sources into a second server and points the fixture's
        // stored server address at it, then signs in with the demo account. The checks use the
        // real current date, not the fake clock.
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json");
        ApiFixture f;
        DevServer demo;
        // loadFile returns an empty string on success, so any message it returns fails the
        // comparison.
        QCOMPARE(demo.store().loadFile(path), QString());
        // listen returns the bound port; 0 would mean it failed.
        QVERIFY(demo.listen() != 0);
        await(f.storage().setServerBase(demo.baseUrl()));
        QVERIFY(await(f.scope().authController().login(QStringLiteral("demo@ulmavia.it"), QStringLiteral("Demo-Ulmavia-2025"))));
        HaccpApi &api = *f.scope().haccpApi();
        const QDate today = QDate::currentDate();

        QVERIFY(await(api.listTemperaturePoints()).size() >= 4);
        // Seven days ending today, both ends included.
        HaccpApi::TemperatureLogRange week;
        week.from = today.addDays(-6);
        week.to = today;
        const auto readings = await(api.listTemperatureLogs(week));
        QVERIFY(readings.size() >= 20);
        QVERIFY(std::any_of(readings.begin(), readings.end(), [](const TemperatureLog &l) { return !l.inRange; }));
        const auto alarms = await(api.allarmi());
        // Two alarms open, in this order: a medium one on "Frigo verdure" with no probe and a
        // critical one on "Abbattitore" with a probe.
        QCOMPARE(test::describeMaps(alarms, {QStringLiteral("point_name"), QStringLiteral("status")}), QStringLiteral("Frigo verdure aperto; Abbattitore aperto"));
        // The second one is critical, on a point with a probe.
        QCOMPARE(test::describeMaps(alarms, {QStringLiteral("severity"), QStringLiteral("ha_sonda")}), QStringLiteral("media false; critica true"));
        // A point has a probe exactly when one of "Sonde" is mapped to it.
        QStringList mapped;
        for (const MqttSensor &s : await(api.listSensors()))
            mapped.append(s.pointName);
        QStringList probed;
        for (const TemperaturePoint &p : await(api.listTemperaturePoints())) {
            if (p.haSonda)
                probed.append(p.name);
        }
        // Both lists are sorted so that only the names, not their order, are compared.
        mapped.sort();
        probed.sort();
        QCOMPARE(probed, mapped);
        const auto ncs = await(api.listNonConformita());
        // Exactly one non-conformity is still open.
        QCOMPARE(int(std::count_if(ncs.begin(), ncs.end(), [](const NonConformita &n) { return n.status == QLatin1String("aperta"); })), 1);
        const auto templates = await(api.listChecklistTemplates());
        QVERIFY(templates.size() >= 3);
        // Every template has at least three items.
        QVERIFY(std::all_of(templates.begin(), templates.end(), [](const ChecklistTemplate &t) { return t.items.size() >= 3; }));
        QVERIFY(!await(api.listChecklistLogs(week.from.value(), today)).isEmpty());

        const auto agenda = await(api.agendaAttivita());
        QVERIFY(!agenda.oggi.isEmpty());
        QCOMPARE(agenda.ritardi.size(), 2);
        const QJsonObject dashboard = await(api.cruscotto());
        QCOMPARE(dashboard.value(QStringLiteral("allarmi_aperti")).toInt(), 2);
        QCOMPARE(dashboard.value(QStringLiteral("scadenze_vicine")).toInt(), 12);
        const QJsonArray fridges = dashboard.value(QStringLiteral("frigo")).toArray();
        QCOMPARE(fridges.size(), 3);
        // One fridge was last read yesterday, the others today.
        QStringList days;
        // Each fridge on the dashboard carries a numeric temperature and an ISO time. That time is
        // labelled "oggi" when its local date is today, and otherwise with the number of days
        // before today.
        for (const QJsonValue &fridge : fridges) {
            QVERIFY(fridge.toObject().value(QStringLiteral("temperature")).isDouble());
            const auto when = json::parseIso(fridge.toObject().value(QStringLiteral("quando")).toString());
            QVERIFY(when);
            days.append(when->toLocalTime().date() == today ? QStringLiteral("oggi") : QString::number(when->toLocalTime().date().daysTo(today)));
        }
        QCOMPARE(days, (QStringList{QStringLiteral("oggi"), QStringLiteral("oggi"), QStringLiteral("1")}));
        QCOMPARE(dashboard.value(QStringLiteral("settimana")).toArray().size(), 7);
        QVERIFY(dashboard.value(QStringLiteral("settimana")).toArray().last().toObject().value(QStringLiteral("totali")).toInt() > 0);
        const QJsonArray perGiorno = dashboard.value(QStringLiteral("problemi")).toObject().value(QStringLiteral("per_giorno")).toArray();
        // The dashboard's problem chart holds 14 days, and at least one has an alarm.
        QCOMPARE(perGiorno.size(), 14);
        QVERIFY(std::any_of(perGiorno.begin(), perGiorno.end(), [](const QJsonValue &d) { return d.toObject().value(QStringLiteral("allarmi")).toInt() > 0; }));
        // The demo's expired product is not offered as an ingredient.
        QCOMPARE(await(api.prodottiDisponibili()).size(), 13);
    }
};

QTEST_GUILESS_MAIN(StandinDailyRulesTest)
#include "tst_standin_daily_rules.moc"
