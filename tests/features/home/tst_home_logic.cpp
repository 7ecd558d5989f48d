/*
 * Exercises the home dashboard's pure logic with Qt Test: summary tiles, problem flags, layout
 * breakpoints, the progress ring's counts and arcs, task and alarm rows, day parsing, the weekly
 * and problem bar charts, average closing time, temperature bands and fridge status. Most
 * data-driven cases feed a JSON literal through obj, call the function under test and flatten its
 * result into one pipe-separated string, so a whole row is checked by one comparison. Anything
 * that depends on "now" is given a fixed local time of 10:00, and initTestCase pins the time zone
 * first so that local-time conversions give the same answer on every machine.
 */
#include "features/home/dashboard.h"
#include "features/home/grafici_home.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <ctime>

using namespace haccp;

namespace {

// Malformed text or a non-object top level yields an empty object, so every case relies on its
// literal being a well-formed object.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Turns a tile colour into an English word so expected rows can be written as plain text; the
// trailing empty return is reached only for a value outside the four cases.
QString tinta(cruscotto::Tinta t)
{
    switch (t) {
    case cruscotto::Tinta::Accento:
        return QStringLiteral("accent");
    case cruscotto::Tinta::Successo:
        return QStringLiteral("success");
    case cruscotto::Tinta::Pericolo:
        return QStringLiteral("danger");
    case cruscotto::Tinta::Avviso:
        return QStringLiteral("warning");
    }
    return {};
}

// Turns a tile's touch target into the route or word written in the expected rows.
QString tocco(cruscotto::Tocco t)
{
    switch (t) {
    case cruscotto::Tocco::DaFareOggi:
        return QStringLiteral("oggi");
    case cruscotto::Tocco::Arretrati:
        return QStringLiteral("giorni scorsi");
    case cruscotto::Tocco::Temperature:
        return QStringLiteral("/temperature");
    case cruscotto::Tocco::ScorriAiProblemi:
        return QStringLiteral("scorri");
    case cruscotto::Tocco::Scadenze:
        return QStringLiteral("/expiry");
    }
    return {};
}

// Builds "value | subtitle | colour | target", the exact shape of the strings in tessere_data; the
// tile label is checked separately in tessere.
QString descrivi(const cruscotto::Tessera &t)
{
    return QStringLiteral("%1 | %2 | %3 | %4").arg(t.valore, t.sottotitolo, tinta(t.tinta), tocco(t.tocco));
}

} // namespace

// Qt Test runs initTestCase first, then every other private slot, running each slot once per row
// of its matching _data function.
class HomeLogicTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // tzset makes the C library reload TZ; without it, conversions would still use the
        // machine's own zone, and the frigo rows that expect 07:30Z to show as 08:30 and a
        // late-evening UTC reading to fall on today would fail.
        qputenv("TZ", "Europe/Rome");
        tzset();
    }

    // Each row gives a raw summary answer and the four expected tile descriptions; an empty
    // expectation skips that tile.
    void tessere_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("attese");
        // With no fields, the first tile shows a dash, and the other three read zero with a
        // success colour and their "nothing pending" subtitles.
        QTest::newRow("empty answer") << "{}"
                                      << QStringList{"— | nessuna in programma | accent | oggi", "0 | niente arretrato | success | giorni scorsi",
                                                     "0 | nessuno | success | /temperature", "0 | nei prossimi 7 giorni | success | /expiry"};
        // A zero total shows the dash however much the week holds; only the first tile is checked.
        QTest::newRow("total 0 with a week") << R"({"attivita":{"totali":0,"fatte":0},"settimana":[{"giorno":"2025-03-05"}]})"
                                             << QStringList{"— | nessuna in programma | accent | oggi", "", "", ""};
        // Three of five done gives "3/5" and 5 − 3 = 2 still to do, while every positive count
        // turns its tile to danger or warning.
        QTest::newRow("some done, late and alarms")
            << R"({"attivita":{"totali":5,"fatte":3,"ritardi":3},"allarmi_aperti":2,"scadenze_vicine":4})"
            << QStringList{"3/5 | 2 da fare | accent | oggi", "3 | nei giorni scorsi | danger | giorni scorsi",
                           "2 | temperature fuori limite | danger | scorri", "4 | nei prossimi 7 giorni | warning | /expiry"};
        // The total arrives as the string "5" and is still read as 5; six done of five clamps the
        // to-do count to 0 rather than −1, and negative or null counts read as 0.
        QTest::newRow("done above total, negative counts")
            << R"({"attivita":{"totali":"5","fatte":6,"ritardi":-1},"allarmi_aperti":-2,"scadenze_vicine":null})"
            << QStringList{"6/5 | 0 da fare | accent | oggi", "0 | niente arretrato | success | giorni scorsi",
                           "0 | nessuno | success | /temperature", "0 | nei prossimi 7 giorni | success | /expiry"};
    }
    void tessere()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, attese);
        const QList<cruscotto::Tessera> tiles = cruscotto::tessere(cruscotto::Riepilogo::da(obj(answer.toUtf8().constData())));
        // The tile list has a fixed length of four, whatever the answer contains.
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(tiles[0].etichetta, QStringLiteral("Attività di oggi"));
        QCOMPARE(tiles[3].etichetta, QStringLiteral("Scadenze vicine"));
        for (int i = 0; i < 4; ++i) {
            if (!attese[i].isEmpty())
                QCOMPARE(descrivi(tiles[i]), attese[i]);
        }
    }

    // The flag is raised by any positive alarm or non-conformity count, even when the other is
    // absent; the open count adds both (1 + 2 = 3) but is nullopt as soon as either is missing or
    // null.
    void riepilogo_problemsFlagAndOpenCount()
    {
        const auto r = [](const char *json) { return cruscotto::Riepilogo::da(obj(json)); };
        QVERIFY(!r("{}").ciSonoProblemi());
        QCOMPARE(r("{}").problemiAperti(), std::nullopt);
        QVERIFY(r(R"({"allarmi_aperti":1,"nc_aperte":0})").ciSonoProblemi());
        QVERIFY(r(R"({"nc_aperte":2})").ciSonoProblemi());
        QCOMPARE(r(R"({"allarmi_aperti":1,"nc_aperte":2})").problemiAperti(), 3);
        QCOMPARE(r(R"({"allarmi_aperti":1,"nc_aperte":null})").problemiAperti(), std::nullopt);
    }

    // Breakpoints are strict: a width of 900 is still narrow with two tiles per row, 901 gives
    // four, and the side-by-side progress layout starts at 521.
    void layout_thresholds()
    {
        QCOMPARE(cruscotto::tesserePerRiga(900), 2);
        QCOMPARE(cruscotto::tesserePerRiga(901), 4);
        QVERIFY(!cruscotto::largo(900) && cruscotto::largo(901));
        QVERIFY(!cruscotto::avanzamentoAffiancato(520) && cruscotto::avanzamentoAffiancato(521));
    }

    void ciambella_data()
    {
        QTest::addColumn<int>("fatte");
        QTest::addColumn<int>("totali");
        QTest::addColumn<int>("ritardo");
        QTest::addColumn<QString>("conti");  // done, to do, late, percentage
        QTest::addColumn<QString>("archi");  // start and drawn sweep of each arc, 4 decimals
        // A single non-empty segment sweeps the full ring, 2π, from the top (−π/2) with no gap
        // taken off.
        QTest::newRow("all done: a closed ring") << 5 << 5 << 0 << "5 0 0 100%" << "-1.5708+6.2832 success";
        // All three counts at zero give 0% and no arcs at all, so nothing divides by zero.
        QTest::newRow("total 0: nothing drawn") << 0 << 0 << 0 << "0 0 0 0%" << "";
        // Six done of five leaves nothing to do and 120%; the ring is shared among the clamped
        // counts, so six of six still fills it.
        QTest::newRow("done above total: to do clamped") << 6 << 5 << 0 << "6 0 0 120%" << "-1.5708+6.2832 success";
        // To do = 5 − 3 − 4 is clamped to 0, so the ring is split 3:4 over 7: success spans 3/7·2π
        // ≈ 2.6928, drawn 0.03 shorter, and danger starts where that full share ends, at 1.1220.
        QTest::newRow("late beyond what is left: to do clamped") << 3 << 5 << 4 << "3 0 4 60%"
                                                                 << "-1.5708+2.6628 success, 1.1220+3.5604 danger";
        // With 1, 2 and 1 the shares are π/2, π and π/2; each arc starts at the end of the
        // previous full share, and when more than one segment is present each drawn sweep is 0.03
        // short, leaving gaps.
        QTest::newRow("three segments, each 0.03 short") << 1 << 4 << 1 << "1 2 1 25%"
                                                         << "-1.5708+1.5408 success, 0.0000+3.1116 accent, 3.1416+1.5408 danger";
        // One of eight is 12.5%, shown as 13; the arcs are 2π/8 = 0.7854 and 7·2π/8 = 5.4978, each
        // less 0.03.
        QTest::newRow("halves round away from zero") << 1 << 8 << 0 << "1 7 0 13%" << "-1.5708+0.7554 success, -0.7854+5.4678 accent";
    }
    void ciambella()
    {
        QFETCH(int, fatte);
        QFETCH(int, totali);
        QFETCH(int, ritardo);
        QFETCH(QString, conti);
        QFETCH(QString, archi);
        const cruscotto::Conteggi c = cruscotto::conteggi(fatte, totali, ritardo);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4%").arg(c.fatte).arg(c.daFare).arg(c.ritardo).arg(c.percento), conti);
        QStringList drawn;
        // Arcs are built from the clamped counts returned by conteggi, not from the raw inputs.
        for (const cruscotto::Arco &a : cruscotto::archi(c.fatte, c.daFare, c.ritardo)) {
            const QString colour = a.tinta == cruscotto::Tinta::Successo ? QStringLiteral("success")
                                   : a.tinta == cruscotto::Tinta::Pericolo ? QStringLiteral("danger")
                                                                          : QStringLiteral("accent");
            drawn.append(QStringLiteral("%1+%2 %3").arg(a.inizio, 0, 'f', 4).arg(a.ampiezza, 0, 'f', 4).arg(colour));
        }
        QCOMPARE(drawn.join(QStringLiteral(", ")), archi);
    }

    void attivita_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("atteso"); // title | time | state
        // For temperature tasks, a leading "Controllo" is dropped along with its extra spaces; an
        // 11:00 task is not yet late at the fixed 10:00.
        QTest::newRow("temperature title loses controllo")
            << R"({"source_type":"temperature","title_snapshot":"Controllo  Frigo 1","due_time":"11:00"})" << "Frigo 1 | 11:00 | Da fare";
        // The word is kept when nothing would remain after it.
        QTest::newRow("controllo alone stays") << R"({"source_type":"temperature","title_snapshot":"Controllo"})" << "Controllo |  | Da fare";
        // A checklist keeps the word, and with no status and 7:30 already past it reads as late.
        QTest::newRow("a cleaning keeps it") << R"({"source_type":"checklist","title_snapshot":"controllo cappa","due_time":"7:30"})"
                                             << "controllo cappa | 7:30 | In ritardo";
        // Seconds are cut from the time, and a completed task is never marked late.
        QTest::newRow("seconds cut") << R"({"title_snapshot":"Pulizia","due_time":"07:30:00","status":"completata"})" << "Pulizia | 07:30 | Fatta";
        // An empty time can never be late, so an in-progress task is simply partial.
        QTest::newRow("empty time is never late") << R"({"title_snapshot":"Pulizia","due_time":"","status":"in_corso"})"
                                                  << "Pulizia |  | Parziale";
        // In progress with 09:59 before 10:00 gives both markers, joined with a comma.
        QTest::newRow("partial and late") << R"({"title_snapshot":"Pulizia","due_time":"09:59","status":"in_corso"})"
                                          << "Pulizia | 09:59 | Parziale, in ritardo";
        QTest::newRow("missing title") << R"({"due_time":null})" << " |  | Da fare";
    }
    void attivita()
    {
        QFETCH(QString, item);
        QFETCH(QString, atteso);
        const cruscotto::Attivita a = cruscotto::attivita(obj(item.toUtf8().constData()), QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        QCOMPARE(QStringLiteral("%1 | %2 | %3").arg(a.titolo, a.orario, a.stato), atteso);
    }

    void giornoCivile()
    {
        // Only a leading yyyy-MM-dd is accepted.
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("2025-03-04"))), QDate(2025, 3, 4));
        // The day as written, whatever the time and zone after it.
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("2025-03-04T23:30:00Z"))), QDate(2025, 3, 4));
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("2025-03-04T20:00:00-05:00"))), QDate(2025, 3, 4));
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("2025-03-05T00:30:00+02:00"))), QDate(2025, 3, 5));
        // Free text after the date is ignored too.
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("2025-03-04 e poi"))), QDate(2025, 3, 4));
        // Other day orders, absent values and numbers all give nullopt rather than a guess.
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(QStringLiteral("4/3/2025"))), std::nullopt);
        QCOMPARE(cruscotto::giornoCivile(QJsonValue()), std::nullopt);
        QCOMPARE(cruscotto::giornoCivile(QJsonValue(20250304)), std::nullopt);
    }

    void allarme_data()
    {
        QTest::addColumn<QString>("alarm");
        QTest::addColumn<QString>("atteso"); // title | situation | severity
        // The temperature is printed with a comma decimal; created 09:30 at +01:00 lies 30 minutes
        // before the fixed 10:00 local time in the pinned zone.
        QTest::newRow("open") << R"({"point_name":"Frigo","temperature":9.5,"status":"aperto","created_at":"2025-03-05T09:30:00+01:00","severity":"alta"})"
                              << "Frigo — 9,5 °C | fuori limite • da 30 min | alta";
        // A string temperature is accepted, the taker's name is shown, and a missing severity
        // defaults to "media".
        QTest::newRow("taken in charge") << R"({"point_name":"Frigo","temperature":"9,5","status":"preso_in_carico","taken_by_name":"Lucia"})"
                                         << "Frigo — 9,5 °C | presa in carico da Lucia | media";
        // Any return-log id outranks the taken-in-charge status, and an unknown severity is shown
        // unchanged.
        QTest::newRow("returned wins over taken") << R"({"point_name":"Frigo","temperature":9.5,"status":"preso_in_carico","rientro_log_id":12,"severity":"boh"})"
                                                  << "Frigo — 9,5 °C | temperatura rientrata • da chiudere | boh";
    }
    void allarme()
    {
        QFETCH(QString, alarm);
        QFETCH(QString, atteso);
        const cruscotto::Allarme a = cruscotto::allarme(obj(alarm.toUtf8().constData()), QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        QCOMPARE(QStringLiteral("%1 | %2 | %3").arg(a.titolo, a.situazione, a.gravita), atteso);
        // These checks do not use the row data and repeat for every row: nullopt gives the generic
        // label, one is singular and more are plural.
        QCOMPARE(cruscotto::testoNonConformita(std::nullopt), QStringLiteral("Non conformità"));
        QCOMPARE(cruscotto::testoNonConformita(1), QStringLiteral("1 non conformità aperta"));
        QCOMPARE(cruscotto::testoNonConformita(3), QStringLiteral("3 non conformità aperte"));
    }

    void ritardiOggi_countsOnlyTasksNotDoneWhoseTimeHasPassed()
    {
        const QDateTime now(QDate(2025, 3, 5), QTime(10, 0));
        const QList<QJsonObject> oggi{obj(R"({"status":"da_fare","due_time":"07:30"})"),
                                      obj(R"({"status":"in_corso","due_time":"9:59:00"})"),
                                      obj(R"({"status":"completata","due_time":"07:30"})"),
                                      obj(R"({"status":"da_fare","due_time":"10:00"})"),
                                      obj(R"({"status":"da_fare","due_time":""})"),
                                      obj(R"({"status":"da_fare"})"),
                                      obj(R"({"due_time":"ore 8"})")};
        // Only the first two count: a 07:30 task not yet done, and an in-progress 9:59:00 task
        // with seconds accepted. Completed tasks, a time of exactly 10:00, an empty, missing or
        // unreadable time are all left out.
        QCOMPARE(cruscotto::ritardiOggi(oggi, now), 2);
    }

    void settimana_percentagesColoursAndTooltips()
    {
        const ThemeColors &c = themeColors(false);
        // Counts may be strings ("4", "1" read as 25%) and an unreadable day is kept with an empty
        // label and day part.
        const QJsonArray week{obj(R"({"giorno":"2025-03-03","totali":200,"fatte":199})"),
                              obj(R"({"giorno":"2025-03-04","totali":0,"fatte":0})"),
                              obj(R"({"giorno":"non una data","totali":"4","fatte":"1"})"),
                              obj(R"({"giorno":"2025-03-06","totali":3,"fatte":2})"),
                              obj(R"({"giorno":"2025-03-07","totali":5,"fatte":5})")};
        const DatiBarre dati = grafici::barreSettimana(week, c);
        // Weekly bars are percentages, so the scale maximum is fixed at 100.
        QCOMPARE(dati.massimo, 100.0);
        QCOMPARE(dati.altezza, 78);
        // 199 of 200 is 99.5%, rounded to 100 and still coloured success; 2 of 3 is 66.7%, shown
        // as 67 in the accent colour.
        QCOMPARE(dati.segmenti[0][0].valore, 100.0);
        QCOMPARE(dati.segmenti[0][0].colore, c.success);
        QCOMPARE(dati.segmenti[3][0].valore, 67.0);
        QCOMPARE(dati.segmenti[3][0].colore, c.accent);
        QCOMPARE(dati.segmenti[4][0].colore, c.success);
        QStringList labels;
        QStringList tips;
        for (int i = 0; i < dati.giorni.size(); ++i) {
            labels.append(*dati.etichetta(i));
            tips.append(dati.tooltip(i));
        }
        // Days get short weekday names and the last entry reads "oggi".
        QCOMPARE(labels, (QStringList{"lun", "mar", "", "gio", "oggi"}));
        // A day with a zero total reports that nothing was planned instead of a 0% ratio.
        QCOMPARE(tips, (QStringList{"3/3: 199 fatte su 200 (100%)", "4/3: niente in programma", ": 1 fatte su 4 (25%)",
                                    "6/3: 2 fatte su 3 (67%)", "7/3: 5 fatte su 5 (100%)"}));
        // The bar of 199 of 200 reads 100; the day with nothing planned is the empty strip.
        const QList<ColonnaBarre> cols = BarreGiorni::colonne(dati, 350, c.border);
        QCOMPARE(cols[0].valore, QStringLiteral("100"));
        QCOMPARE(cols[1].valore, QString());
        QCOMPARE(cols[1].pezzi.size(), 1);
        QCOMPARE(cols[1].pezzi[0].colore, c.border);
        // No date gives an empty string; dates print as day/month without the year.
        QCOMPARE(grafici::breve(std::nullopt), QString());
        QCOMPARE(grafici::breve(QDate(2025, 12, 25)), QStringLiteral("25/12"));
    }

    void mediaChiusura_data()
    {
        QTest::addColumn<QString>("chiusi");
        QTest::addColumn<QString>("ore");
        QTest::addColumn<QString>("testo");
        // With zero or missing closed items the average is a dash, whatever the hours.
        QTest::newRow("none closed") << "0" << "5" << "—";
        QTest::newRow("closed missing") << "null" << "5" << "—";
        // Under one hour reads "< 1 ora", as does missing hours when something was closed.
        QTest::newRow("0.5") << "3" << "0.5" << "< 1 ora";
        // Hours are rounded, 1.4 to 1 and 47.9 to 48, and from 48 hours upward the text switches
        // to days, 48 / 24 = 2.
        QTest::newRow("1.4") << "3" << "1.4" << "1 ora";
        QTest::newRow("47.9") << "3" << "47.9" << "48 ore";
        QTest::newRow("48") << "3" << "48" << "2 giorni";
        // Both values may be strings, and "30,2" with a comma decimal is read as 30.2, then
        // rounded to 30.
        QTest::newRow("as text") << "\"2\"" << "\"30,2\"" << "30 ore";
        QTest::newRow("hours missing") << "1" << "null" << "< 1 ora";
    }
    void mediaChiusura()
    {
        QFETCH(QString, chiusi);
        QFETCH(QString, ore);
        QFETCH(QString, testo);
        const QJsonObject o = obj(QStringLiteral(R"({"c":%1,"o":%2})").arg(chiusi, ore).toUtf8().constData());
        QCOMPARE(grafici::mediaChiusura(o.value(QStringLiteral("c")), o.value(QStringLiteral("o"))), testo);
    }

    void problemi_totalAndBars()
    {
        const ThemeColors &c = themeColors(true);
        const QJsonArray perGiorno{obj(R"({"giorno":"2025-03-04","allarmi":1,"nc":2})"), obj(R"({"giorno":"2025-03-05","nc":"1"})")};
        // The total adds alarms and non-conformities over all days, reading the string "1" and a
        // missing alarm count as 0: 1 + 2 + 0 + 1 = 4; an empty array gives 0.
        QCOMPARE(grafici::totaleProblemi(perGiorno), 4);
        QCOMPARE(grafici::totaleProblemi({}), 0);
        const DatiBarre dati = grafici::barreProblemi(perGiorno, c);
        QCOMPARE(dati.altezza, 84);
        // Problem bars hold raw counts, so, unlike the weekly chart, no fixed maximum is set.
        QVERIFY(!dati.massimo);
        // Within each day, the alarms segment comes first in the danger colour, then
        // non-conformities in warning.
        QCOMPARE(dati.segmenti[0][0].colore, c.danger);
        QCOMPARE(dati.segmenti[0][1].colore, c.warning);
        QCOMPARE(dati.tooltip(0), QStringLiteral("4/3: 1 allarmi, 2 non conformità"));
        QCOMPARE(dati.tooltip(1), QStringLiteral("5/3: 0 allarmi, 1 non conformità"));
    }

    void banda_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("atteso"); // lo hi scale-from scale-to
        // With both limits the band is 0..4, and the scale adds 0.6 of the span on each side: 4 ×
        // 0.6 = 2.4.
        QTest::newRow("both") << "0" << "4" << "0 4 -2.4 6.4";
        // A single limit puts the other 10 degrees away (4 − 10 = −6), then the 10-degree span is
        // padded by 6 on each side.
        QTest::newRow("only max 4") << "null" << "4" << "-6 4 -12 10";
        // The minimum arrives as a string and is read by decimale; the missing maximum becomes −22
        // + 10 = −12.
        QTest::newRow("only min -22") << "\"-22\"" << "null" << "-22 -12 -28 -6";
        // With no limits the band defaults to 0..10.
        QTest::newRow("no limits") << "null" << "null" << "0 10 -6 16";
        // Equal limits have no span, and the scale is padded by 1.2 on each side.
        QTest::newRow("equal limits") << "3" << "3" << "3 3 1.8 4.2";
    }
    void banda()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, atteso);
        const QJsonObject o = obj(QStringLiteral(R"({"a":%1,"b":%2})").arg(min, max).toUtf8().constData());
        const grafici::Banda b = grafici::banda(grafici::decimale(o.value(QStringLiteral("a"))), grafici::decimale(o.value(QStringLiteral("b"))));
        QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(b.lo).arg(b.hi).arg(b.da).arg(b.a), atteso);
        // Positions are clamped to 0..1 outside the scale, and because the padding is symmetric
        // the band's midpoint sits at 0.5.
        QCOMPARE(grafici::posizione(b, b.da - 100), 0.0);
        QCOMPARE(grafici::posizione(b, b.a + 100), 1.0);
        QVERIFY(std::abs(grafici::posizione(b, (b.lo + b.hi) / 2) - 0.5) < 1e-9);
    }

    void frigo_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("atteso"); // limits | value | when | colour
        // A reading from the same local day shows its time; the limits print without decimals and
        // the value with one comma decimal.
        QTest::newRow("today") << R"({"name":"Cella","temperature":2.5,"min_threshold":0,"max_threshold":4,"quando":"2025-03-05T08:05:00"})"
                               << "da 0 a 4 °C | 2,5 °C | alle 08:05 | success";
        // Decimal strings such as "0.00" are read as numbers, and an earlier day shows day/month
        // instead of a time.
        QTest::newRow("yesterday") << R"({"name":"Cella","temperature":"3,5","min_threshold":"0.00","max_threshold":"4.00","quando":"2025-03-04T20:00:00"})"
                                   << "da 0 a 4 °C | 3,5 °C | il 4/3 | success";
        // UTC and offset times are converted to the pinned local zone before they are compared
        // with today, so 23:30Z of the previous day counts as today at 00:30.
        QTest::newRow("UTC shown in local time") << R"({"name":"Cella","temperature":2,"max_threshold":4,"quando":"2025-03-05T07:30:00Z"})"
                                                 << "da – a 4 °C | 2,0 °C | alle 08:30 | success";
        QTest::newRow("late last night in UTC is today here")
            << R"({"name":"Cella","temperature":2,"max_threshold":4,"quando":"2025-03-04T23:30:00.000Z"})"
            << "da – a 4 °C | 2,0 °C | alle 00:30 | success";
        QTest::newRow("an offset") << R"({"name":"Cella","temperature":2,"quando":"2025-03-05T09:15:00+02:00"})"
                                   << "senza limiti | 2,0 °C | alle 08:15 | success";
        // The limits are inclusive: 4 at a maximum of 4 is within, while 4.1 replaces the time
        // with "fuori limite" and turns danger.
        QTest::newRow("only max 4: a reading of 4 is within") << R"({"name":"C","temperature":4,"max_threshold":4,"quando":"2025-03-05T08:00:00"})"
                                                              << "da – a 4 °C | 4,0 °C | alle 08:00 | success";
        QTest::newRow("only max 4: 4.1 is out") << R"({"name":"C","temperature":4.1,"max_threshold":4,"quando":"2025-03-05T08:00:00"})"
                                                << "da – a 4 °C | 4,1 °C | fuori limite | danger";
        QTest::newRow("below min") << R"({"name":"C","temperature":-23,"min_threshold":-22,"max_threshold":-18,"quando":"2025-03-05T08:00:00"})"
                                   << "da -22 a -18 °C | -23,0 °C | fuori limite | danger";
        QTest::newRow("no limits: any reading is within") << R"({"name":"C","temperature":40,"quando":"2025-03-05T08:00:00"})"
                                                          << "senza limiti | 40,0 °C | alle 08:00 | success";
        // No temperature gives a dash, "non misurato" and the muted colour.
        QTest::newRow("never measured") << R"({"name":"C","temperature":null,"min_threshold":0,"max_threshold":4,"quando":null})"
                                        << "da 0 a 4 °C | — | non misurato | muted";
        // An unreadable time also reads "non misurato", but the colour still follows the reading,
        // here within range because there are no limits.
        QTest::newRow("unreadable time") << R"({"name":"C","temperature":1,"quando":"ieri"})" << "senza limiti | 1,0 °C | non misurato | success";
    }
    void frigo()
    {
        QFETCH(QString, entry);
        QFETCH(QString, atteso);
        const grafici::StatoFrigo s = grafici::statoFrigo(obj(entry.toUtf8().constData()), QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        const QString colour = s.colore == grafici::StatoFrigo::Colore::Danger    ? QStringLiteral("danger")
                               : s.colore == grafici::StatoFrigo::Colore::Success ? QStringLiteral("success")
                                                                                  : QStringLiteral("muted");
        QCOMPARE(QStringLiteral("%1 | %2 | %3 | %4").arg(s.limiti, s.valore, s.quando, colour), atteso);
    }
};

// QTEST_MAIN provides main() and runs every slot; the moc include is needed because a Q_OBJECT
// class is declared in this source file.
QTEST_MAIN(HomeLogicTest)
#include "tst_home_logic.moc"
