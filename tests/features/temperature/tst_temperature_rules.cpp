/*
 * Checks the temperature feature's rules as plain functions, with no widgets. The rules cover the
 * latest reading per point, grid columns by width, parsing and sign of typed values, limit
 * crossing, agenda chips, summary lines and chart axis data. Most checks come in pairs: a `_data`
 * slot adds named rows, and QtTest runs the matching slot once per row, reading each column with
 * QFETCH. The helpers in the anonymous namespace build the fixtures: logs, one point with optional
 * thresholds, and JSON agenda tasks. Tests that read times or clocks use fixed dates, so the
 * expected results do not depend on when the suite runs.
 */
#include "features/temperature/temperature_chart_screen.h"
#include "features/temperature/temperature_logic.h"

#include <QJsonObject>
#include <QTest>

using namespace haccp;
using namespace haccp::temperatura;

namespace {

// Builds a reading for a point. The time is optional so that rows can model a log without a time,
// and inRange defaults to true unless a row needs an out-of-range reading.
TemperatureLog reading(qint64 point, std::optional<QString> time, double value, bool inRange = true)
{
    TemperatureLog log;
    log.pointId = point;
    log.logTime = std::move(time);
    log.temperature = value;
    log.inRange = inRange;
    return log;
}

// The id defaults to 1, the same point id most readings use, so a point built here matches those
// readings without passing an id.
TemperaturePoint point(std::optional<double> min, std::optional<double> max, qint64 id = 1)
{
    TemperaturePoint p;
    p.id = id;
    p.name = QStringLiteral("Frigo");
    p.minThreshold = min;
    p.maxThreshold = max;
    return p;
}

// pointId is a QJsonValue so rows can pass either a number or a string ("done out of range" passes
// "1"). due_time is inserted only when non-empty, so an empty due models a task with no due time
// at all.
QJsonObject task(const QJsonValue &pointId, const QString &status, const QString &due = {}, const QString &source = QStringLiteral("temperature"))
{
    QJsonObject t{{QStringLiteral("source_type"), source}, {QStringLiteral("point_id"), pointId}, {QStringLiteral("status"), status}};
    if (!due.isEmpty())
        t.insert(QStringLiteral("due_time"), due);
    return t;
}

} // namespace

using Opt = std::optional<double>;
// QTest columns need a type known to the meta-type system, so std::optional<double> is declared
// before the Opt columns use it.
Q_DECLARE_METATYPE(Opt)

class TestTemperatureRules : public QObject {
    Q_OBJECT

private slots:
    // The expected value is always point 1's. When two times are equal, the earlier element in the
    // list is kept. A missing time loses even to 00:01. For "instant vs bare", 13:30Z is 14:30
    // local time in March, later than 14:00, so 6.0 wins. For "instants with offsets", 08:00+01:00
    // is 08:00 local while 07:30Z is 08:30 local, so 2.5 wins.
    void latestOfToday_greatestTimeWins_anyOrderAndForm_data()
    {
        QTest::addColumn<QList<TemperatureLog>>("logs");
        QTest::addColumn<double>("expected");
        QTest::newRow("later last") << QList<TemperatureLog>{reading(1, QStringLiteral("08:05:00"), 2.0), reading(1, QStringLiteral("14:30:00"), 3.0)} << 3.0;
        QTest::newRow("later first") << QList<TemperatureLog>{reading(1, QStringLiteral("14:30:00"), 3.0), reading(1, QStringLiteral("08:05:00"), 2.0)} << 3.0;
        QTest::newRow("equal keeps first") << QList<TemperatureLog>{reading(1, QStringLiteral("09:00"), 1.0), reading(1, QStringLiteral("09:00"), 5.0)} << 1.0;
        QTest::newRow("missing time loses") << QList<TemperatureLog>{reading(1, std::nullopt, 7.0), reading(1, QStringLiteral("00:01"), 4.0)} << 4.0;
        // An instant with an offset is compared by its local time of day (Europe/Rome in tests).
        QTest::newRow("instant vs bare") << QList<TemperatureLog>{reading(1, QStringLiteral("2025-03-05T13:30:00Z"), 6.0), reading(1, QStringLiteral("14:00:00"), 8.0)} << 6.0;
        QTest::newRow("instants with offsets") << QList<TemperatureLog>{reading(1, QStringLiteral("2025-03-05T08:00:00+01:00"), 1.5), reading(1, QStringLiteral("2025-03-05T07:30:00Z"), 2.5)} << 2.5;
    }
    void latestOfToday_greatestTimeWins_anyOrderAndForm()
    {
        QFETCH(QList<TemperatureLog>, logs);
        QFETCH(double, expected);
        // A later reading of point 2 is added to every row. Point 1's result must not be disturbed
        // by it, which shows the latest reading is chosen per point and not across the whole list.
        logs.append(reading(2, QStringLiteral("23:59"), 99));
        const auto latest = ultimePerPunto(logs);
        QCOMPARE(latest.value(1).temperature, expected);
        QCOMPARE(latest.value(2).temperature, 99.0);
    }

    // The boundaries are strict: more than 900 gives 3 columns, 601 to 900 gives 2, and 600 or
    // less gives 1.
    void gridColumns_byStrictWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // addRow names each row after its width through the printf-style format.
        for (auto [w, c] : {std::pair{1200, 3}, {901, 3}, {900, 2}, {650, 2}, {601, 2}, {600, 1}, {320, 1}})
            QTest::addRow("%d", w) << w << c;
    }
    void gridColumns_byStrictWidths()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(colonne(width), columns);
    }

    // A comma is read as the decimal point and surrounding blanks are ignored. A lone sign, with
    // or without blanks, counts as an empty field. Letters are not empty but give no value.
    void valueFields_readSignAndEmptiness_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Opt>("value");
        QTest::addColumn<bool>("empty");
        QTest::newRow("comma") << "4,5" << Opt(4.5) << false;
        QTest::newRow("blanks") << "  -18 " << Opt(-18) << false;
        QTest::newRow("letters") << "abc" << Opt() << false;
        QTest::newRow("minus only") << "-" << Opt() << true;
        QTest::newRow("plus only") << " + " << Opt() << true;
        QTest::newRow("empty") << "" << Opt() << true;
        QTest::newRow("plus sign") << "+3" << Opt(3) << false;
    }
    void valueFields_readSignAndEmptiness()
    {
        QFETCH(QString, text);
        QFETCH(Opt, value);
        QFETCH(bool, empty);
        QCOMPARE(campoVuoto(text), empty);
        // The parsed value is compared only for non-empty text, so what leggiValore returns for an
        // empty field is left unchecked.
        if (!empty)
            QCOMPARE(leggiValore(text), value);
    }

    void signToggle()
    {
        // The toggle ignores surrounding blanks when removing a minus, and on empty text it leaves
        // just "-", ready for digits to follow.
        QCOMPARE(cambiaSegno(QStringLiteral("4")), QStringLiteral("-4"));
        QCOMPARE(cambiaSegno(QStringLiteral(" -4 ")), QStringLiteral("4"));
        QCOMPARE(cambiaSegno(QString()), QStringLiteral("-"));
    }

    void outOfLimits_strictAndMissingLimitsNeverCrossed()
    {
        // The limits themselves are inside the range: 4.0 and 0.0 are not out, while 4.1 and -0.1
        // are. A missing limit is never crossed, whatever the value.
        QVERIFY(!fuoriLimite(point(0.0, 4.0), 4.0));
        QVERIFY(!fuoriLimite(point(0.0, 4.0), 0.0));
        QVERIFY(fuoriLimite(point(0.0, 4.0), 4.1));
        QVERIFY(fuoriLimite(point(0.0, 4.0), -0.1));
        QVERIFY(!fuoriLimite(point(std::nullopt, 4.0), -100));
        QVERIFY(!fuoriLimite(point(std::nullopt, std::nullopt), 1000));
    }

    void agendaChip_data()
    {
        QTest::addColumn<QList<QJsonObject>>("oggi");
        QTest::addColumn<bool>("hasReading");
        QTest::addColumn<bool>("inRange");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QString>("chip");
        const QTime nine(9, 0);
        // Only tasks with source "temperature" and the card's point_id count. Point 2 and a
        // checklist task give no chip.
        QTest::newRow("none") << QList<QJsonObject>{task(2, QStringLiteral("completata"))} << false << true << nine << "";
        QTest::newRow("other source") << QList<QJsonObject>{task(1, QStringLiteral("completata"), {}, QStringLiteral("checklist"))} << false << true << nine << "";
        QTest::newRow("done no reading") << QList<QJsonObject>{task(1, QStringLiteral("completata"))} << false << true << nine << "Fatto oggi";
        // A completed task whose latest reading is out of range shows "Fuori limite" instead of
        // "Fatto oggi".
        QTest::newRow("done out of range") << QList<QJsonObject>{task(QStringLiteral("1"), QStringLiteral("completata"))} << true << false << nine << "Fuori limite";
        // The due time is inclusive: a task due at 09:00 is still "Da fare" at 09:00 and turns
        // late at 09:01. A task with no due time is never late, even at 23:59.
        QTest::newRow("due 09:00 at 09:00") << QList<QJsonObject>{task(1, QStringLiteral("da_fare"), QStringLiteral("09:00"))} << false << true << nine << "Da fare";
        QTest::newRow("due 09:00 at 09:01") << QList<QJsonObject>{task(1, QStringLiteral("da_fare"), QStringLiteral("09:00"))} << false << true << QTime(9, 1) << "In ritardo";
        QTest::newRow("no due time") << QList<QJsonObject>{task(1, QStringLiteral("da_fare"))} << false << true << QTime(23, 59) << "Da fare";
        // When several tasks match, the last in the list decides. Here the late to-do follows the
        // completed task, so the chip is late.
        QTest::newRow("last one wins") << QList<QJsonObject>{task(1, QStringLiteral("completata")), task(1, QStringLiteral("da_fare"), QStringLiteral("08:00"))} << false << true << nine << "In ritardo";
    }
    void agendaChip()
    {
        QFETCH(QList<QJsonObject>, oggi);
        QFETCH(bool, hasReading);
        QFETCH(bool, inRange);
        QFETCH(QTime, now);
        QFETCH(QString, chip);
        std::optional<TemperatureLog> latest;
        if (hasReading)
            latest = reading(1, QStringLiteral("08:00"), 9, inRange);
        // The row's time of day is combined with a fixed date to form the current instant the chip
        // is judged against.
        QCOMPARE(testoChip(chipAgenda(oggi, point(0.0, 4.0), latest, QDateTime(QDate(2025, 3, 5), now))), chip);
    }

    void summary_data()
    {
        QTest::addColumn<QList<QJsonObject>>("oggi");
        QTest::addColumn<QList<QJsonObject>>("ritardi");
        QTest::addColumn<int>("alarms");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QList<QJsonObject> none;
        const auto done = task(1, QStringLiteral("completata"));
        const auto todo = task(2, QStringLiteral("da_fare"), QStringLiteral("12:00"));
        const auto late = task(3, QStringLiteral("da_fare"), QStringLiteral("08:00"));
        // A summary with no temperature tasks and no overdue ones is hidden; a checklist task
        // alone does not make it visible.
        QTest::newRow("nothing") << none << none << 0 << false << "" << "";
        QTest::newRow("only cleaning") << QList<QJsonObject>{task(1, QStringLiteral("x"), {}, QStringLiteral("checklist"))} << none << 0 << false << "" << "";
        // With no late tasks and no alarms, the second line says there is no problem in progress.
        QTest::newRow("half") << QList<QJsonObject>{done, todo} << none << 0 << true << "1 di 2 controlli fatti oggi" << "nessun problema in corso";
        // At 10:00 the task due 08:00 is late, so the second line reads "1 in ritardo", then " •
        // ", then the alarm count in plural.
        QTest::newRow("late and alarms") << QList<QJsonObject>{done, late} << none << 3 << true << "1 di 2 controlli fatti oggi" << "1 in ritardo • 3 allarmi aperti";
        // One alarm uses the singular wording.
        QTest::newRow("one alarm") << QList<QJsonObject>{done} << none << 1 << true << "1 di 1 controlli fatti oggi" << "1 allarme aperto";
        // Overdue tasks from earlier days alone make the summary visible. The first line then says
        // nothing is planned today, and the second line stays empty.
        QTest::newRow("only overdue") << none << QList<QJsonObject>{late} << 0 << true << "Nessun controllo previsto oggi" << "";
    }
    void summary()
    {
        QFETCH(QList<QJsonObject>, oggi);
        QFETCH(QList<QJsonObject>, ritardi);
        QFETCH(int, alarms);
        QFETCH(bool, visible);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const Sintesi s = contaSintesi(oggi, ritardi, alarms, QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
        QCOMPARE(s.visibile(), visible);
        // Hidden summaries have no lines worth comparing.
        if (!visible)
            return;
        QCOMPARE(s.primaRiga(), first);
        QCOMPARE(s.secondaRiga(), second);
    }

    void trendSpan_smallSpanUsesOne()
    {
        QCOMPARE(spanFilo({3.0, 3.2}), 1.0);
        QCOMPARE(spanFilo({2.0, 5.0}), 3.0);
        QCOMPARE(spanFilo({1.0, 1.5}), 0.5);
    }

    void minutesOf_data()
    {
        QTest::addColumn<std::optional<QString>>("time");
        QTest::addColumn<std::optional<int>>("minutes");
        // Minutes count from midnight with seconds ignored: 08:30:00 gives 8×60+30 = 510, and a
        // one-digit hour works, so 9:05 gives 545. A missing time, text without a colon, or
        // non-digits give no value.
        QTest::newRow("hh:mm:ss") << std::optional<QString>(QStringLiteral("08:30:00")) << std::optional<int>(510);
        QTest::newRow("h:mm") << std::optional<QString>(QStringLiteral("9:05")) << std::optional<int>(545);
        QTest::newRow("missing") << std::optional<QString>() << std::optional<int>();
        QTest::newRow("no colon") << std::optional<QString>(QStringLiteral("0830")) << std::optional<int>();
        QTest::newRow("letters") << std::optional<QString>(QStringLiteral("ab:cd")) << std::optional<int>();
    }
    void minutesOf()
    {
        QFETCH(std::optional<QString>, time);
        QFETCH(std::optional<int>, minutes);
        QCOMPARE(grafico::minutesOf(time), minutes);
    }

    void axisStep_data()
    {
        QTest::addColumn<double>("range");
        QTest::addColumn<double>("step");
        // Each row pins one boundary of the step ladder: up to 2.5 the step is 0.5, and 2.6
        // already gets 1. Likewise 100 gets 20 while 106 gets 50, and 250 gets 50 while 251 gets
        // 100. A negative range gets the same step as its magnitude.
        QTest::newRow("2") << 2.0 << 0.5;
        QTest::newRow("2.5") << 2.5 << 0.5;
        QTest::newRow("2.6") << 2.6 << 1.0;
        QTest::newRow("8.5") << 8.5 << 2.0;
        QTest::newRow("negative") << -8.5 << 2.0;
        QTest::newRow("25") << 25.0 << 5.0;
        QTest::newRow("100") << 100.0 << 20.0;
        QTest::newRow("106") << 106.0 << 50.0;
        QTest::newRow("250") << 250.0 << 50.0;
        QTest::newRow("251") << 251.0 << 100.0;
        // Ranges beyond the ladder still get steps: 130001 gives 50000, and 260001 (given as
        // negative) gives 100000.
        QTest::newRow("99999 off the scale") << 130'001.0 << 50'000.0;
        QTest::newRow("both ends off the scale") << -260'001.0 << 100'000.0;
    }
    void axisStep()
    {
        QFETCH(double, range);
        QFETCH(double, step);
        QCOMPARE(grafico::passoAsse(range), step);
    }

    void chartData_data()
    {
        QTest::addColumn<Opt>("min");
        QTest::addColumn<Opt>("max");
        QTest::addColumn<QList<TemperatureLog>>("logs");
        QTest::addColumn<double>("minY");
        QTest::addColumn<double>("maxY");
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<bool>>("fuori");
        // With limits 0..4 and readings 2 and 5, the axis runs from -1.75 to 6.75 in steps of 2.
        // Only the 5, above 4, is marked as out of limits.
        QTest::newRow("limits 0..4") << Opt(0) << Opt(4)
                                     << QList<TemperatureLog>{reading(1, QStringLiteral("08:00"), 2.0), reading(1, QStringLiteral("14:00"), 5.0)}
                                     << -1.75 << 6.75 << 2.0 << QList<bool>{false, true};
        // With no limits, a single reading of 3 gets an axis from 2 to 4 in steps of 0.5.
        QTest::newRow("single no limits") << Opt() << Opt() << QList<TemperatureLog>{reading(1, QStringLiteral("10:00"), 3.0)} << 2.0 << 4.0
                                          << 0.5 << QList<bool>{false};
        QTest::newRow("wide") << Opt() << Opt()
                              << QList<TemperatureLog>{reading(1, QStringLiteral("01:00"), -20), reading(1, QStringLiteral("02:00"), 60)}
                              << -33.0 << 73.0 << 50.0 << QList<bool>{false, false};
        // The reading without a time is left off the chart entirely. Its 50 neither widens the
        // axis nor adds a dot, so only one flag remains.
        QTest::newRow("unreadable time skipped")
            << Opt(0) << Opt(4) << QList<TemperatureLog>{reading(1, std::nullopt, 50), reading(1, QStringLiteral("09:05"), 3.0)} << -1.6
            << 5.6 << 2.0 << QList<bool>{false};
    }
    void chartData()
    {
        QFETCH(Opt, min);
        QFETCH(Opt, max);
        QFETCH(QList<TemperatureLog>, logs);
        QFETCH(double, minY);
        QFETCH(double, maxY);
        QFETCH(double, step);
        QFETCH(QList<bool>, fuori);
        const auto d = grafico::datiGrafico(point(min, max), logs);
        // The chart data is optional-like and must hold a value before its fields are read.
        QVERIFY(d);
        QCOMPARE(d->minY, minY);
        QCOMPARE(d->maxY, maxY);
        QCOMPARE(d->step, step);
        QList<bool> dots;
        // The out-of-limit flags are gathered in plot order so the whole sequence is compared at
        // once.
        for (const auto &p : d->punti)
            dots.append(p.fuori);
        QCOMPARE(dots, fuori);
    }

    // Any reading leaves a handful of labelled steps on the axis.
    void chartData_farOffReadings_keepFewSteps_data()
    {
        // Each row pairs a value far outside the 0..4 limits, or a very narrow spread, with the
        // same point. The axis must still show a sensible number of steps.
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("99999") << QList<double>{3.0, 99999.0};
        QTest::newRow("-99999") << QList<double>{-99999.0, 2.0};
        QTest::newRow("both") << QList<double>{-99999.0, 99999.0};
        QTest::newRow("tiny") << QList<double>{0.001, 0.002};
    }
    void chartData_farOffReadings_keepFewSteps()
    {
        QFETCH(QList<double>, values);
        QList<TemperatureLog> logs;
        for (double v : values)
            logs.append(reading(1, QStringLiteral("10:00"), v));
        const auto d = grafico::datiGrafico(point(0.0, 4.0), logs);
        QVERIFY(d);
        // The step count is the axis span divided by the step. It must stay between 2 and 10, and
        // on failure the actual count is printed.
        const double steps = (d->maxY - d->minY) / d->step;
        QVERIFY2(steps >= 2 && steps <= 10, qPrintable(QString::number(steps)));
    }

    void chartData_noReadableTime_isNone_butStatsCountAll()
    {
        // "0900" has no colon, so neither reading has a usable time.
        const QList<TemperatureLog> logs{reading(1, std::nullopt, 3.0), reading(1, QStringLiteral("0900"), 5.0, false)};
        // With no plottable reading, the chart has no data at all.
        QVERIFY(!grafico::datiGrafico(point(0.0, 4.0), logs));
        // The statistics still count both readings: min 3, max 5, mean (3+5)/2 = 4, and one out of
        // limits from the inRange flag. An empty list gives no statistics.
        const auto s = grafico::statistiche(logs);
        QVERIFY(s);
        QCOMPARE(s->misurazioni, 2);
        QCOMPARE(s->min, 3.0);
        QCOMPARE(s->max, 5.0);
        QCOMPARE(s->media, 4.0);
        QCOMPARE(s->fuoriLimite, 1);
        QVERIFY(!grafico::statistiche({}));
    }
};

// QTEST_MAIN supplies main() and runs every private slot. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestTemperatureRules)
#include "tst_temperature_rules.moc"
