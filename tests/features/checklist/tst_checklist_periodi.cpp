/*
 * Checks the pure period and merge rules that the checklist screen relies on, without any widgets.
 * periodoPulizia maps a template's frequency and a moment to the first and last day of its period.
 * logDelPeriodo and logDelGiorno pick one log out of a list for that period or day. unisciSpunte
 * folds another device's items into the local ones. Each case builds minimal templates, logs and
 * items with the helpers below and compares plain values.
 */
#include "features/checklist/checklist_screen.h"

#include <QTest>

using namespace haccp;

// Needed so QTest data columns can hold these lists; without it addColumn on QList<ChecklistItem>
// or QList<ChecklistLog> does not compile.
Q_DECLARE_METATYPE(QList<ChecklistItem>)
Q_DECLARE_METATYPE(QList<ChecklistLog>)

namespace {

// Only id and frequency are set, because the period functions are tested on those two fields
// alone.
ChecklistTemplate tmpl(const QString &frequency, qint64 id = 1)
{
    ChecklistTemplate t;
    t.id = id;
    t.frequency = frequency;
    return t;
}

// Notes stay unset when the note is empty. The chosen-log check therefore reads an empty string
// only when no log was found, since every row gives its logs a note.
ChecklistLog log(qint64 templateId, const QDate &day, bool complete, const QString &note = {})
{
    ChecklistLog l;
    l.templateId = templateId;
    l.logDate = day;
    l.status = complete ? QStringLiteral("complete") : QStringLiteral("incomplete");
    if (!note.isEmpty())
        l.notes = note;
    return l;
}

ChecklistItem item(const QString &description, bool checked, std::optional<QString> photo = std::nullopt, bool required = false)
{
    return ChecklistItem{description, required, checked, std::move(photo)};
}

// Encodes items in a compact form: description, then + if ticked or - if not, ! if required, and @
// followed by the photo URL if there is one. Items are joined by spaces, so a ticked required item
// B with no photo reads "B+!".
QString describe(const QList<ChecklistItem> &items)
{
    QStringList out;
    for (const ChecklistItem &i : items)
        out.append(i.description + (i.checked ? QStringLiteral("+") : QStringLiteral("-")) + (i.required ? QStringLiteral("!") : QString())
                   + (i.photoUrl ? QStringLiteral("@") + *i.photoUrl : QString()));
    return out.join(u' ');
}

} // namespace

class TestChecklistPeriodi : public QObject {
    Q_OBJECT

private slots:
    void periodOfATemplate_data();
    void periodOfATemplate();
    void logOfThePeriod_data();
    void logOfThePeriod();
    void logOfTheDayIgnoresCompleteness();
    void mergingTicks_data();
    void mergingTicks();
};

// The moment column is the input. The last and first columns are the end and the start of the
// expected period, in the order the returned pair holds them.
void TestChecklistPeriodi::periodOfATemplate_data()
{
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("first");
    const auto at = [](int y, int m, int d, int h = 10) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
    QTest::newRow("weekly Sunday") << "weekly" << at(2025, 3, 9) << QDate(2025, 3, 9) << QDate(2025, 3, 3);
    QTest::newRow("weekly Monday") << "weekly" << at(2025, 3, 3, 0) << QDate(2025, 3, 9) << QDate(2025, 3, 3);
    // Saturday 1 March 2025 falls in the week that runs from Monday 24 February to Sunday 2 March,
    // so a weekly period can span two months.
    QTest::newRow("weekly Saturday across months") << "weekly" << at(2025, 3, 1) << QDate(2025, 3, 2) << QDate(2025, 2, 24);
    QTest::newRow("weekly across years") << "weekly" << at(2025, 12, 31) << QDate(2026, 1, 4) << QDate(2025, 12, 29);
    QTest::newRow("monthly leap February") << "monthly" << at(2024, 2, 15) << QDate(2024, 2, 29) << QDate(2024, 2, 1);
    QTest::newRow("monthly February") << "monthly" << at(2025, 2, 28) << QDate(2025, 2, 28) << QDate(2025, 2, 1);
    QTest::newRow("monthly 30 days") << "monthly" << at(2025, 4, 1) << QDate(2025, 4, 30) << QDate(2025, 4, 1);
    QTest::newRow("monthly December") << "monthly" << at(2025, 12, 31, 23) << QDate(2025, 12, 31) << QDate(2025, 12, 1);
    QTest::newRow("daily") << "daily" << at(2025, 3, 5) << QDate(2025, 3, 5) << QDate(2025, 3, 5);
    // Any frequency other than the exact lowercase "weekly" or "monthly" gives a single-day
    // period, as the "quarterly" and "Weekly" rows show.
    QTest::newRow("other text") << "quarterly" << at(2025, 3, 5) << QDate(2025, 3, 5) << QDate(2025, 3, 5);
    QTest::newRow("capital initial is daily") << "Weekly" << at(2025, 3, 5) << QDate(2025, 3, 5) << QDate(2025, 3, 5);
    // Summer time begins on 30 March 2025 in Rome: the day has 23 hours.
    QTest::newRow("weekly on the summer-time day") << "weekly" << at(2025, 3, 30, 23) << QDate(2025, 3, 30) << QDate(2025, 3, 24);
    QTest::newRow("daily after the change") << "daily" << QDateTime(QDate(2025, 3, 30), QTime(3, 30)) << QDate(2025, 3, 30)
                                            << QDate(2025, 3, 30);
    QTest::newRow("weekly on the day summer time ends") << "weekly" << at(2025, 10, 26, 2) << QDate(2025, 10, 26) << QDate(2025, 10, 20);
}

void TestChecklistPeriodi::periodOfATemplate()
{
    QFETCH(QString, frequency);
    QFETCH(QDateTime, moment);
    QFETCH(QDate, last);
    QFETCH(QDate, first);
    // period.first is the last day and period.second is the first day, as the two comparisons
    // below check.
    const auto period = periodoPulizia(tmpl(frequency), moment);
    QCOMPARE(period.first, last);
    QCOMPARE(period.second, first);
}

// Every row is evaluated at Wednesday 5 March 2025, 18:00, so the weekly period is 3–9 March and
// the monthly period is March.
void TestChecklistPeriodi::logOfThePeriod_data()
{
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QList<ChecklistLog>>("logs");
    QTest::addColumn<QString>("chosen"); // the chosen log's notes, empty for none
    const QDate monday(2025, 3, 3);
    const QDate wednesday(2025, 3, 5);
    // The choice rules these rows pin down are: a complete log beats any incomplete one; among
    // incomplete logs the later date wins; among complete logs of the same date the earlier one in
    // the list wins.
    QTest::newRow("complete Monday beats incomplete Wednesday")
        << "weekly" << QList<ChecklistLog>{log(1, monday, true, "lun"), log(1, wednesday, false, "mer")} << "lun";
    QTest::newRow("two incomplete: the later")
        << "weekly" << QList<ChecklistLog>{log(1, wednesday, false, "mer"), log(1, monday, false, "lun")} << "mer";
    QTest::newRow("two complete of a date: the first")
        << "weekly" << QList<ChecklistLog>{log(1, monday, true, "a"), log(1, monday, true, "b")} << "a";
    QTest::newRow("complete replaces an incomplete choice")
        << "weekly" << QList<ChecklistLog>{log(1, wednesday, false, "mer"), log(1, monday, true, "lun")} << "lun";
    // A log for template 2 never counts for template 1, and 10 March already belongs to the next
    // week.
    QTest::newRow("other template and next Monday never")
        << "weekly" << QList<ChecklistLog>{log(2, monday, true, "altro"), log(1, QDate(2025, 3, 10), true, "dopo")} << "";
    QTest::newRow("last Sunday of the period counts")
        << "weekly" << QList<ChecklistLog>{log(1, QDate(2025, 3, 9), false, "dom")} << "dom";
    QTest::newRow("daily: only today")
        << "daily" << QList<ChecklistLog>{log(1, monday, true, "lun"), log(1, wednesday, false, "oggi")} << "oggi";
    // 28 February falls outside March, so only the log of 1 March is in the period.
    QTest::newRow("monthly: any day of the month")
        << "monthly" << QList<ChecklistLog>{log(1, QDate(2025, 3, 1), true, "primo"), log(1, QDate(2025, 2, 28), true, "febbraio")}
        << "primo";
}

void TestChecklistPeriodi::logOfThePeriod()
{
    QFETCH(QString, frequency);
    QFETCH(QList<ChecklistLog>, logs);
    QFETCH(QString, chosen);
    const auto found = logDelPeriodo(logs, tmpl(frequency), QDateTime(QDate(2025, 3, 5), QTime(18, 0)));
    QCOMPARE(found ? found->notes.value_or(QString()) : QString(), chosen);
}

// Unlike logDelPeriodo, status plays no part here. The first log of the day for the template is
// returned even when a complete one follows it, and a template with no log gives an empty result.
void TestChecklistPeriodi::logOfTheDayIgnoresCompleteness()
{
    const QDateTime now(QDate(2025, 3, 5), QTime(9, 0));
    const QList<ChecklistLog> logs{log(1, QDate(2025, 3, 4), true, "ieri"), log(1, now.date(), false, "parziale"),
                                   log(1, now.date(), true, "completa")};
    QCOMPARE(logDelGiorno(logs, 1, now)->notes, std::optional<QString>(QStringLiteral("parziale")));
    QVERIFY(!logDelGiorno(logs, 2, now));
}

void TestChecklistPeriodi::mergingTicks_data()
{
    QTest::addColumn<QList<ChecklistItem>>("mine");
    QTest::addColumn<QList<ChecklistItem>>("theirs");
    QTest::addColumn<QString>("merged");
    // The result keeps my items in my order. A tick on either side counts, and a photo comes from
    // theirs when mine has none. My B, unmatched, stays as it is, and their D is not added.
    QTest::newRow("ticks and photos of theirs, unmatched dropped")
        << QList<ChecklistItem>{item("A", false), item("B", true, std::nullopt, true), item("C", false)}
        << QList<ChecklistItem>{item("A", true, QStringLiteral("p")), item("C", false), item("D", true)} << "A+@p B+! C-";
    // Matching is on exact description text, so differing case or a trailing blank leaves my item
    // untouched.
    QTest::newRow("case and blanks do not match")
        << QList<ChecklistItem>{item("Pavimenti", false)} << QList<ChecklistItem>{item("pavimenti ", true)} << "Pavimenti-";
    QTest::newRow("my photo stays, my tick stays")
        << QList<ChecklistItem>{item("A", true, QStringLiteral("mia"))} << QList<ChecklistItem>{item("A", false, QStringLiteral("sua"))}
        << "A+@mia";
    // Both of my A items match the first A of theirs, which is ticked and has no photo. The second
    // A with photo x is never used.
    QTest::newRow("the first of theirs, for several of mine")
        << QList<ChecklistItem>{item("A", false), item("A", false)}
        << QList<ChecklistItem>{item("A", true), item("A", false, QStringLiteral("x"))} << "A+ A+";
}

void TestChecklistPeriodi::mergingTicks()
{
    QFETCH(QList<ChecklistItem>, mine);
    QFETCH(QList<ChecklistItem>, theirs);
    QFETCH(QString, merged);
    QCOMPARE(describe(unisciSpunte(mine, theirs)), merged);
}

QTEST_GUILESS_MAIN(TestChecklistPeriodi)
#include "tst_checklist_periodi.moc"
