/*
 * Exercises the tolerant JSON readers in the json namespace and the User and Environment record
 * readers with table-driven Qt tests. Each _data slot fills rows of input JSON and an expected
 * value, with a sentinel for "no value", and the paired slot fetches each row and compares the
 * reader's optional result against it. The helpers obj and readable build fixtures and turn a
 * thrown ParseError into its message, so both successes and failures can be asserted as strings.
 * The rules covered include number truncation, strict integer text, decimal text forms, ISO
 * date-time variants and whole-record failure when a field has the wrong JSON kind.
 */
#include "models/environment.h"
#include "models/json_read.h"
#include "models/user.h"

#include <QJsonDocument>
#include <QTest>

using namespace haccp;

namespace {

// Malformed text or a root that isn't an object yields an empty QJsonObject, so a broken fixture
// reads like a record with every key missing rather than stopping the test.
QJsonObject obj(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Returns "ok" when the reader returns normally and the ParseError's message when it throws; any
// other exception type escapes and fails the test.
QString readable(const std::function<void()> &read)
{
    try {
        read();
        return QStringLiteral("ok");
    } catch (const ParseError &e) {
        return e.message();
    }
}

} // namespace

class RecordReadersTest : public QObject {
    Q_OBJECT
private slots:
    void integers_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qlonglong>("expected"); // -999: none
        QTest::newRow("number") << R"({"v": 7})" << 7LL;
        // Numbers are truncated toward zero, so 7.9 gives 7 and -7.9 gives -7, while text must
        // spell a whole integer: "7.5", a word, a leading blank or a lone sign give nothing.
        QTest::newRow("decimal truncated") << R"({"v": 7.9})" << 7LL;
        QTest::newRow("negative truncated toward zero") << R"({"v": -7.9})" << -7LL;
        QTest::newRow("text") << R"({"v": "7"})" << 7LL;
        QTest::newRow("decimal text") << R"({"v": "7.5"})" << -999LL;
        QTest::newRow("word") << R"({"v": "sette"})" << -999LL;
        QTest::newRow("missing") << R"({})" << -999LL;
        QTest::newRow("null") << R"({"v": null})" << -999LL;
        QTest::newRow("boolean") << R"({"v": true})" << -999LL;
        // A leading plus or minus sign is accepted in integer text.
        QTest::newRow("signed text") << R"({"v": "+12"})" << 12LL;
        QTest::newRow("negative text") << R"({"v": "-12"})" << -12LL;
        QTest::newRow("text with blanks") << R"({"v": " 12"})" << -999LL;
        QTest::newRow("sign alone") << R"({"v": "-"})" << -999LL;
        // The text range is exactly qint64's: its maximum and minimum read back, and one past the
        // maximum gives nothing instead of wrapping.
        QTest::newRow("largest") << R"({"v": "9223372036854775807"})" << 9223372036854775807LL;
        // The minimum is written as the maximum's negation minus 1 because 9223372036854775808
        // doesn't fit in long long before it is negated.
        QTest::newRow("smallest") << R"({"v": "-9223372036854775808"})" << (-9223372036854775807LL - 1);
        QTest::newRow("overflow") << R"({"v": "9223372036854775808"})" << -999LL;
    }
    void integers()
    {
        QFETCH(QString, json);
        QFETCH(qlonglong, expected);
        // The row is held as a QString, so it goes back to UTF-8 bytes for obj, which takes a C
        // string.
        const auto o = obj(json.toUtf8().constData());
        // Each row checks both readers: integerOrZero must match integer except that every absent
        // or unreadable value becomes 0.
        QCOMPARE(json::integer(o, QStringLiteral("v")).value_or(-999), expected);
        QCOMPARE(json::integerOrZero(o, QStringLiteral("v")), expected == -999 ? 0 : expected);
    }

    void decimals_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("expected"); // NaN: none
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("number") << R"({"v": 3.5})" << 3.5;
        // Decimal text may carry surrounding blanks and a sign and may start or end with the
        // point, but the separator must be a point, not a comma.
        QTest::newRow("text with point and blanks") << R"({"v": " -2.25 "})" << -2.25;
        QTest::newRow("text with comma") << R"({"v": "2,5"})" << none;
        QTest::newRow("leading point") << R"({"v": ".5"})" << 0.5;
        QTest::newRow("trailing point") << R"({"v": "+5."})" << 5.0;
        QTest::newRow("exponent") << R"({"v": "-1.5e2"})" << -150.0;
        QTest::newRow("exponent without digits") << R"({"v": "1e"})" << none;
        QTest::newRow("point alone") << R"({"v": "."})" << none;
        QTest::newRow("two points") << R"({"v": "1.2.3"})" << none;
        // Text that overflows to infinity and the not-a-number word give nothing, so neither
        // non-finite value comes back from these rows.
        QTest::newRow("infinite") << R"({"v": "1e999"})" << none;
        QTest::newRow("not a number word") << R"({"v": "nan"})" << none;
        QTest::newRow("missing") << R"({})" << none;
    }
    void decimals()
    {
        QFETCH(QString, json);
        QFETCH(double, expected);
        const auto v = json::decimal(obj(json.toUtf8().constData()), QStringLiteral("v"));
        // NaN never equals itself, so QCOMPARE can't match it; the none rows check for an empty
        // optional instead.
        if (std::isnan(expected))
            QVERIFY(!v);
        else
            QCOMPARE(*v, expected);
    }

    void calendarDates_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QDate>("expected"); // invalid: none
        QTest::newRow("plain date") << R"({"d": "2025-03-05"})" << QDate(2025, 3, 5);
        // Instants are cut to their written date, not converted: 23:30 UTC and 00:30 at +05:00
        // both keep the day shown in the text, whatever the local zone.
        QTest::newRow("late UTC instant keeps its day") << R"({"d": "2025-03-30T23:30:00Z"})" << QDate(2025, 3, 30);
        QTest::newRow("offset instant keeps its day") << R"({"d": "2025-03-30T00:30:00+05:00"})" << QDate(2025, 3, 30);
        // Month and day need two digits each.
        QTest::newRow("one-digit month and day") << R"({"d": "2025-3-5"})" << QDate();
        // An impossible day is carried forward instead of rejected: 30 February is 28 days plus 2,
        // so it becomes 2 March; parseIso rejects the same text (see isoForms).
        QTest::newRow("day out of range rolls over") << R"({"d": "2025-02-30"})" << QDate(2025, 3, 2);
        QTest::newRow("missing") << R"({})" << QDate();
        QTest::newRow("garbage") << R"({"d": "domani, forse"})" << QDate();
    }
    void calendarDates()
    {
        QFETCH(QString, json);
        QFETCH(QDate, expected);
        QCOMPARE(json::calendarDate(obj(json.toUtf8().constData()), QStringLiteral("d")).value_or(QDate()), expected);
    }

    void isoForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: unreadable
        const QDate d(2025, 3, 30);
        // Text without a zone yields LocalTime; Z or a numeric offset yields a UTC value shifted
        // by that offset.
        QTest::newRow("date only, local midnight") << QStringLiteral("2025-03-30") << QDateTime(d, QTime(0, 0));
        QTest::newRow("blank separator, no seconds") << QStringLiteral("2025-03-30 10:05") << QDateTime(d, QTime(10, 5));
        // Fractions may use a comma and any number of digits; only milliseconds are kept,
        // truncated, so ,98765 gives 987.
        QTest::newRow("comma fraction, long") << QStringLiteral("2025-03-30T10:05:06,98765") << QDateTime(d, QTime(10, 5, 6, 987));
        // A one-digit fraction counts tenths: .5 gives 500 ms.
        QTest::newRow("one-digit fraction") << QStringLiteral("2025-03-30T10:05:06.5Z") << QDateTime(d, QTime(10, 5, 6, 500), Qt::UTC);
        QTest::newRow("lower-case z") << QStringLiteral("2025-03-30T10:05:06z") << QDateTime(d, QTime(10, 5, 6), Qt::UTC);
        // Offsets are subtracted to reach UTC: 10:00 at +02 is 08:00 UTC, and 10:00 at -0530 is
        // 15:30 UTC; the offset may be hours only or hours and minutes without a colon.
        QTest::newRow("hours-only offset") << QStringLiteral("2025-03-30T10:00:00+02") << QDateTime(d, QTime(8, 0), Qt::UTC);
        QTest::newRow("compact offset") << QStringLiteral("2025-03-30T10:00:00-0530") << QDateTime(d, QTime(15, 30), Qt::UTC);
        // A blank may separate the time from Z, and blanks around the whole text are ignored.
        QTest::newRow("blank before zone") << QStringLiteral("2025-03-30T10:00:00 Z") << QDateTime(d, QTime(10, 0), Qt::UTC);
        QTest::newRow("blanks around") << QStringLiteral("  2025-03-30T10:00  ") << QDateTime(d, QTime(10, 0));
        // A sign allows an expanded year: +002025 reads as the year 2025.
        QTest::newRow("signed long year") << QStringLiteral("+002025-03-30") << QDateTime(d, QTime(0, 0));
        // Rejected forms: a zone without a time, a three-digit offset, a one-digit seconds field,
        // a point with no digits, hour 24, an impossible day, a lower-case t and a year of three
        // or seven digits.
        QTest::newRow("zone without time") << QStringLiteral("2025-03-30Z") << QDateTime();
        QTest::newRow("three-digit offset") << QStringLiteral("2025-03-30T10:00+020") << QDateTime();
        QTest::newRow("seconds cut short") << QStringLiteral("2025-03-30T10:00:0") << QDateTime();
        QTest::newRow("point without fraction") << QStringLiteral("2025-03-30T10:00:00.") << QDateTime();
        QTest::newRow("hour out of range") << QStringLiteral("2025-03-30T24:00") << QDateTime();
        QTest::newRow("day out of range") << QStringLiteral("2025-02-30") << QDateTime();
        QTest::newRow("lower-case t") << QStringLiteral("2025-03-30t10:00") << QDateTime();
        QTest::newRow("three-digit year") << QStringLiteral("202-03-30") << QDateTime();
        QTest::newRow("seven-digit year") << QStringLiteral("2025000-03-30") << QDateTime();
    }
    void isoForms()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto dt = json::parseIso(text);
        // Checks both directions: an unreadable row must give no value and a readable row must
        // give one.
        QCOMPARE(dt.has_value(), expected.isValid());
        if (dt) {
            QCOMPARE(*dt, expected);
            // QDateTime equality compares instants only, so a local and a UTC value naming the
            // same moment would pass; the time spec is checked on its own.
            QCOMPARE(dt->timeSpec(), expected.timeSpec());
        }
    }

    void instants()
    {
        const auto utc = json::parseIso(QStringLiteral("2025-03-30T23:30:00Z"));
        QVERIFY(utc);
        QCOMPARE(utc->timeSpec(), Qt::UTC);
        QCOMPARE(utc->time(), QTime(23, 30));
        const auto offset = json::parseIso(QStringLiteral("2025-03-30T10:00:00.123456+02:00"));
        // Six fraction digits are kept as milliseconds and the +02:00 offset is removed, giving
        // 08:00:00.123 in UTC.
        QCOMPARE(offset->toUTC().time(), QTime(8, 0, 0, 123));
        const auto local = json::parseIso(QStringLiteral("2025-03-30 10:00"));
        QCOMPARE(local->timeSpec(), Qt::LocalTime);
        QVERIFY(!json::parseIso(QStringLiteral("30/03/2025")));
        // strictInstant throws on a non-text value with a message that quotes the key, while the
        // lax instant reader only returns nothing for unreadable text.
        QCOMPARE(readable([] { json::strictInstant(obj(R"({"t": 5})"), QStringLiteral("t")); }).contains(u"\"t\""),
                 true);
        QVERIFY(!json::instant(obj(R"({"t": "ieri"})"), QStringLiteral("t")));
    }

    // Numbers beyond qint64's range (fuzzed answers) keep their text form instead of being
    // converted out of range.
    void textForms_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 7.0 << QStringLiteral("7");
        QTest::newRow("decimal") << 7.5 << QStringLiteral("7.5");
        // Whole values print without a fraction, 1e19 and beyond switch to exponent form, and
        // 2^63, one past qint64's maximum, keeps a plain-digit form.
        QTest::newRow("1e19") << 1e19 << QStringLiteral("1e+19");
        QTest::newRow("-1e19") << -1e19 << QStringLiteral("-1e+19");
        QTest::newRow("2^63") << 9223372036854775808.0 << QStringLiteral("9223372036854776000");
        QTest::newRow("1e300") << 1e300 << QStringLiteral("1e+300");
    }
    void textForms()
    {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(json::textFormOf(QJsonValue(number)), text);
    }

    void wireDates()
    {
        QCOMPARE(json::dateOnly(QDate(2025, 3, 5)), QStringLiteral("2025-03-05"));
        // Years below 1000 are zero-padded to four digits.
        QCOMPARE(json::dateOnly(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
        // Across the spring change of clocks a day is still one day.
        QCOMPARE(json::daysBetween(QDate(2025, 3, 29), QDate(2025, 3, 31)), 2);
    }

    void user_readsTolerantly()
    {
        // The text "12" is accepted as an id, but the text "true" is not read as true for the
        // password flag; the missing role, active flag and environment fall back to dipendente,
        // true and none.
        const User u = User::fromJson(obj(R"({"id": "12", "email": "m@x.it", "deve_cambiare_password": "true"})"));
        QCOMPARE(u.id, 12);
        QCOMPARE(u.role, QStringLiteral("dipendente"));
        QVERIFY(!u.deveCambiarePassword);
        QVERIFY(u.isActive);
        QVERIFY(!u.environmentId);
        QVERIFY(!u.canManage());

        const User m = User::fromJson(obj(R"({"id": 3, "role": "manager", "environment_id": 9, "deve_cambiare_password": true, "onboarding_done": true})"));
        QVERIFY(m.canManage());
        QVERIFY(m.isManager());
        QVERIFY(m.deveCambiarePassword);
        // conPasswordScelta yields a User whose deveCambiarePassword is false although m's flag is
        // true.
        QVERIFY(!m.conPasswordScelta().deveCambiarePassword);
        // toJson must round-trip through fromJson and write exactly 10 keys, so adding a field to
        // User means updating this count.
        QCOMPARE(User::fromJson(m.toJson()), m);
        QCOMPARE(m.toJson().size(), 10);
    }

    void wrongKind_failsTheWholeRecord_data()
    {
        QTest::addColumn<QString>("json");
        // Unlike numbers sent as text, a field of the wrong JSON kind makes the whole User
        // unreadable, and the message starts with a fixed sentence.
        QTest::newRow("email is a number") << R"({"email": 5})";
        QTest::newRow("onboarding is a text") << R"({"onboarding_done": "si"})";
        QTest::newRow("environment name is a list") << R"({"environment_name": []})";
    }
    void wrongKind_failsTheWholeRecord()
    {
        QFETCH(QString, json);
        const QString result = readable([&] { User::fromJson(obj(json.toUtf8().constData())); });
        QVERIFY2(result.startsWith(QStringLiteral("Risposta del server non leggibile")), qPrintable(result));
    }

    void environment_idAsTextOrMissing()
    {
        // Environment ids also accept text, and a missing id becomes 0 rather than failing the
        // record.
        QCOMPARE(Environment::fromJson(obj(R"({"id": "12", "name": "Osteria"})")).id, 12);
        const Environment e = Environment::fromJson(obj(R"({"name": "Osteria", "partita_iva": "0123"})"));
        QCOMPARE(e.id, 0);
        QVERIFY(e.isActive);
        // Optional text fields keep leading zeros as sent and stay empty when missing.
        QCOMPARE(*e.partitaIva, QStringLiteral("0123"));
        QVERIFY(!e.pec);
    }

    void keysOfAnyLength()
    {
        // The document is built from UTF-8 so the accented key arrives intact; the second key is
        // longer than 32 characters and must still be found.
        const QJsonObject o = QJsonDocument::fromJson(
            QString::fromUtf8("{\"città\": \"Bari\", \"una_chiave_molto_lunga_oltre_trentadue_caratteri\": 5}").toUtf8()).object();
        QCOMPARE(json::text(o, QString::fromUtf8("città")), QStringLiteral("Bari"));
        QCOMPARE(json::integerOrZero(o, QStringLiteral("una_chiave_molto_lunga_oltre_trentadue_caratteri")), 5);
        // Lookup is exact: the unaccented spelling of the key doesn't match.
        QVERIFY(!json::textOpt(o, QStringLiteral("citta")));
    }

    void lists()
    {
        // With true as the last argument, textList also accepts a list encoded as JSON text inside
        // a string.
        QCOMPARE(json::textList(obj("{\"l\": \"[\\\"a\\\",\\\"b\\\"]\"}"), QStringLiteral("l"), true),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        // A missing list reads as empty, but list refuses a list sent as text, and textList
        // refuses a list whose items aren't text.
        QVERIFY(json::list(obj(R"({})"), QStringLiteral("l")).isEmpty());
        QVERIFY(readable([] { json::list(obj(R"({"l": "[1]"})"), QStringLiteral("l")); }) != QLatin1String("ok"));
        QVERIFY(readable([] { json::textList(obj(R"({"l": [1]})"), QStringLiteral("l")); }) != QLatin1String("ok"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(RecordReadersTest)
#include "tst_record_readers.moc"
