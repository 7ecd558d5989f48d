/*
 * Tests how backend JSON answers are read into the daily HACCP records: temperature points,
 * readings, checklist templates and logs, and non-conformities. It also tests how the items of an
 * earlier checklist are carried into a template's items. Each fixture is JSON text turned into an
 * object by obj. readAs picks a reader by kind and turns a ParseError into its message, so the
 * data-driven rows can state which key must fail. The other slots trace the defaults, the lenient
 * number and date conversions, and how a reading's time is reduced to a local time of day.
 */
#include "models/haccp.h"
#include "models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace haccp;

// Registers ChecklistItem with the meta-type system so that QList<ChecklistItem> can be a QTest
// column type and be fetched in vociDaRiprendere.
Q_DECLARE_METATYPE(haccp::ChecklistItem)

namespace {

// Stops the whole run with qFatal on malformed fixture text, so a typo in a row cannot pass as a
// reader failure; an array or scalar document yields an empty object.
QJsonObject obj(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(text));
    return doc.object();
}

// Fixtures hold non-ASCII text such as "°C", so they are decoded as UTF-8 rather than Latin-1.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// "ok" when the record reads, the failure's sentence otherwise.
QString readAs(const QString &kind, const QJsonObject &json)
{
    // The parsed record is thrown away: only whether the reader throws matters here. A mistyped
    // kind aborts the run instead of reading as "ok".
    try {
        if (kind == QLatin1String("point"))
            TemperaturePoint::fromJson(json);
        else if (kind == QLatin1String("reading"))
            TemperatureLog::fromJson(json);
        else if (kind == QLatin1String("template"))
            ChecklistTemplate::fromJson(json);
        else if (kind == QLatin1String("checklist"))
            ChecklistLog::fromJson(json);
        else if (kind == QLatin1String("nc"))
            NonConformita::fromJson(json);
        else
            qFatal("unknown kind");
        return QStringLiteral("ok");
    } catch (const ParseError &e) {
        return e.message();
    }
}

// The argument order (checked, then photo, then required) differs from the field order of the
// aggregate. A null photo gives no photo, while "" gives a present but empty one, which the
// vociDaRiprendere rows treat differently.
ChecklistItem voce(const char *description, bool checked, const char *photo = nullptr, bool required = false)
{
    return ChecklistItem{s(description), required, checked,
                         photo ? std::optional<QString>(s(photo)) : std::nullopt};
}

} // namespace

class DailyRecordsTest : public QObject {
    Q_OBJECT
private slots:
    // Which answers can be read at all: wrong kinds and missing required values fail the record.
    void readability_data()
    {
        // Each row names the record kind, the JSON text, and the key whose quoted name the error
        // message must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("failingKey"); // empty: the record reads

        // Missing fields and numbers sent as unreadable text fall back to defaults. Texts,
        // booleans and times of the wrong JSON kind fail the record.
        QTest::newRow("point: everything missing") << s("point") << s("{}") << s("");
        QTest::newRow("point: numbers as text") << s("point") << s("{\"id\": \"4\", \"min_threshold\": \"x\", \"sort_order\": \"a\"}") << s("");
        QTest::newRow("point: name a number") << s("point") << s("{\"name\": 4}") << s("name");
        QTest::newRow("point: active as text") << s("point") << s("{\"is_active\": \"true\"}") << s("is_active");
        QTest::newRow("point: due time a number") << s("point") << s("{\"due_time\": 830}") << s("due_time");

        QTest::newRow("reading: only the day") << s("reading") << s("{\"log_date\": \"2025-03-05\"}") << s("");
        QTest::newRow("reading: no day") << s("reading") << s("{\"temperature\": 4}") << s("log_date");
        QTest::newRow("reading: day unreadable") << s("reading") << s("{\"log_date\": \"2025-3-5\"}") << s("log_date");
        // A full date-time is accepted for log_date, while a date without zero padding
        // ("2025-3-5") fails.
        QTest::newRow("reading: day as date-time") << s("reading") << s("{\"log_date\": \"2025-03-05T00:00:00.000Z\"}") << s("");
        QTest::newRow("reading: in range as text") << s("reading") << s("{\"log_date\": \"2025-03-05\", \"in_range\": \"false\"}") << s("in_range");
        QTest::newRow("reading: day a huge number") << s("reading") << s("{\"log_date\": 1e19}") << s("log_date");
        QTest::newRow("reading: time a number") << s("reading") << s("{\"log_date\": \"2025-03-05\", \"log_time\": 830}") << s("log_time");
        QTest::newRow("reading: point name a number") << s("reading") << s("{\"log_date\": \"2025-03-05\", \"point_name\": 3}") << s("point_name");
        QTest::newRow("reading: operator an object") << s("reading") << s("{\"log_date\": \"2025-03-05\", \"operator_name\": {}}") << s("operator_name");
        // Unreadable thresholds are dropped and the reading is kept, unlike an unreadable
        // log_date.
        QTest::newRow("reading: unreadable limits are only dropped") << s("reading") << s("{\"log_date\": \"2025-03-05\", \"min_threshold\": \"n/d\"}") << s("");

        // items_json is a string that is itself parsed as JSON and must hold a list.
        QTest::newRow("template: items as JSON text") << s("template") << s("{\"items_json\": \"[{\\\"description\\\": \\\"Piano\\\"}]\"}") << s("");
        QTest::newRow("template: items text not a list") << s("template") << s("{\"items_json\": \"{}\"}") << s("items_json");
        QTest::newRow("template: items text not JSON") << s("template") << s("{\"items_json\": \"Piano, Cappa\"}") << s("items_json");
        QTest::newRow("template: item not an object") << s("template") << s("{\"items\": [\"Piano\"]}") << s("items");
        // The error names the item's own key "checked", not the enclosing "items".
        QTest::newRow("template: item ticked as text") << s("template") << s("{\"items\": [{\"checked\": \"si\"}]}") << s("checked");
        QTest::newRow("template: items an object") << s("template") << s("{\"items\": {}}") << s("items");

        QTest::newRow("checklist: only the day") << s("checklist") << s("{\"log_date\": \"2025-03-05\"}") << s("");
        QTest::newRow("checklist: no day") << s("checklist") << s("{\"status\": \"complete\"}") << s("log_date");
        // A completion of the wrong JSON kind fails the record; unreadable completion text only
        // leaves it empty (see checklist_fields).
        QTest::newRow("checklist: completion not a text") << s("checklist") << s("{\"log_date\": \"2025-03-05\", \"completed_at\": 1741169000}") << s("completed_at");
        QTest::newRow("checklist: photos a number") << s("checklist") << s("{\"log_date\": \"2025-03-05\", \"photo_urls\": 3}") << s("photo_urls");
        QTest::newRow("checklist: notes a list") << s("checklist") << s("{\"log_date\": \"2025-03-05\", \"notes\": []}") << s("notes");

        QTest::newRow("nc: created") << s("nc") << s("{\"created_at\": \"2025-03-05T10:00:00Z\"}") << s("");
        QTest::newRow("nc: no creation") << s("nc") << s("{\"title\": \"Frigo caldo\"}") << s("created_at");
        QTest::newRow("nc: creation a number") << s("nc") << s("{\"created_at\": 1741169000}") << s("created_at");
        QTest::newRow("nc: creation unreadable") << s("nc") << s("{\"created_at\": \"ieri\"}") << s("created_at");
        // Unreadable resolution text is tolerated, but a boolean in its place fails.
        QTest::newRow("nc: resolution unreadable text") << s("nc") << s("{\"created_at\": \"2025-03-05\", \"resolved_at\": \"boh\"}") << s("");
        QTest::newRow("nc: resolution a boolean") << s("nc") << s("{\"created_at\": \"2025-03-05\", \"resolved_at\": false}") << s("resolved_at");
        QTest::newRow("nc: photos an object") << s("nc") << s("{\"created_at\": \"2025-03-05\", \"photo_urls_json\": {}}") << s("photo_urls_json");
        // Elements of photo_urls are not checked for kind.
        QTest::newRow("nc: photos of any kind") << s("nc") << s("{\"created_at\": \"2025-03-05\", \"photo_urls\": [1, null, \"a.jpg\"]}") << s("");
    }
    void readability()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(QString, failingKey);
        const QString result = readAs(kind, obj(json));
        if (failingKey.isEmpty()) {
            QCOMPARE(result, QStringLiteral("ok"));
        } else {
            // Every failure message must start with this fixed sentence. For the row "point: name
            // a number" it must also contain "name" with its quotes.
            QVERIFY2(result.startsWith(QStringLiteral("Risposta del server non leggibile")), qPrintable(result));
            QVERIFY2(result.contains(u'"' + failingKey + u'"'), qPrintable(result));
        }
    }

    // Traces the lenient point reader. " -22.5 " is trimmed to -22.5, "-18,0" gives no value, 2.9
    // is cut to 2, "" gives no due time, the text "3" gives due day 3, and the text "true" for
    // ha_sonda counts as false.
    void point_defaultsAndTolerance()
    {
        const TemperaturePoint empty = TemperaturePoint::fromJson({});
        QCOMPARE(empty.type, s("fridge"));
        QCOMPARE(empty.frequency, s("daily"));
        QVERIFY(empty.isActive);
        QCOMPARE(empty.sortOrder, 0);
        QVERIFY(!empty.minThreshold && !empty.maxThreshold && !empty.dueTime && !empty.dueDay);

        const TemperaturePoint p = TemperaturePoint::fromJson(obj(s(
            "{\"id\": \"7\", \"name\": \"Cella\", \"type\": \"freezer\", \"min_threshold\": \" -22.5 \","
            " \"max_threshold\": \"-18,0\", \"sort_order\": 2.9, \"due_time\": \"\", \"due_day\": \"3\","
            " \"ha_sonda\": \"true\", \"is_active\": false}")));
        QCOMPARE(p.id, 7);
        QCOMPARE(*p.minThreshold, -22.5);
        QVERIFY(!p.maxThreshold); // a decimal comma is not read
        QCOMPARE(p.sortOrder, 2);
        QVERIFY(!p.dueTime);
        QCOMPARE(*p.dueDay, 3);
        QVERIFY(!p.haSonda);
        QVERIFY(!p.isActive);
        // A real boolean ha_sonda and a non-empty due_time are read normally.
        QCOMPARE(*TemperaturePoint::fromJson(obj(s("{\"due_time\": \"09:30\", \"ha_sonda\": true}"))).dueTime, s("09:30"));
    }

    // A reading without temperature reads 0.0 and in_range defaults to true. Without log_time
    // there is also no time of day. A temperature sent as text is parsed.
    void reading_defaults()
    {
        const TemperatureLog l = TemperatureLog::fromJson(obj(s("{\"log_date\": \"2025-03-05\", \"point_id\": \"3\"}")));
        QCOMPARE(l.pointId, 3);
        QCOMPARE(l.temperature, 0.0);
        QVERIFY(l.inRange);
        QVERIFY(!l.logTime);
        QVERIFY(!l.timeOfDay());
        const TemperatureLog t = TemperatureLog::fromJson(obj(s("{\"log_date\": \"2025-03-05\", \"temperature\": \"-18.5\", \"in_range\": false}")));
        QCOMPARE(t.temperature, -18.5);
        QVERIFY(!t.inRange);
    }

    // The backend may send the reading's time as an instant or as a bare time of day.
    void reading_timeOfDay_data()
    {
        // The expected values assume a local zone one hour ahead of UTC in March and two hours
        // ahead in July, as in Rome.
        QTest::addColumn<QString>("logTime");
        QTest::addColumn<QString>("timeOfDay");
        QTest::newRow("time of day") << s("08:30:00") << s("08:30:00");
        // Bare times of day are returned untouched: neither padded nor given seconds.
        QTest::newRow("short time of day kept as sent") << s("8:05") << s("8:05");
        QTest::newRow("time with fraction kept") << s("08:30:00.250") << s("08:30:00.250");
        QTest::newRow("UTC instant in winter") << s("2025-03-05T07:30:00Z") << s("08:30:00");
        QTest::newRow("UTC instant in summer") << s("2025-07-01T06:30:00.000Z") << s("08:30:00");
        QTest::newRow("instant with the local offset") << s("2025-07-01T08:30:00+02:00") << s("08:30:00");
        // 10:30:15+04:00 is 06:30:15Z, which is 08:30:15 at the summer offset of +2.
        QTest::newRow("instant with another offset") << s("2025-07-01T10:30:15+04:00") << s("08:30:15");
        // Offsets without a colon are understood too: 01:30-05:00 is 06:30Z, so 08:30 in summer.
        QTest::newRow("instant with a compact offset") << s("2025-07-01T01:30:00-0500") << s("08:30:00");
        // 23:30Z plus one hour passes midnight; only the time of day is kept, so the result is
        // 00:30:00.
        QTest::newRow("offset crossing midnight") << s("2025-03-05T23:30:00Z") << s("00:30:00");
        QTest::newRow("local instant") << s("2025-03-05T08:30:00") << s("08:30:00");
        // A blank instead of "T" and a missing seconds field still parse, and the result gains
        // ":00".
        QTest::newRow("local instant with a blank") << s("2025-03-05 08:30") << s("08:30:00");
        QTest::newRow("bare date has no time") << s("2025-03-05") << s("2025-03-05");
        QTest::newRow("garbage as sent") << s("stamattina") << s("stamattina");
    }
    // The text received is kept verbatim in logTime, while timeOfDay gives the normalised form.
    // The value is inserted into the object directly so that it needs no escaping in a fixture.
    void reading_timeOfDay()
    {
        QFETCH(QString, logTime);
        QFETCH(QString, timeOfDay);
        QJsonObject json = obj(s("{\"log_date\": \"2025-03-05\"}"));
        json.insert(QStringLiteral("log_time"), logTime);
        const TemperatureLog l = TemperatureLog::fromJson(json);
        QCOMPARE(*l.logTime, logTime);
        QCOMPARE(*l.timeOfDay(), timeOfDay);
    }

    void reading_timesCompareByLocalTime()
    {
        // 09:00+03:00 is 07:00 in Rome and 08:00Z is 09:00: the texts sort the other way round.
        const auto early = TemperatureLog::timeOfDayOf(s("2025-03-05T09:00:00+03:00"));
        // Both instants become times of day in local time before they are compared, so the result
        // follows the clock and not the text.
        const auto late = TemperatureLog::timeOfDayOf(s("2025-03-05T08:00:00Z"));
        QVERIFY(*early < *late);
        QVERIFY(*TemperatureLog::timeOfDayOf(s("08:05:00")) < *TemperatureLog::timeOfDayOf(s("2025-03-05T13:30:00Z")));
    }

    // json::listOf reads every element; the second one lacks log_date, so the whole answer is
    // refused rather than shortened.
    void readingList_oneBadElementFailsTheAnswer()
    {
        const QJsonArray answer = QJsonDocument::fromJson(
            "[{\"log_date\": \"2025-03-05\", \"temperature\": 4}, {\"temperature\": 5}]").array();
        // listOf takes a std::function, so the static reader is wrapped explicitly.
        const std::function<TemperatureLog(const QJsonObject &)> read = &TemperatureLog::fromJson;
        QVERIFY_THROWS_EXCEPTION(ParseError, json::listOf(answer, read, QStringLiteral("letture")));
        // The valid element on its own gives a list of exactly one reading.
        QCOMPARE(json::listOf(QJsonArray{answer.first()}, read, QStringLiteral("letture")).size(), 1);
    }

    void items_jsonTextOrList()
    {
        // The same two items are sent once as the text of items_json and once as a real items
        // list; both must read equal.
        const QString list = s("[{\"description\": \"Piano\", \"required\": true, \"checked\": true, \"photo_url\": \"/f/1.jpg\"},"
                               " {\"description\": \"Cappa\", \"photo_url\": \"\"}]");
        QJsonObject asText;
        asText.insert(QStringLiteral("items_json"), list);
        QJsonObject asList;
        asList.insert(QStringLiteral("items"), QJsonDocument::fromJson(list.toUtf8()).array());
        const ChecklistTemplate fromText = ChecklistTemplate::fromJson(asText);
        QCOMPARE(fromText, ChecklistTemplate::fromJson(asList));
        QCOMPARE(fromText.items.size(), 2);
        // The matching voce call passes checked, then photo, then required, so this item is both
        // ticked and required.
        QCOMPARE(fromText.items[0], voce("Piano", true, "/f/1.jpg", true));
        // An empty photo_url is read as no photo.
        QVERIFY(!fromText.items[1].photoUrl);

        // items_json wins over items; a null items_json leaves the word to items.
        QJsonObject both = asList;
        // A present items_json, even "[]", overrides the two items in items.
        both.insert(QStringLiteral("items_json"), s("[]"));
        QVERIFY(ChecklistTemplate::fromJson(both).items.isEmpty());
        both.insert(QStringLiteral("items_json"), QJsonValue::Null);
        QCOMPARE(ChecklistTemplate::fromJson(both).items.size(), 2);
    }

    void item_toJson()
    {
        // A present photo is written as photo_url and reads back equal.
        const QJsonObject withPhoto = voce("Piano", true, "/f/1.jpg").toJson();
        QCOMPARE(withPhoto.value(QStringLiteral("photo_url")).toString(), s("/f/1.jpg"));
        QCOMPARE(ChecklistItem::fromJson(withPhoto), voce("Piano", true, "/f/1.jpg"));
        const QJsonObject noPhoto = ChecklistItem::fromJson(obj(s("{\"description\": \"Cappa\", \"photo_url\": \"\"}"))).toJson();
        // The comparison is on whole objects: a missing photo leaves out photo_url altogether,
        // while required and checked are always written.
        QCOMPARE(noPhoto, obj(s("{\"description\": \"Cappa\", \"required\": false, \"checked\": false}")));
    }

    void template_dueTimeEmptyStays()
    {
        // Unlike TemperaturePoint, a template keeps an empty due_time as an empty text instead of
        // dropping it.
        const ChecklistTemplate t = ChecklistTemplate::fromJson(obj(s("{\"due_time\": \"\", \"due_day\": 15}")));
        QCOMPARE(t.dueTime, std::optional<QString>(s("")));
        QCOMPARE(*t.dueDay, 15);
        QCOMPARE(t.frequency, s("daily"));
        QVERIFY(t.isActive);
    }

    void checklist_fields()
    {
        // photo_urls_json is read in preference to photo_urls, whose "ignorata.jpg" is dropped.
        // Its number 12 becomes the text "12".
        const ChecklistLog l = ChecklistLog::fromJson(obj(s(
            "{\"template_id\": \"5\", \"log_date\": \"2025-03-30T23:30:00Z\", \"items_json\": \"[]\","
            " \"photo_urls_json\": \"[\\\"a.jpg\\\", 12]\", \"photo_urls\": [\"ignorata.jpg\"],"
            " \"completed_at\": \"2025-03-05T10:00:00Z\", \"updated_at\": \"2025-03-05 10:00:00.123456+00\","
            " \"cambi_olio_registrati\": 2}")));
        QCOMPARE(l.templateId, 5);
        // The date-time log_date gives 30 March, the same day as the date part of the text.
        QCOMPARE(l.logDate, QDate(2025, 3, 30));
        QCOMPARE(l.photoUrls, QStringList({s("a.jpg"), s("12")}));
        // No status was sent, so the default "incomplete" applies.
        QCOMPARE(l.status, s("incomplete"));
        QCOMPARE(*l.completedAt, QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC));
        // A "Z" completion is kept in UTC rather than turned into local time.
        QCOMPARE(l.completedAt->timeSpec(), Qt::UTC);
        QCOMPARE(*l.updatedAt, s("2025-03-05 10:00:00.123456+00")); // sent back exactly as received
        QCOMPARE(l.cambiOlioRegistrati, 2);

        // An updated_at sent as a number is kept as its text form.
        QCOMPARE(*ChecklistLog::fromJson(obj(s("{\"log_date\": \"2025-03-05\", \"updated_at\": 17}"))).updatedAt, s("17"));
        // Unreadable completion text leaves completedAt empty without failing the record.
        QVERIFY(!ChecklistLog::fromJson(obj(s("{\"log_date\": \"2025-03-05\", \"completed_at\": \"ieri\"}"))).completedAt);
    }

    void checklist_oilChangesOnlyAsWholeNumber_data()
    {
        QTest::addColumn<QString>("value");
        // Only a whole JSON number counts; text, fractions, booleans and null all give 0.
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << s("3") << 3;
        QTest::newRow("text") << s("\"2\"") << 0;
        QTest::newRow("fraction") << s("1.5") << 0;
        QTest::newRow("boolean") << s("true") << 0;
        QTest::newRow("null") << s("null") << 0;
    }
    void checklist_oilChangesOnlyAsWholeNumber()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // The raw JSON text of the row is spliced into the object text, so "\"2\"" arrives as a
        // string and 1.5 as a number.
        const QJsonObject json = obj(s("{\"log_date\": \"2025-03-05\", \"cambi_olio_registrati\": ") + value + u'}');
        QCOMPARE(ChecklistLog::fromJson(json).cambiOlioRegistrati, expected);
    }

    void nonConformita_fields()
    {
        // With no other fields, severity and status take the defaults "media" and "aperta". A
        // "+01:00" creation is kept as the same instant in UTC: 10:00+01:00 becomes 09:00Z.
        const NonConformita empty = NonConformita::fromJson(obj(s("{\"created_at\": \"2025-03-05T10:00:00+01:00\"}")));
        QCOMPARE(empty.severity, s("media"));
        QCOMPARE(empty.status, s("aperta"));
        QCOMPARE(empty.createdAt, QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
        QVERIFY(!empty.resolvedAt && !empty.description && !empty.azioneCorrettiva);

        const NonConformita n = NonConformita::fromJson(obj(s(
            "{\"id\": 9, \"title\": \"Frigo 2\", \"description\": \"Rilevati 9 °C il 2025-03-05.\", \"severity\": \"alta\","
            " \"status\": \"chiusa\", \"azione_correttiva\": \"Spostata la merce\", \"operator_name\": \"Ada\","
            " \"created_at\": \"2025-03-05T10:00:00\", \"resolved_at\": \"2025-03-05T12:00:00Z\"}")));
        QCOMPARE(n.id, 9);
        // Without an offset the creation time is taken as local time.
        QCOMPARE(n.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(*n.resolvedAt, QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC));
        QCOMPARE(*n.azioneCorrettiva, s("Spostata la merce"));
    }

    void vociDaRiprendere_data()
    {
        // Each row gives the template's items, the earlier log's items and the expected merge.
        QTest::addColumn<QList<ChecklistItem>>("templateItems");
        QTest::addColumn<QList<ChecklistItem>>("previous");
        QTest::addColumn<QList<ChecklistItem>>("expected");
        // Descriptions match regardless of case and surrounding blanks. A match keeps the
        // template's description and required flag and takes the earlier ticked state and photo.
        // Unmatched template items stay as they are. Earlier extras follow the template items, and
        // only ticked or photographed ones are kept.
        QTest::newRow("matched, missing, extra kept and dropped")
            << QList<ChecklistItem>{voce("Piano lavoro", false, nullptr, true), voce("Cappa", false)}
            << QList<ChecklistItem>{voce("  PIANO Lavoro ", true, "/f/1.jpg"), voce("Lavello", true), voce("Porta", false)}
            << QList<ChecklistItem>{voce("Piano lavoro", true, "/f/1.jpg", true), voce("Cappa", false), voce("Lavello", true)};
        // Each earlier item matches at most one template item, so the second "piano" is judged as
        // an extra and kept because it is ticked.
        QTest::newRow("same description twice: first matches, second kept only when ticked")
            << QList<ChecklistItem>{voce("Piano", false)}
            << QList<ChecklistItem>{voce("Piano", false), voce("piano", true)}
            << QList<ChecklistItem>{voce("Piano", false), voce("piano", true)};
        // A present but empty photo does not count as photographed.
        QTest::newRow("second twin neither ticked nor photographed is dropped")
            << QList<ChecklistItem>{voce("Piano", false)}
            << QList<ChecklistItem>{voce("Piano", true), voce("Piano", false, "")}
            << QList<ChecklistItem>{voce("Piano", true)};
        QTest::newRow("photographed extra kept")
            << QList<ChecklistItem>{}
            << QList<ChecklistItem>{voce("Frigo", false, "/f/2.jpg")}
            << QList<ChecklistItem>{voce("Frigo", false, "/f/2.jpg")};
    }
    void vociDaRiprendere()
    {
        QFETCH(QList<ChecklistItem>, templateItems);
        QFETCH(QList<ChecklistItem>, previous);
        QFETCH(QList<ChecklistItem>, expected);
        // The merged list is compared item by item with ChecklistItem's equality.
        QCOMPARE(haccp::vociDaRiprendere(templateItems, previous), expected);
    }
};

// Runs with a QCoreApplication only. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(DailyRecordsTest)
#include "tst_daily_records.moc"
