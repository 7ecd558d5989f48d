/*
 * Tests the refresh counters of StateScope, the day held by CurrentDayNotifier, and oraPassata.
 * The counters are observed through each StateHolder's changed signal. The day notifier runs on a
 * FakeClock whose advance fires the ticks due by then.
 */
#include "core/state/current_day.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "support/test_platform.h"

#include <QSignalSpy>
#include <QTest>

using namespace haccp;

class RefreshAndDayTest : public QObject {
    Q_OBJECT
private slots:
    void counters_bumpRules()
    {
        test::TestPlatform tp;
        auto prefs = tp.openPreferences();
        StateScope scope(tp.platform(), *prefs);
        QSignalSpy data(&scope.dataRefresh(), &StateHolder::changed);
        QSignalSpy attivita(&scope.attivitaRefresh(), &StateHolder::changed);
        QSignalSpy config(&scope.configRefresh(), &StateHolder::changed);

        // Each notify emits changed even with nothing new, so two calls give two signals.
        notifyDataChanged(scope);
        notifyDataChanged(scope);
        QCOMPARE(data.count(), 2);

        // A configuration change also bumps the attività counter but leaves the data counter
        // alone.
        notifyConfigChanged(scope);
        QCOMPARE(config.count(), 1);
        QCOMPARE(attivita.count(), 1);
        QCOMPARE(data.count(), 2);

        notifyAttivitaChanged(scope);
        QCOMPARE(attivita.count(), 2);
    }

    void currentDay_changesOnceAfterMidnight()
    {
        // The clock starts 30 s before midnight: 20 s later it is still the same day, and the next
        // 60 s crosses into the new one.
        test::FakeClock clock(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 30)));
        CurrentDayNotifier day(clock);
        QCOMPARE(day.value(), QStringLiteral("2025-03-05"));
        QSignalSpy spy(&day, &StateHolder::changed);

        clock.advance(20'000); // still the same day: no tick yet
        QCOMPARE(spy.count(), 0);
        clock.advance(60'000); // first tick after midnight
        QCOMPARE(spy.count(), 1);
        QCOMPARE(day.value(), QStringLiteral("2025-03-06"));
        clock.advance(5 * 60'000); // later ticks of the same day notify nobody
        QCOMPARE(spy.count(), 1);
    }

    void today_format()
    {
        QCOMPARE(CurrentDayNotifier::today(QDateTime(QDate(2025, 3, 5), QTime(8, 0))), QStringLiteral("2025-03-05"));
        // Year 999 shows the year is not padded to four digits, while month and day are padded to
        // two.
        QCOMPARE(CurrentDayNotifier::today(QDateTime(QDate(999, 12, 1), QTime(8, 0))), QStringLiteral("999-12-01"));
    }

    void oraPassata_data()
    {
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("passed");
        // The reference time is 10:15:40 and only minutes count, so "10:14" has passed and "10:15"
        // has not.
        QTest::newRow("a minute ago") << "10:14" << true;
        QTest::newRow("this minute") << "10:15" << false;
        QTest::newRow("one-digit minutes do not match") << "9:5" << false;
        QTest::newRow("word before the time") << "ore 09:00" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("seconds ignored") << "09:30:00" << true;
        QTest::newRow("blanks trimmed") << "  07:00 " << true;
        // 7:90 is read as 7 × 60 + 90 = 510 minutes, before 10:15 at 615, so it has passed.
        QTest::newRow("minutes past 59 taken as they are") << "7:90" << true;
        // 25 hours is 1500 minutes, later than any time of a day, so it never counts as passed.
        QTest::newRow("hour 25 never passes") << "25:00" << false;
    }
    void oraPassata()
    {
        QFETCH(QString, due);
        QFETCH(bool, passed);
        QCOMPARE(haccp::oraPassata(due, QDateTime(QDate(2025, 3, 5), QTime(10, 15, 40))), passed);
    }
};

QTEST_GUILESS_MAIN(RefreshAndDayTest)
#include "tst_refresh_and_day.moc"
