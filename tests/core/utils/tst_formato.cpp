/*
 * Table-driven checks of Formato, which turns JSON values, optional record fields, dates and
 * instants into display text with a decimal comma. Missing or unreadable input maps to an en dash,
 * an em dash or empty text, depending on the function. Instants are shown in local time, and the
 * expected strings assume the Rome zone: UTC+1 in winter and UTC+2 in summer. The anonymous
 * namespace holds shared fixtures: Undefined and Null JSON values, the two dash strings, a UTF-8
 * helper and builders of checklist items with a chosen number ticked. Each _data slot feeds rows
 * to the slot of the same name, which compares one call per row.
 */
#include "core/utils/formato.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace haccp;

namespace {

// Undefined is what a QJsonObject returns for an absent key, kept apart from an explicit null.
const QJsonValue kMissing(QJsonValue::Undefined);
const QJsonValue kNull(QJsonValue::Null);
// gradi uses the en dash for no value, while temperatura and stato use the em dash; the two
// characters differ and do not compare equal.
const QString kEnDash = QStringLiteral("–");
const QString kEmDash = QStringLiteral("—");

QString s(const char *utf8)
{
    // Reads the literal as UTF-8, so texts with °, · or dashes compare character for character.
    return QString::fromUtf8(utf8);
}

ChecklistItem item(bool checked)
{
    // Only the checked flag varies between items; the other fields stay fixed.
    return ChecklistItem{QStringLiteral("voce"), false, checked, std::nullopt};
}

QList<ChecklistItem> items(int ticked, int total)
{
    QList<ChecklistItem> out;
    // The first `ticked` items are ticked: items(3, 5) gives true, true, true, false, false.
    for (int i = 0; i < total; ++i)
        out.append(item(i < ticked));
    return out;
}

} // namespace

class FormatoTest : public QObject {
    Q_OBJECT
private slots:
    void gradi_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << QJsonValue(4) << s("4");
        // Rounded to one decimal and then a trailing ",0" is dropped: 3.96 becomes 4.0, shown as
        // "4".
        QTest::newRow("rounds up to whole") << QJsonValue(3.96) << s("4");
        // 4.25 is exact in binary, so this is a true half and it rounds away from zero, to 4,3.
        QTest::newRow("half away from zero") << QJsonValue(4.25) << s("4,3");
        QTest::newRow("negative half away from zero") << QJsonValue(-4.25) << s("-4,3");
        QTest::newRow("negative to whole") << QJsonValue(-18.04) << s("-18");
        // -0.04 rounds to -0.0, which gradi shows without its sign.
        QTest::newRow("negative zero") << QJsonValue(-0.04) << s("0");
        // Text is trimmed and a comma is read as the decimal point: " 2,35 " gives 2,4.
        QTest::newRow("text with comma and blanks") << QJsonValue(s(" 2,35 ")) << s("2,4");
        QTest::newRow("text with point") << QJsonValue(s("2.5")) << s("2,5");
        QTest::newRow("not a number") << QJsonValue(s("freddo")) << kEnDash;
        // Scaling 1e308 for one decimal overflows, so the expected text is the value's plain
        // whole-number formatting.
        QTest::newRow("too large to scale") << QJsonValue(1e308) << QString::number(1e308, 'f', 0);
        // A boolean is not read as a number.
        QTest::newRow("boolean") << QJsonValue(true) << kEnDash;
        QTest::newRow("empty text") << QJsonValue(s("")) << kEnDash;
        QTest::newRow("null") << kNull << kEnDash;
        QTest::newRow("missing") << kMissing << kEnDash;
    }
    void gradi()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(Formato::gradi(value), expected);
    }

    void temperatura_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        // temperatura always keeps exactly one decimal and appends " °C": 4 gives "4,0 °C" and
        // 3.14 gives "3,1 °C".
        QTest::newRow("whole") << QJsonValue(4) << s("4,0 °C");
        QTest::newRow("text with comma") << QJsonValue(s("-18,5")) << s("-18,5 °C");
        QTest::newRow("two decimals") << QJsonValue(3.14) << s("3,1 °C");
        // Unlike gradi, a tiny negative value keeps its sign.
        QTest::newRow("negative zero") << QJsonValue(-0.04) << s("-0,0 °C");
        QTest::newRow("not a number") << QJsonValue(s("n/d")) << kEmDash;
        QTest::newRow("null") << kNull << kEmDash;
        QTest::newRow("missing") << kMissing << kEmDash;
    }
    void temperatura()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(Formato::temperatura(value), expected);
    }

    void quantita_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with unit") << QJsonValue(1.5) << s("kg") << s("1,5 kg");
        // With an empty unit no trailing blank is added.
        QTest::newRow("empty unit, no blank") << QJsonValue(2) << s("") << s("2");
        // At most three decimals are kept, then trailing zeros are stripped: "2.500" gives 2,5,
        // while the zeros of 100 stay.
        QTest::newRow("three decimals at most") << QJsonValue(0.1234) << s("") << s("0,123");
        QTest::newRow("trailing zeros of a text") << QJsonValue(s("2.500")) << s("") << s("2,5");
        QTest::newRow("whole with decimals") << QJsonValue(2.0) << s("pz") << s("2 pz");
        QTest::newRow("zero") << QJsonValue(0) << s("") << s("0");
        QTest::newRow("zeros of the whole part stay") << QJsonValue(100) << s("l") << s("100 l");
        QTest::newRow("text with comma") << QJsonValue(s("1,25")) << s("l") << s("1,25 l");
        // quantita gives empty text, not a dash, for missing or unreadable values.
        QTest::newRow("missing") << kMissing << s("kg") << s("");
        QTest::newRow("unreadable") << QJsonValue(s("tanto")) << s("kg") << s("");
    }
    void quantita()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        QCOMPARE(Formato::quantita(value, unit), expected);
    }

    void statoEMotivo()
    {
        const auto st = [](const char *v, bool diviso = false) {
            // A null pointer becomes nullopt, so an absent value is tested apart from an empty
            // one.
            return Formato::stato(v ? std::optional<QString>(s(v)) : std::nullopt, diviso);
        };
        QCOMPARE(st("active"), s("Attivo"));
        QCOMPARE(st("consumed"), s("Consumato"));
        // diviso changes only the "consumed" case, to "Diviso".
        QCOMPARE(st("consumed", true), s("Diviso"));
        QCOMPARE(st("expired"), s("Scaduto"));
        QCOMPARE(st("removed"), s("Rimosso"));
        // Unknown codes pass through unchanged, while both empty and absent give the em dash.
        QCOMPARE(st("in_lavorazione"), s("in_lavorazione"));
        QCOMPARE(st(""), kEmDash);
        QCOMPARE(st(nullptr), kEmDash);

        const auto mo = [](const char *v) {
            return Formato::motivo(v ? std::optional<QString>(s(v)) : std::nullopt);
        };
        // Absent, empty and "non indicato" all give "Non indicato"; unknown reasons pass through
        // as written.
        QCOMPARE(mo(nullptr), s("Non indicato"));
        QCOMPARE(mo(""), s("Non indicato"));
        QCOMPARE(mo("non indicato"), s("Non indicato"));
        QCOMPARE(mo("expired"), s("Scaduto"));
        QCOMPARE(mo("damaged"), s("Danneggiato"));
        QCOMPARE(mo("contaminated"), s("Contaminato"));
        QCOMPARE(mo("recall"), s("Richiamo"));
        QCOMPARE(mo("other"), s("Altro"));
        QCOMPARE(mo("caduto a terra"), s("caduto a terra"));
    }

    void istante_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        // 10:00Z is 11:00 in Rome's winter and 12:00 in its summer.
        QTest::newRow("UTC in winter") << QJsonValue(s("2025-03-05T10:00:00Z")) << s("05/03/2025 11:00");
        QTest::newRow("UTC in summer") << QJsonValue(s("2025-07-01T10:00:00.000Z")) << s("01/07/2025 12:00");
        // 23:30 at -02:00 is 01:30Z the next day, and 03:30 in summer Rome, so the date moves
        // forward too.
        QTest::newRow("offset") << QJsonValue(s("2025-07-01T23:30:00-02:00")) << s("02/07/2025 03:30");
        // A time without a zone is taken as local and shown unchanged.
        QTest::newRow("local, no zone") << QJsonValue(s("2025-03-05T10:00:00")) << s("05/03/2025 10:00");
        QTest::newRow("unreadable") << QJsonValue(s("ieri sera")) << s("");
        // Numbers and nulls are not instants and give empty text.
        QTest::newRow("number") << QJsonValue(5) << s("");
        QTest::newRow("null") << kNull << s("");
    }
    void istante()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(Formato::istante(value), expected);
    }

    void dateNelTesto_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Only a yyyy-MM-dd date standing as a whole word becomes dd/MM/yyyy; punctuation or a
        // blank may follow it.
        QTest::newRow("before a full stop") << s("Controllo del 2025-03-05.") << s("Controllo del 05/03/2025.");
        QTest::newRow("end of text and before a blank")
            << s("dal 2025-03-05 al 2025-03-06") << s("dal 05/03/2025 al 06/03/2025");
        // A date glued to T, a letter before it, or a fifth year digit leaves the text untouched.
        QTest::newRow("glued to T is a date-time") << s("alle 2025-03-05T10:00:00Z") << s("alle 2025-03-05T10:00:00Z");
        QTest::newRow("not a whole word") << s("lotto L2025-03-05") << s("lotto L2025-03-05");
        QTest::newRow("five-digit year") << s("12025-03-05") << s("12025-03-05");
        QTest::newRow("no date") << s("Frigo 2 caldo") << s("Frigo 2 caldo");
    }
    void dateNelTesto()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Formato::dateNelTesto(text), expected);
    }

    void giornoEOra_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("giorno");
        QTest::addColumn<QString>("ora");
        // giorno turns a leading wire date into dd/MM/yyyy and passes other text through; ora pads
        // a one-digit hour and drops the seconds, passing other text through.
        QTest::newRow("date") << QJsonValue(s("2025-03-05")) << s("05/03/2025") << s("2025-03-05");
        QTest::newRow("date-time keeps its date")
            << QJsonValue(s("2025-03-05T23:30:00Z")) << s("05/03/2025") << s("2025-03-05T23:30:00Z");
        QTest::newRow("one-digit hour") << QJsonValue(s("7:05")) << s("7:05") << s("07:05");
        QTest::newRow("seconds dropped") << QJsonValue(s("07:05:00")) << s("07:05:00") << s("07:05");
        QTest::newRow("other text") << QJsonValue(s("mattina")) << s("mattina") << s("mattina");
        QTest::newRow("null") << kNull << s("") << s("");
        QTest::newRow("missing") << kMissing << s("") << s("");
    }
    void giornoEOra()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, giorno);
        QFETCH(QString, ora);
        QCOMPARE(Formato::giorno(value), giorno);
        QCOMPARE(Formato::ora(value), ora);
        // The QDate overload gives the same dd/MM/yyyy form.
        QCOMPARE(Formato::giorno(QDate(2025, 3, 5)), s("05/03/2025"));
    }

    // The forms the records hand over: optional texts, optional numbers, instants.
    void recordValues()
    {
        QCOMPARE(Formato::ora(std::optional<QString>(s("8:30:00"))), s("08:30"));
        QCOMPARE(Formato::ora(std::optional<QString>()), s(""));
        // An invalid QDate gives empty text, and an absent double gives the en dash, as missing
        // JSON does.
        QCOMPARE(Formato::giorno(QDate()), s(""));
        QCOMPARE(Formato::gradi(std::optional<double>()), kEnDash);
        QCOMPARE(Formato::gradi(-18), s("-18"));
        QCOMPARE(Formato::temperatura(std::optional<double>(3.0)), s("3,0 °C"));
        QCOMPARE(Formato::quantita(0.25, s("kg")), s("0,25 kg"));
        const QDateTime utc(QDate(2025, 7, 1), QTime(6, 30), Qt::UTC);
        // 06:30 UTC in July is 08:30 at UTC+2.
        QCOMPARE(Formato::istante(std::optional<QDateTime>(utc)), s("01/07/2025 08:30"));
        QCOMPARE(Formato::istante(std::optional<QDateTime>()), s(""));
        QCOMPARE(Formato::istante(s("2025-07-01T06:30:00Z")), s("01/07/2025 08:30"));
    }

    void esito()
    {
        const QString incomplete = QStringLiteral("incomplete");
        // A "complete" state wins even with no item ticked.
        QCOMPARE(Formato::esito(QStringLiteral("complete"), items(0, 5)), s("Completata"));
        // Otherwise, some ticks give "Parziale · ticked di total", while no ticks or no items give
        // "Non completata".
        QCOMPARE(Formato::esito(incomplete, items(3, 5)), s("Parziale · 3 di 5"));
        QCOMPARE(Formato::esito(incomplete, items(0, 5)), s("Non completata"));
        QCOMPARE(Formato::esito(incomplete, QList<ChecklistItem>{}), s("Non completata"));
        // vociSpuntate has no value for an empty list; otherwise it is the (ticked, total) pair.
        QVERIFY(!Formato::vociSpuntate(QList<ChecklistItem>{}));
        QCOMPARE(Formato::vociSpuntate(items(2, 4)), std::make_pair(2, 4));

        // Maps from the history: only a boolean true ticks; anything else is counted but not ticked.
        const QJsonArray maps{
            QJsonObject{{QStringLiteral("checked"), true}},
            QJsonObject{{QStringLiteral("checked"), QStringLiteral("true")}},
            QJsonObject{},
            QStringLiteral("voce"),
        };
        QCOMPARE(Formato::esito(incomplete, maps), s("Parziale · 1 di 4"));
        // A numeric 1 is not boolean true, so nothing is ticked.
        QCOMPARE(Formato::esito(incomplete, QJsonArray{QJsonObject{{QStringLiteral("checked"), 1}}}),
                 s("Non completata"));
    }

    void giorniA_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("expected"); // -999: none
        const QDate today(2025, 3, 5);
        // giorniA counts calendar days from today to the date, negative for the past.
        QTest::newRow("tomorrow") << QJsonValue(s("2025-03-06")) << today << 1;
        QTest::newRow("yesterday") << QJsonValue(s("2025-03-04")) << today << -1;
        QTest::newRow("today") << QJsonValue(s("2025-03-05")) << today << 0;
        // The date part before T is used as it stands.
        QTest::newRow("date followed by a time") << QJsonValue(s("2025-03-06T23:30:00Z")) << today << 1;
        // Calendar days, not 24-hour spans, so a clock change still gives 2 and -2.
        QTest::newRow("across the spring change") << QJsonValue(s("2025-03-31")) << QDate(2025, 3, 29) << 2;
        QTest::newRow("across the autumn change") << QJsonValue(s("2025-10-25")) << QDate(2025, 10, 27) << -2;
        QTest::newRow("across a year") << QJsonValue(s("2026-01-01")) << QDate(2025, 12, 31) << 1;
        // February 2025 has 28 days, so day 30 rolls into the second of March, one day after the
        // first.
        QTest::newRow("day out of range rolls over") << QJsonValue(s("2025-02-30")) << QDate(2025, 3, 1) << 1;
        // Only yyyy-MM-dd text is accepted; other forms, numbers and null give nullopt, which
        // value_or turns into -999.
        QTest::newRow("not a wire date") << QJsonValue(s("06/03/2025")) << today << -999;
        QTest::newRow("number") << QJsonValue(20250306) << today << -999;
        QTest::newRow("null") << kNull << today << -999;
    }
    void giorniA()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QDate, today);
        QFETCH(int, expected);
        QCOMPARE(Formato::giorniA(value, today).value_or(-999), expected);
    }

    void giorniA_dateTimeTakesItsStoredDate()
    {
        // A late UTC instant is already the next day in Rome, but its stored date counts.
        const QDateTime lateUtc(QDate(2025, 3, 5), QTime(23, 30), Qt::UTC);
        QCOMPARE(Formato::giorniA(lateUtc, QDate(2025, 3, 5)), 0);
        // The QDate overload counts plain calendar days: from the 5th to the 8th is 3.
        QCOMPARE(Formato::giorniA(QDate(2025, 3, 8), QDate(2025, 3, 5)), 3);
    }

    void daQuanto_data()
    {
        QTest::addColumn<qint64>("minutesAgo");
        QTest::addColumn<QString>("expected");
        // Under 5 minutes, future included, gives "da pochi minuti". Under an hour gives minutes,
        // and under a day gives whole hours cut down, so 23 h 59 is "da 23 h". Beyond that come
        // whole days, singular for 1.
        QTest::newRow("still to come") << qint64(-30) << s("da pochi minuti");
        QTest::newRow("4 minutes") << qint64(4) << s("da pochi minuti");
        QTest::newRow("5 minutes") << qint64(5) << s("da 5 min");
        QTest::newRow("59 minutes") << qint64(59) << s("da 59 min");
        QTest::newRow("1 hour") << qint64(60) << s("da 1 h");
        QTest::newRow("23 h 59") << qint64(23 * 60 + 59) << s("da 23 h");
        QTest::newRow("24 hours") << qint64(24 * 60) << s("da 1 giorno");
        QTest::newRow("47 hours") << qint64(47 * 60) << s("da 1 giorno");
        QTest::newRow("48 hours") << qint64(48 * 60) << s("da 2 giorni");
    }
    void daQuanto()
    {
        QFETCH(qint64, minutesAgo);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 15));
        // The QDateTime form and the wire text of the same instant must give the same result.
        QCOMPARE(Formato::daQuanto(now.addSecs(-minutesAgo * 60), now), expected);
        // The same instant as the backend would send it.
        const QString wire = now.addSecs(-minutesAgo * 60).toUTC().toString(Qt::ISODateWithMs);
        // The wire text ends in milliseconds and Z, so parsing must accept both.
        QCOMPARE(Formato::daQuanto(QJsonValue(wire), now), expected);
    }

    void daQuanto_textForms()
    {
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 15));
        // Z is UTC: 09:00Z is 10:00 in Rome.
        QCOMPARE(Formato::daQuanto(QJsonValue(s("2025-03-05T09:00:00Z")), now), s("da 15 min"));
        // Without a zone the text is read as local time.
        QCOMPARE(Formato::daQuanto(QJsonValue(s("2025-03-05T10:00:00")), now), s("da 15 min"));
        // Unreadable text and null give empty text.
        QCOMPARE(Formato::daQuanto(QJsonValue(s("stamattina")), now), s(""));
        QCOMPARE(Formato::daQuanto(kNull, now), s(""));
        // Elapsed time is real time: the spring night is one hour short.
        const QDateTime afterChange(QDate(2025, 3, 30), QTime(9, 0));
        QCOMPARE(Formato::daQuanto(QJsonValue(s("2025-03-29T09:00:00")), afterChange), s("da 23 h"));
        // 48 clock hours across the spring change are 47 real hours, still "da 1 giorno".
        QCOMPARE(Formato::daQuanto(QJsonValue(s("2025-03-28T09:00:00")), afterChange), s("da 1 giorno"));
    }
};

QTEST_GUILESS_MAIN(FormatoTest)
#include "tst_formato.moc"
