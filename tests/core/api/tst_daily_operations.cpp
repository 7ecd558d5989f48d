/*
 * Checks the HACCP API facade against an in-process dev server. The data-driven requestsAndAnswers
 * test runs each operation as a Call coroutine. For every row it builds a fresh fixture, seeds it
 * with prepare, and compares the result rendered by the describe helpers with an expected string.
 * It then checks the last request the server received: method, path, query, token and body. The
 * other tests cover the photo upload round trip, how the facade reads unusual answer shapes, voice
 * audio falling back to nothing, errors reaching the caller, and the version conflict when two
 * people save the same checklist.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "support/api_fixture.h"
#include "support/daily_venue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <functional>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;
using test::objects;
using test::parsed;

namespace {

using Call = std::function<QCoro::Task<QString>(HaccpApi &)>;

// The day prepare sets the clock to. Every expected date, query date and time stamp below is
// derived from it and from kNow, so changing either means rewriting those expectations.
const QDate kToday(2025, 3, 5);
const QTime kNow(10, 15);
// The updatedAt that prepare's checklist save produces, given the fixed clock. Rows pass it as
// basato_su to save on top of the current version.
const QString kStamp = QStringLiteral("2025-03-05T10:15:00.000+01:00");

// QString::number uses its default 6-significant-digit 'g' form, so 0.0 prints "0", 5.5 prints
// "5.5" and -19.5 prints "-19.5". This is how the expected strings write thresholds and
// temperatures.
QString num(double d)
{
    return QString::number(d);
}

// An absent value prints as "-", while a present empty string prints as nothing, so the two cases
// stay distinguishable in expected text.
QString orDash(const std::optional<QString> &s)
{
    return s ? *s : QStringLiteral("-");
}

QString orDash(const std::optional<qint64> &n)
{
    return n ? QString::number(*n) : QStringLiteral("-");
}

QString orDash(const std::optional<double> &d)
{
    return d ? num(*d) : QStringLiteral("-");
}

// The single-argument arg fills %1 with the id. The multi-argument arg then fills %2 to %9 in
// order, because arg always replaces the lowest-numbered placeholder left. The seeded fridge gives
// "1 Frigo fridge 0..4 active daily due=09:00 day=-".
QString describe(const TemperaturePoint &p)
{
    return QStringLiteral("%1 %2 %3 %4..%5 %6 %7 due=%8 day=%9")
        .arg(p.id)
        .arg(p.name, p.type, orDash(p.minThreshold), orDash(p.maxThreshold),
             p.isActive ? QStringLiteral("active") : QStringLiteral("inactive"), p.frequency, orDash(p.dueTime),
             orDash(p.dueDay));
}

// Renders a reading as point, temperature, whether the server judged it in range, and its log
// time, e.g. "p2 -12 out <time>".
QString describe(const TemperatureLog &l)
{
    return QStringLiteral("p%1 %2 %3 %4")
        .arg(l.pointId)
        .arg(num(l.temperature), l.inRange ? QStringLiteral("in") : QStringLiteral("out"), orDash(l.logTime));
}

// Required items get a trailing "*", so the seeded cleaning template renders its items as "[Piani
// di lavoro*, Cappa]".
QString describe(const ChecklistTemplate &t)
{
    QStringList items;
    for (const ChecklistItem &i : t.items)
        items.append(i.description + (i.required ? QStringLiteral("*") : QString()));
    return QStringLiteral("%1 %2 %3 [%4] due=%5 day=%6 %7")
        .arg(t.id)
        .arg(t.title, t.frequency, items.join(QStringLiteral(", ")), orDash(t.dueTime), orDash(t.dueDay),
             t.isActive ? QStringLiteral("active") : QStringLiteral("inactive"));
}

// Counts the checked items against all items, so prepare's log, with only the optional item
// ticked, shows "1/2".
QString describe(const ChecklistLog &l)
{
    // count_if yields a ptrdiff_t, which is cast to qint64 so arg picks its integer overload.
    const auto ticked = std::count_if(l.items.begin(), l.items.end(), [](const ChecklistItem &i) { return i.checked; });
    // Each chained arg fills the lowest remaining placeholder: %1 gets the template id, %2 and %3
    // the ISO day and status, %4 and %5 the checked and total counts, %6 the version and %7 the
    // oil-change count.
    return QStringLiteral("t%1 %2 %3 %4/%5 updated=%6 oil=%7")
        .arg(l.templateId)
        .arg(l.logDate.toString(Qt::ISODate), l.status)
        .arg(qint64(ticked))
        .arg(l.items.size())
        .arg(orDash(l.updatedAt))
        .arg(l.cambiOlioRegistrati);
}

// resolvedAt is shown only as yes or no, so the expected text does not depend on the exact closing
// time.
QString describe(const NonConformita &n)
{
    return QStringLiteral("%1 %2 %3 %4 azione=%5 resolved=%6")
        .arg(n.id)
        .arg(n.title, n.severity, n.status, orDash(n.azioneCorrettiva),
             n.resolvedAt ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Joins the rendering of each element with "; ". An empty list renders as the empty string.
template<typename T>
QString describeAll(const QList<T> &list)
{
    QStringList out;
    for (const T &item : list)
        out.append(describe(item));
    return out.join(QStringLiteral("; "));
}

// The venue every row starts from: made two days ago, with a reading out of the fridge's limits
// (alarm 1 and non-conformity 1), a reading back within them (reading 2), today's cleaning half
// done (checklist 1, version kStamp) and one product in stock.
void prepare(ApiFixture &f, HaccpApi &api)
{
    // After shareClock, setNow decides the time the server stamps records with. This is what keeps
    // kStamp and the log times in expected strings fixed.
    test::shareClock(f);
    // The venue is seeded two days before kToday, so its setup predates the day the rows run on.
    test::setNow(f, kToday.addDays(-2), QTime(9, 0));
    const auto venue = test::seedDailyVenue(api);
    // Every record saved from here on is stamped kToday at kNow.
    test::setNow(f, kToday, kNow);
    // 7 is above the fridge's 0..4 limits, so this reading is saved out of range. The allarmi and
    // listNonConformita rows read back the alarm and non-conformity that it opened.
    await(api.saveTemperatureLog(venue.fridge, 7));
    // Reading 2, back within the limits. The alarm row shows it as rientro_log_id 2.
    await(api.saveTemperatureLog(venue.fridge, 3.5));
    QList<ChecklistItem> items = venue.cleaningItems;
    items[1].checked = true; // the optional item: the required one is still to do
    // The first save of today's checklist has no basis version. It stays incomplete because the
    // required item is unchecked, and its updatedAt is kStamp.
    await(api.saveChecklistLog(venue.cleaning, kToday, items, std::nullopt, std::nullopt, std::nullopt));
    // The product is written straight into the server's table. prodottiDisponibili returns it, and
    // the dashboard counts it under scadenze_vicine.
    f.server().store().table(QStringLiteral("expiry_items")).insert({
        {QStringLiteral("environment_id"), 1},
        {QStringLiteral("product_name"), QStringLiteral("Mozzarella")},
        {QStringLiteral("batch_code"), QStringLiteral("L1")},
        {QStringLiteral("expiry_date"), QStringLiteral("2025-03-08")},
        {QStringLiteral("status"), QStringLiteral("active")},
    });
    // Empties the server's list of received requests, so it holds only what the row's call sends.
    f.server().clearReceived();
}

} // namespace

// Lets a std::function be stored in the QVariant behind QTest::addColumn and read back by QFETCH.
Q_DECLARE_METATYPE(Call)

class DailyOperationsTest : public QObject {
    Q_OBJECT
private slots:
    // What each operation sends, checked on the stand-in's side, and what it reads back.
    void requestsAndAnswers_data()
    {
        // The operation to run. It returns the text compared with readBack.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // empty: no body
        // The expected rendering of the answer. It is empty for operations that return nothing.
        QTest::addColumn<QString>("readBack");

        // ---- temperature points ----
        QTest::newRow("listTemperaturePoints")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listTemperaturePoints()); })
            << "GET" << "/haccp/temperature-points" << "active=true" << QByteArray()
            << "1 Frigo fridge 0..4 active daily due=09:00 day=-; 2 Congelatore freezer -22..-18 active daily due=09:00 day=-";
        // Passing false leaves out the active=true query, so the expected query is empty and both
        // seeded points are counted.
        QTest::newRow("listTemperaturePoints, archived too")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return QString::number((co_await api.listTemperaturePoints(false)).size());
               })
            << "GET" << "/haccp/temperature-points" << "" << QByteArray() << "2";
        // No id means a POST that creates point 3. An absent due day is sent as an explicit null,
        // while the due time is left out of the body.
        QTest::newRow("saveTemperaturePoint, new without due day")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describe(co_await api.saveTemperaturePoint(QStringLiteral("Vetrina"), QStringLiteral("fridge"), 0.0,
                                                                        4.0, std::nullopt, QStringLiteral("daily")));
               })
            << "POST" << "/haccp/temperature-points" << ""
            << QByteArray("{\"name\":\"Vetrina\",\"type\":\"fridge\",\"min_threshold\":0,\"max_threshold\":4,"
                          "\"frequency\":\"daily\",\"due_day\":null}")
            << "3 Vetrina fridge 0..4 active daily due=- day=-";
        // Setting options.id turns the save into a PUT on that point. Every optional key then
        // appears in the body, with sort_order taken from the fifth argument.
        QTest::newRow("saveTemperaturePoint, existing with every key")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::TemperaturePointOptions options;
                   options.id = 1;
                   options.isActive = true;
                   options.dueTime = QStringLiteral("08:30");
                   options.dueDay = 3;
                   co_return describe(co_await api.saveTemperaturePoint(QStringLiteral("Frigo carni"), QStringLiteral("fridge"),
                                                                        1.0, 5.5, 2, QStringLiteral("weekly"), options));
               })
            << "PUT" << "/haccp/temperature-points/1" << ""
            << QByteArray("{\"name\":\"Frigo carni\",\"type\":\"fridge\",\"min_threshold\":1,\"max_threshold\":5.5,"
                          "\"is_active\":true,\"sort_order\":2,\"frequency\":\"weekly\",\"due_time\":\"08:30\",\"due_day\":3}")
            << "1 Frigo carni fridge 1..5.5 active weekly due=08:30 day=3";
        // Absent thresholds are left out of the body, unlike due_day. An empty due time is sent as
        // "", yet it reads back as due=-.
        QTest::newRow("saveTemperaturePoint, no limits and an empty due time")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::TemperaturePointOptions options;
                   options.dueTime = QString();
                   co_return describe(co_await api.saveTemperaturePoint(QStringLiteral("Sala"), QStringLiteral("room"),
                                                                        std::nullopt, std::nullopt, 4, QStringLiteral("daily"),
                                                                        options));
               })
            << "POST" << "/haccp/temperature-points" << ""
            << QByteArray("{\"name\":\"Sala\",\"type\":\"room\",\"sort_order\":4,\"frequency\":\"daily\",\"due_time\":\"\","
                          "\"due_day\":null}")
            << "3 Sala room -..- active daily due=- day=-";
        // Point 1 has readings, so the answer reports it archived, with a message, rather than
        // removed.
        QTest::newRow("deleteTemperaturePoint, with readings")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject answer = co_await api.deleteTemperaturePoint(1);
                   co_return test::describeMaps({answer}, {QStringLiteral("archiviato"), QStringLiteral("message")});
               })
            << "DELETE" << "/haccp/temperature-points/1" << "" << QByteArray()
            << "true Il punto ha delle registrazioni: è stato archiviato e resta nello storico.";
        // Reactivation is a PUT whose body holds only is_active.
        QTest::newRow("riattivaTemperaturePoint")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.riattivaTemperaturePoint(2);
                   co_return QString();
               })
            << "PUT" << "/haccp/temperature-points/2" << "" << QByteArray("{\"is_active\":true}") << "";

        // ---- readings ----
        QTest::newRow("saveTemperatureLog, with notes and photo")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::TemperatureLogOptions options;
                   options.notes = QStringLiteral("porta chiusa");
                   options.photoUrl = QStringLiteral("/api/haccp/foto/x.jpg");
                   co_return describe(co_await api.saveTemperatureLog(2, -19.5, options));
               })
            << "POST" << "/haccp/temperature-logs" << ""
            << QByteArray("{\"point_id\":2,\"temperature\":-19.5,\"photo_url\":\"/api/haccp/foto/x.jpg\",\"notes\":\"porta chiusa\"}")
            << "p2 -19.5 in 2025-03-05T10:15:00+01:00";
        // -12 is above the freezer's -18 maximum, so the server marks it "out" and the call still
        // succeeds.
        QTest::newRow("saveTemperatureLog, outside the limits")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describe(co_await api.saveTemperatureLog(2, -12)); })
            << "POST" << "/haccp/temperature-logs" << "" << QByteArray("{\"point_id\":2,\"temperature\":-12}")
            << "p2 -12 out 2025-03-05T10:15:00+01:00";
        // A range with only date set sends a single date= query. Reading 2 comes back before
        // reading 1.
        QTest::newRow("listTemperatureLogs, one day")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::TemperatureLogRange range;
                   range.date = kToday;
                   co_return describeAll(co_await api.listTemperatureLogs(range));
               })
            << "GET" << "/haccp/temperature-logs" << "date=2025-03-05" << QByteArray()
            << "p1 3.5 in 2025-03-05T10:15:00+01:00; p1 7 out 2025-03-05T10:15:00+01:00";
        // from and to span kToday minus six days up to kToday, a seven-day window. It holds only
        // prepare's two readings.
        QTest::newRow("listTemperatureLogs, the week")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   HaccpApi::TemperatureLogRange range;
                   range.from = kToday.addDays(-6);
                   range.to = kToday;
                   co_return QString::number((co_await api.listTemperatureLogs(range)).size());
               })
            << "GET" << "/haccp/temperature-logs" << "from=2025-02-27&to=2025-03-05" << QByteArray() << "2";
        // Corrects reading 1, the out-of-range 7, to 3.2 with a reason. The returned reading is
        // within the limits.
        QTest::newRow("rettificaTemperatura")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describe(co_await api.rettificaTemperatura(1, 3.2, QStringLiteral("errore di battitura")));
               })
            << "POST" << "/haccp/temperature-logs/1/rectify" << ""
            << QByteArray("{\"temperature\":3.2,\"reason\":\"errore di battitura\"}") << "p1 3.2 in 2025-03-05T10:15:00+01:00";
        // Reading 2 was never corrected, so its history is a single version with no
        // superseded_by_id.
        QTest::newRow("storiaTemperatura")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto versions = co_await api.storiaTemperatura(2);
                   co_return test::describeMaps(versions, {QStringLiteral("temperature"), QStringLiteral("superseded_by_id")});
               })
            << "GET" << "/haccp/temperature-logs/2/storia" << "" << QByteArray() << "3.5 -";

        // ---- cleaning templates ----
        QTest::newRow("listChecklistTemplates")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listChecklistTemplates()); })
            << "GET" << "/haccp/checklist-templates" << "active=true" << QByteArray()
            << "1 Pulizia cucina daily [Piani di lavoro*, Cappa] due=23:00 day=- active";
        QTest::newRow("listChecklistTemplates, archived too")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return QString::number((co_await api.listChecklistTemplates(false)).size());
               })
            << "GET" << "/haccp/checklist-templates" << "" << QByteArray() << "1";
        // ChecklistItem is built as description, required, checked, photo. A template body carries
        // only description and required, so the checked flag and photo given here are not sent.
        QTest::newRow("saveChecklistTemplate, new weekly")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<ChecklistItem> items{{QStringLiteral("Lavandini"), true, true, QStringLiteral("/f.jpg")},
                                                    {QStringLiteral("Specchi"), false, false, std::nullopt}};
                   HaccpApi::ChecklistTemplateOptions options;
                   options.dueDay = 1;
                   co_return describe(co_await api.saveChecklistTemplate(QStringLiteral("Bagni"), QStringLiteral("weekly"), items,
                                                                         QStringLiteral("12:00"), options));
               })
            << "POST" << "/haccp/checklist-templates" << ""
            << QByteArray("{\"title\":\"Bagni\",\"frequency\":\"weekly\",\"items\":[{\"description\":\"Lavandini\",\"required\":true},"
                          "{\"description\":\"Specchi\",\"required\":false}],\"due_time\":\"12:00\",\"due_day\":1}")
            << "2 Bagni weekly [Lavandini*, Specchi] due=12:00 day=1 active";
        // With no due time and no due day, neither key appears in the body. saveTemperaturePoint,
        // by contrast, always sends due_day.
        QTest::newRow("saveChecklistTemplate, existing without due day or time")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<ChecklistItem> items{{QStringLiteral("Piani"), true, false, std::nullopt}};
                   HaccpApi::ChecklistTemplateOptions options;
                   options.id = 1;
                   co_return describe(co_await api.saveChecklistTemplate(QStringLiteral("Cucina"), QStringLiteral("daily"), items,
                                                                         std::nullopt, options));
               })
            << "PUT" << "/haccp/checklist-templates/1" << ""
            << QByteArray("{\"title\":\"Cucina\",\"frequency\":\"daily\",\"items\":[{\"description\":\"Piani\",\"required\":true}]}")
            << "1 Cucina daily [Piani*] due=- day=- active";
        // The template has prepare's log, so it is archived. Only the archiviato flag is compared.
        QTest::newRow("deleteChecklistTemplate, with records")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject answer = co_await api.deleteChecklistTemplate(1);
                   co_return test::describeMaps({answer}, {QStringLiteral("archiviato")});
               })
            << "DELETE" << "/haccp/checklist-templates/1" << "" << QByteArray() << "true";
        QTest::newRow("riattivaChecklistTemplate")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.riattivaChecklistTemplate(1);
                   co_return QString();
               })
            << "PUT" << "/haccp/checklist-templates/1" << "" << QByteArray("{\"is_active\":true}") << "";

        // ---- filled checklists ----
        QTest::newRow("saveChecklistLog, based on the stored version")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<ChecklistItem> items{{QStringLiteral("Piani di lavoro"), true, true, QStringLiteral("/api/haccp/foto/p.jpg")},
                                                    {QStringLiteral("Cappa"), false, true, std::nullopt}};
                   const QStringList photos{QStringLiteral("/api/haccp/foto/c.jpg")};
                   co_return describe(co_await api.saveChecklistLog(1, kToday, items, QStringLiteral("tutto a posto"), photos, kStamp));
               })
            << "POST" << "/haccp/checklist-logs" << ""
            << QByteArray("{\"template_id\":1,\"basato_su\":\"2025-03-05T10:15:00.000+01:00\",\"log_date\":\"2025-03-05\","
                          "\"items\":[{\"description\":\"Piani di lavoro\",\"required\":true,\"checked\":true,"
                          "\"photo_url\":\"/api/haccp/foto/p.jpg\"},{\"description\":\"Cappa\",\"required\":false,\"checked\":true}],"
                          "\"notes\":\"tutto a posto\",\"photo_urls\":[\"/api/haccp/foto/c.jpg\"]}")
            << "t1 2025-03-05 complete 2/2 updated=2025-03-05T10:15:00.001+01:00 oil=0";
        // The previous day has no log, so basato_su is null. Notes and photos are left out of the
        // body, and the version is plain kStamp.
        QTest::newRow("saveChecklistLog, a new day without notes or photos")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<ChecklistItem> items{{QStringLiteral("Piani di lavoro"), true, false, std::nullopt}};
                   co_return describe(co_await api.saveChecklistLog(1, kToday.addDays(-1), items, std::nullopt, std::nullopt,
                                                                    std::nullopt));
               })
            << "POST" << "/haccp/checklist-logs" << ""
            << QByteArray("{\"template_id\":1,\"basato_su\":null,\"log_date\":\"2025-03-04\","
                          "\"items\":[{\"description\":\"Piani di lavoro\",\"required\":true,\"checked\":false}]}")
            << "t1 2025-03-04 incomplete 0/1 updated=2025-03-05T10:15:00.000+01:00 oil=0";
        // Only prepare's log falls in the seven-day window, with one of its two items ticked.
        QTest::newRow("listChecklistLogs")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describeAll(co_await api.listChecklistLogs(kToday.addDays(-6), kToday));
               })
            << "GET" << "/haccp/checklist-logs" << "from=2025-02-27&to=2025-03-05" << QByteArray()
            << "t1 2025-03-05 incomplete 1/2 updated=2025-03-05T10:15:00.000+01:00 oil=0";
        // Items are passed as raw JSON objects, so keys such as photo_url reach the body as given.
        // The answer is a new record that supersedes log 1 and is now complete.
        QTest::newRow("rettificaChecklist keeps every key of the items")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<QJsonObject> items{{{QStringLiteral("description"), QStringLiteral("Piani di lavoro")},
                                                   {QStringLiteral("required"), true},
                                                   {QStringLiteral("checked"), true},
                                                   {QStringLiteral("photo_url"), QStringLiteral("/p.jpg")}},
                                                  {{QStringLiteral("description"), QStringLiteral("Cappa")},
                                                   {QStringLiteral("required"), false},
                                                   {QStringLiteral("checked"), true}}};
                   const QJsonObject log = co_await api.rettificaChecklist(1, items, QStringLiteral("la cappa era stata fatta"));
                   co_return test::describeMaps({log}, {QStringLiteral("supersedes_id"), QStringLiteral("status"),
                                                        QStringLiteral("rectification_reason")});
               })
            << "POST" << "/haccp/checklist-logs/1/rectify" << ""
            << QByteArray("{\"items\":[{\"description\":\"Piani di lavoro\",\"required\":true,\"checked\":true,\"photo_url\":\"/p.jpg\"},"
                          "{\"description\":\"Cappa\",\"required\":false,\"checked\":true}],\"reason\":\"la cappa era stata fatta\"}")
            << "1 complete la cappa era stata fatta";
        // Log 1 was not corrected in this row, so its history is one incomplete version that
        // nothing supersedes.
        QTest::newRow("storiaChecklist")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto versions = co_await api.storiaChecklist(1);
                   co_return test::describeMaps(versions, {QStringLiteral("status"), QStringLiteral("superseded_by_id")});
               })
            << "GET" << "/haccp/checklist-logs/1/storia" << "" << QByteArray() << "incomplete -";

        // ---- non-conformities ----
        QTest::newRow("listNonConformita")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> { co_return describeAll(co_await api.listNonConformita()); })
            << "GET" << "/haccp/non-conformita" << "" << QByteArray()
            << "1 Temperatura fuori limite: Frigo media aperta azione=- resolved=no";
        // Closing sends the chiusa status together with the action. The read-back shows the action
        // and a resolution time.
        QTest::newRow("chiudiNonConformita")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return describe(co_await api.chiudiNonConformita(1, QStringLiteral("Prodotti spostati")));
               })
            << "PUT" << "/haccp/non-conformita/1" << ""
            << QByteArray("{\"status\":\"chiusa\",\"azione_correttiva\":\"Prodotti spostati\"}")
            << "1 Temperatura fuori limite: Frigo media chiusa azione=Prodotti spostati resolved=yes";

        // ---- agenda ----
        QTest::newRow("agendaAttivita")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // oggi shows the freezer still to read, the fridge done and the cleaning in
                   // progress, matching what prepare saved.
                   const HaccpApi::AgendaAttivita agenda = co_await api.agendaAttivita();
                   co_return test::describeMaps(agenda.oggi, {QStringLiteral("title_snapshot"), QStringLiteral("status")}) + u'|'
                       + QString::number(agenda.ritardi.size());
               })
            << "GET" << "/haccp/attivita" << "" << QByteArray()
            << "Congelatore da_fare; Frigo completata; Pulizia cucina in_corso|6";
        // The result is the count the server reports in its answer.
        QTest::newRow("segnaGiornoChiuso, with a note")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return QString::number(co_await api.segnaGiornoChiuso(kToday.addDays(-1), QStringLiteral("riposo settimanale")));
               })
            << "POST" << "/haccp/attivita/giorno-chiuso" << "" << QByteArray("{\"data\":\"2025-03-04\",\"nota\":\"riposo settimanale\"}")
            << "3";
        // With no note argument, the nota key is left out entirely.
        QTest::newRow("segnaGiornoChiuso, empty note not sent")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_return QString::number(co_await api.segnaGiornoChiuso(kToday.addDays(-2)));
               })
            << "POST" << "/haccp/attivita/giorno-chiuso" << "" << QByteArray("{\"data\":\"2025-03-03\"}") << "3";
        QTest::newRow("segnaNonFatte")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<qint64> ids{1, 2};
                   co_return QString::number(co_await api.segnaNonFatte(ids, QStringLiteral("dimenticata")));
               })
            << "POST" << "/haccp/attivita/non-fatte" << "" << QByteArray("{\"ids\":[1,2],\"motivo\":\"dimenticata\"}") << "2";
        // A note, when given, is sent as nota after motivo.
        QTest::newRow("segnaNonFatte, with a note")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QList<qint64> ids{4};
                   co_return QString::number(co_await api.segnaNonFatte(ids, QStringLiteral("altro"), QStringLiteral("guasto")));
               })
            << "POST" << "/haccp/attivita/non-fatte" << ""
            << QByteArray("{\"ids\":[4],\"motivo\":\"altro\",\"nota\":\"guasto\"}") << "1";

        // ---- alarms, dashboard, products ----
        QTest::newRow("allarmi")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   // Alarm 1 comes from the reading of 7 against limits 0 and 4. It is still open,
                   // and rientro_log_id points at reading 2.
                   const auto open = co_await api.allarmi();
                   co_return test::describeMaps(open,
                                                {QStringLiteral("id"), QStringLiteral("point_name"), QStringLiteral("temperature"),
                                                 QStringLiteral("point_min"), QStringLiteral("point_max"), QStringLiteral("status"),
                                                 QStringLiteral("rientro_log_id"), QStringLiteral("ha_sonda"),
                                                 QStringLiteral("severity"), QStringLiteral("created_at")});
               })
            << "GET" << "/haccp/allarmi" << "" << QByteArray() << "1 Frigo 7 0 4 aperto 2 false media 2025-03-05T10:15:00+01:00";
        // Taking charge of an alarm is a bare POST with no body.
        QTest::newRow("prendiInCaricoAllarme")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.prendiInCaricoAllarme(1);
                   co_return QString();
               })
            << "POST" << "/haccp/allarmi/1/prendi-in-carico" << "" << QByteArray() << "";
        // An empty prodotti_coinvolti is still sent as "", unlike the note of segnaGiornoChiuso,
        // which is left out.
        QTest::newRow("chiudiAllarme")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   co_await api.chiudiAllarme(1, QStringLiteral("Porta chiusa bene"), QString());
                   co_return QString();
               })
            << "POST" << "/haccp/allarmi/1/chiudi" << ""
            << QByteArray("{\"azione_immediata\":\"Porta chiusa bene\",\"prodotti_coinvolti\":\"\"}") << "";
        // The rendering has three parts: the activity counts, the open-item counts, and the latest
        // fridge readings. A point with no reading renders as "- -".
        QTest::newRow("cruscotto")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const QJsonObject d = co_await api.cruscotto();
                   const QJsonObject a = d.value(QStringLiteral("attivita")).toObject();
                   co_return test::describeMaps({a}, {QStringLiteral("totali"), QStringLiteral("fatte"), QStringLiteral("ritardi")})
                       + u'|'
                       + test::describeMaps({d}, {QStringLiteral("allarmi_aperti"), QStringLiteral("nc_aperte"),
                                                  QStringLiteral("scadenze_vicine")})
                       + u'|'
                       + test::describeMaps(objects(d.value(QStringLiteral("frigo"))),
                                            {QStringLiteral("name"), QStringLiteral("temperature"), QStringLiteral("quando")});
               })
            << "GET" << "/haccp/dashboard" << "" << QByteArray()
            << "3 1 6|1 1 1|Frigo 3.5 2025-03-05T10:15:00+01:00; Congelatore - -";
        QTest::newRow("prodottiDisponibili")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto products = co_await api.prodottiDisponibili();
                   co_return test::describeMaps(products,
                                                {QStringLiteral("id"), QStringLiteral("product_name"), QStringLiteral("batch_code"),
                                                 QStringLiteral("expiry_date")});
               })
            << "GET" << "/haccp/prodotti-disponibili" << "" << QByteArray() << "1 Mozzarella L1 2025-03-08";
        // The sentence travels as the testo query. Only the first two bytes of the audio are
        // compared, as hex, and "none" would mean no audio came back.
        QTest::newRow("voce")
            << Call([](HaccpApi &api) -> QCoro::Task<QString> {
                   const auto audio = co_await api.voce(QStringLiteral("Temperatura registrata: 3,5 gradi"));
                   co_return audio ? QString::fromLatin1(audio->left(2).toHex()) : QStringLiteral("none");
               })
            << "GET" << "/haccp/voce" << "testo=Temperatura registrata: 3,5 gradi" << QByteArray() << "fffb";
    }
    // Runs once per row, so each row gets its own fixture and server state.
    void requestsAndAnswers()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, readBack);

        // The manager role is used, since the configuration and correction operations in the table
        // are refused to employees.
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        prepare(f, api);

        // await drives the coroutine to completion before the answer is compared.
        QCOMPARE(await(call(api)), readBack);

        // The last received request is the call's own request, because prepare emptied the list.
        // An operation that sent several requests would have only its final one checked here.
        const devserver::Request sent = f.server().received().last();
        // The expected token is whatever the fixture's storage holds, or empty when it holds none.
        test::verifySent(sent, method, path, query, f.storage().token().value_or(QString()), body);
    }

    void uploadPhoto_sendsOnePhotoPartAndReadsTheAddress()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // A short binary header followed by 300 filler bytes, so the upload carries non-text data.
        const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(300, 'x');

        const QString url = await(api.uploadPhoto(jpeg, QStringLiteral("foto_1741166100000.jpg")));

        // The server chooses the file name, so only the address prefix and the .jpg ending are
        // checked.
        QVERIFY2(url.startsWith(QStringLiteral("/api/haccp/foto/")) && url.endsWith(QStringLiteral(".jpg")), qPrintable(url));
        const devserver::Request sent = f.server().received().last();
        QCOMPARE(sent.method, QStringLiteral("POST"));
        QCOMPARE(sent.path, QStringLiteral("/haccp/upload-photo"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        // The photo must travel as a form-data part named photo, carrying the file name the caller
        // gave.
        QVERIFY(sent.body.contains("Content-Disposition: form-data; name=\"photo\"; filename=\"foto_1741166100000.jpg\""));
        QVERIFY(sent.body.contains(jpeg));
        // Served back from the address given.
        const ApiResponse back = await(f.scope().apiClient()->downloadBytes(url.mid(4)));
        QCOMPARE(back.bytes, jpeg);
        QCOMPARE(back.header("Content-Type"), QByteArray("image/jpeg"));
    }

    // The answer shapes read by the facade itself: missing lists, counts and records.
    void answerEdges()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        auto &server = f.server();
        // The log carries cambi_olio_registrati 5, but the facade ignores this field.
        const QJsonObject log{{QStringLiteral("template_id"), 1}, {QStringLiteral("log_date"), QStringLiteral("2025-03-05")},
                              {QStringLiteral("status"), QStringLiteral("complete")}, {QStringLiteral("cambi_olio_registrati"), 5}};
        const QList<ChecklistItem> none;

        // No "cambi_olio": no oil change, whatever the log itself carries.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs"), answer(200, QJsonObject{{QStringLiteral("log"), log}}));
        // With no cambi_olio list in the answer, the count is 0 despite the 5 inside the log.
        QCOMPARE(await(api.saveChecklistLog(1, kToday, none, std::nullopt, std::nullopt, std::nullopt)).cambiOlioRegistrati, 0);
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs"),
                      answer(200, QJsonObject{{QStringLiteral("log"), log}, {QStringLiteral("cambi_olio"), QJsonArray{QJsonObject{}, QJsonObject{}}}}));
        // The count is the length of the cambi_olio array. The entries themselves can be empty
        // objects.
        QCOMPARE(await(api.saveChecklistLog(1, kToday, none, std::nullopt, std::nullopt, std::nullopt)).cambiOlioRegistrati, 2);
        // No log: the save may have happened, but there is nothing to read.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // An answer without a log cannot be turned into a ChecklistLog, so the call throws rather
        // than returning defaults.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.saveChecklistLog(1, kToday, none, std::nullopt, std::nullopt, std::nullopt)));

        // Counts: missing gives 0, a number is truncated.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/attivita/giorno-chiuso"), answer(200, QJsonObject{}));
        // An empty answer gives a count of 0.
        QCOMPARE(await(api.segnaGiornoChiuso(kToday)), 0);
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/attivita/non-fatte"),
                      answer(200, QJsonObject{{QStringLiteral("segnate"), 2.9}}));
        // 2.9 becomes 2, so fractional counts go toward zero rather than to the nearest integer.
        QCOMPARE(await(api.segnaNonFatte({1}, QStringLiteral("chiuso"))), 2);

        // Lists: missing ones are empty; the agenda keeps the list it has.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/attivita"),
                      answer(200, QJsonObject{{QStringLiteral("oggi"), QJsonArray{QJsonObject{{QStringLiteral("id"), 9}}}}}));
        // ritardi is absent, so it comes back empty, while the single oggi entry is kept.
        const auto agenda = await(api.agendaAttivita());
        QCOMPARE(agenda.oggi.size(), 1);
        QVERIFY(agenda.ritardi.isEmpty());
        // answer(200) with no object gives an empty list, not an error.
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/allarmi"), answer(200));
        QVERIFY(await(api.allarmi()).isEmpty());
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/dashboard"), answer(200));
        QVERIFY(await(api.cruscotto()).isEmpty());
        // A delete answer with no content gives an empty object.
        server.script(QStringLiteral("DELETE"), QStringLiteral("/haccp/temperature-points/3"), answer(200));
        QVERIFY(await(api.deleteTemperaturePoint(3)).isEmpty());
        server.script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-logs"),
                      answer(200, QJsonObject{{QStringLiteral("logs"), QJsonArray{QJsonObject{{QStringLiteral("point_id"), 1}}}}}));
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.listTemperatureLogs())); // a reading without its day

        // The photo address must be there, as text.
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        // The url key is missing, so the call throws.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.uploadPhoto("x", QStringLiteral("a.jpg"))));
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"), answer(200, QJsonObject{{QStringLiteral("url"), 7}}));
        // A url that is a number is refused in the same way as a missing one.
        QVERIFY_THROWS_EXCEPTION(ParseError, await(api.uploadPhoto("x", QStringLiteral("a.jpg"))));
        server.script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"),
                      answer(200, QJsonObject{{QStringLiteral("url"), QStringLiteral("https://cdn.example/a.jpg")}}));
        // Any text address is returned unchanged, including an absolute one.
        QCOMPARE(await(api.uploadPhoto("x", QStringLiteral("a.jpg"))), QStringLiteral("https://cdn.example/a.jpg"));
    }

    void voce_givesNoAudioOnAnyFailure()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // The scripted server error is swallowed, and voce gives no audio instead of throwing.
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/voce"),
                          answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Sintesi non disponibile")}}));
        QCOMPARE(await(api.voce(QStringLiteral("Ciao"))), std::nullopt);
        // Removes the script, so the next request reaches the server's own handler.
        f.server().clearScripts();
        QCOMPARE(await(api.voce(QStringLiteral("   "))), std::nullopt); // the stand-in refuses an empty sentence

        // Even a failed connection gives no audio, whereas the operations in
        // failures_reachTheCaller throw ApiError.
        f.pointAtClosedPort();
        QCOMPARE(await(api.voce(QStringLiteral("Ciao"))), std::nullopt);
    }

    // Failures reach the caller unchanged, with the server's sentence.
    void failures_reachTheCaller()
    {
        // An employee session, so the owner-only operations are refused.
        ApiFixture f(ApiFixture::kEmployee);
        HaccpApi &api = *f.scope().haccpApi();
        // Runs the call synchronously and turns an ApiError into "status message". A call that
        // succeeds returns "no failure", which shows up in the QCOMPARE output. Other exception
        // types are not caught and fail the test.
        auto sentenceOf = [](const std::function<void()> &run) {
            try {
                run();
            } catch (const ApiError &e) {
                return QStringLiteral("%1 %2").arg(e.status()).arg(ApiClient::errMessage(e));
            }
            return QStringLiteral("no failure");
        };

        // An employee may not configure the venue nor correct records.
        QCOMPARE(sentenceOf([&] { await(api.deleteTemperaturePoint(1)); }), QStringLiteral("403 Operazione riservata al titolare."));
        QCOMPARE(sentenceOf([&] { await(api.rettificaTemperatura(1, 3, QStringLiteral("motivo"))); }),
                 QStringLiteral("403 Operazione riservata al titolare."));
        // The answer is 404, not 403, so employees get past the role check for readings and the
        // unknown point 99 is what fails.
        QCOMPARE(sentenceOf([&] { await(api.saveTemperatureLog(99, 3)); }), QStringLiteral("404 Punto di temperatura non trovato."));
        // The scripted 500 replaces the normal handler. Its error field becomes the message the
        // caller sees.
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"),
                          answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Database non raggiungibile")}}));
        QCOMPARE(sentenceOf([&] { await(api.listTemperaturePoints()); }), QStringLiteral("500 Database non raggiungibile"));
    }

    // Two people fill the same checklist: the later save based on an old version gets the stored
    // one back, merges and saves on it; a complete checklist takes no more saves.
    void checklistConflict_flow()
    {
        ApiFixture f(ApiFixture::kManager);
        HaccpApi &api = *f.scope().haccpApi();
        // Sharing the clock lets advance move the time the server stamps.
        test::shareClock(f);
        const auto venue = test::seedDailyVenue(api);
        QList<ChecklistItem> mine = venue.cleaningItems;
        QList<ChecklistItem> theirs = venue.cleaningItems;

        // Both read the checklist of today as not yet saved.
        const ChecklistLog first = await(api.saveChecklistLog(venue.cleaning, kToday, mine, std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(first.updatedAt);
        theirs[1].checked = true;
        // Moves the clock on by 60 seconds, so the second save stamps a different version.
        f.clock().advance(60'000);
        // Based on the first save's version, which is still current, so the server accepts it.
        const ChecklistLog other = await(api.saveChecklistLog(venue.cleaning, kToday, theirs, QStringLiteral("cappa fatta"),
                                                              QStringList(), first.updatedAt));
        QVERIFY(other.updatedAt != first.updatedAt);

        mine[0].checked = true;
        try {
            // mine is still based on the first version, which the other save has replaced, so the
            // server must refuse it.
            await(api.saveChecklistLog(venue.cleaning, kToday, mine, std::nullopt, QStringList(), first.updatedAt));
            QFAIL("a save on an old version went through");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 409);
            QCOMPARE(e.code(), QStringLiteral("COMPILAZIONE_CAMBIATA"));
            // The 409 body carries the currently stored log under "log", in the same shape that
            // saveChecklistLog reads.
            const ChecklistLog stored = ChecklistLog::fromJson(e.body().value(QStringLiteral("log")).toObject());
            QCOMPARE(stored.updatedAt, other.updatedAt);
            QCOMPARE(stored.items, other.items);
            QCOMPARE(stored.notes.value_or(QString()), QStringLiteral("cappa fatta"));
            // Merged by the caller and saved again on the stored version.
            mine[1].checked = true;
            // Saves again with the stored notes, photos and version as the basis. Passing the old
            // version here would hit the conflict again.
            const ChecklistLog saved = await(api.saveChecklistLog(venue.cleaning, kToday, mine, stored.notes, stored.photoUrls,
                                                                  stored.updatedAt));
            QCOMPARE(saved.status, QStringLiteral("complete"));
            // The operator name is the one the server records for the fixture's manager session.
            QCOMPARE(saved.operatorName.value_or(QString()), QStringLiteral("Titolare"));
        }

        // Still one log for the day: the merge was saved onto the existing record, not alongside
        // it.
        const auto logs = await(api.listChecklistLogs(kToday, kToday));
        QCOMPARE(logs.size(), 1);
        try {
            // The basis is current, yet the save is refused, because a complete checklist takes no
            // more saves.
            await(api.saveChecklistLog(venue.cleaning, kToday, mine, std::nullopt, QStringList(), logs.first().updatedAt));
            QFAIL("a complete checklist took another save");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 409);
            QCOMPARE(e.code(), QStringLiteral("REGISTRATION_CLOSED"));
        }
    }
};

// QTEST_GUILESS_MAIN provides a QCoreApplication with no GUI, whose event loop the awaited network
// calls run on.
QTEST_GUILESS_MAIN(DailyOperationsTest)
#include "tst_daily_operations.moc"
