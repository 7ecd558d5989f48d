/*
 * Checks buildExpiryMonth, which lays a month of ExpiryMark values out as a Monday-first grid of
 * cells with badges, closed ticks and per-colour counts, plus piuUrgente, which ranks colours. It
 * also drives the ExpiryCalendar<Lotto> widget built on them: filter chips, month buttons, swipes
 * and taps. CalendarFixture builds the widget with a fake clock set to kToday, records what the
 * tap callback receives, and finds cells and chips by object name. It sends raw mouse events with
 * explicit timestamps, so a drag's speed is set exactly.
 */
#include "support/fake_clock.h"
#include "widgets/expiry_calendar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

using namespace haccp;
namespace c = haccp::expiry_colors;

// Lets QTest data columns hold colour lists and colour sets.
Q_DECLARE_METATYPE(QList<QRgb>)
Q_DECLARE_METATYPE(QSet<QRgb>)

namespace {

// A Wednesday. March 2025 starts on a Saturday, so five blank cells lead and day d sits at index 5
// + d - 1; today's cell is index 16.
const QDate kToday(2025, 3, 12);

// The item the calendar carries: the name is what taps report, and the colour is given back
// through the colour function.
struct Lotto {
    QString name;
    QRgb color;
};

// The calendar over named items, in a window of a given width, today being kToday.
class CalendarFixture {
public:
    // The clock is set to 9:00 on kToday, so the calendar opens on March 2025.
    explicit CalendarFixture(QList<ExpiryCalendarEntry<Lotto>> entries = {}, int width = 520)
        : clock(QDateTime(kToday, QTime(9, 0)))
    {
        // Arguments, in order: clock, entries, an accent colour, a title, the tap callback, and a
        // function giving each item's colour.
        calendar = new ExpiryCalendar<Lotto>(
            clock, std::move(entries), QColor::fromRgba(0xFF059669), QStringLiteral("Scadenze"),
            [this](const QDate &date, const QList<Lotto> &items) {
                // Each tap overwrites tappedDate and tapped and bumps taps, so a test can tell a
                // missing tap from a repeated one.
                tappedDate = date;
                tapped.clear();
                for (const Lotto &item : items)
                    tapped.append(item.name);
                ++taps;
            },
            [](const Lotto &item) { return QColor::fromRgba(item.color); });
        calendar->resize(width, 520);
        calendar->show();
        // Handles pending show and layout events, so cells have their geometry before tests map
        // points onto them.
        QApplication::processEvents();
    }
    ~CalendarFixture() { delete calendar; }

    // Day cells are found by object name; the result is null if no cell carries that day.
    QWidget *cell(int day) const { return calendar->findChild<QWidget *>(QStringLiteral("expiryGiorno_%1").arg(day)); }
    QAbstractButton *chip(const QString &key) const
    {
        return calendar->findChild<QAbstractButton *>(QStringLiteral("expiryChip_") + key);
    }
    // Mapped into calendar coordinates, because mouse() sends events to the calendar itself, not
    // to the cell.
    [[nodiscard]] QPointF centreOf(int day) const
    {
        QWidget *w = cell(day);
        return QPointF(w->mapTo(calendar, w->rect().center()));
    }
    void mouse(QEvent::Type type, QPointF at, qulonglong time) const
    {
        // A release reports no buttons held; press and move report the left button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, calendar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(calendar, &event);
    }
    // A drag across the calendar of `dx` pixels lasting `ms`.
    void swipe(qreal dx, qulonglong ms) const
    {
        // The drag is centred on the calendar's middle at y 200, so a drag of either sign stays
        // inside the widget.
        const QPointF start(calendar->width() / 2.0 - dx / 2, 200);
        mouse(QEvent::MouseButtonPress, start, 1000);
        // Four moves at even steps of space and time. For dx -120 over 200 ms that is 30 pixels
        // left every 50 ms.
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, start + QPointF(dx * step / 4, 0), 1000 + ms * step / 4);
        mouse(QEvent::MouseButtonRelease, start + QPointF(dx, 0), 1000 + ms);
    }

    test::FakeClock clock;
    ExpiryCalendar<Lotto> *calendar;
    QDate tappedDate;
    QStringList tapped;
    int taps = 0;
};

// An entry expiring on the given day of March 2025.
ExpiryCalendarEntry<Lotto> entry(int day, const QString &name, QRgb color)
{
    return {QDate(2025, 3, day), Lotto{name, color}};
}

} // namespace

class TestExpiryCalendar : public QObject {
    Q_OBJECT

private slots:
    void grid_data();
    void grid();
    void day_data();
    void day();
    void filter_leavesCountsAlone();
    void piuUrgente_data();
    void piuUrgente();

    void chips_filterTheGrid();
    void tap_givesTheDaysShownItems();
    void monthButtons_crossYearsAndKeepFilter();
    void swipe_data();
    void swipe();
    void newEntries_keepMonthAndFilter();
    void narrow_usesShortMonthName();
};

void TestExpiryCalendar::grid_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<int>("leading");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("squares");
    // leading is the index of the 1st and squares the grid size, which is leading plus days
    // rounded up to whole weeks. For example, 0 + 30 = 30 gives 35.
    QTest::newRow("starts on Monday") << QDate(2025, 9, 1) << 0 << 30 << 35;
    // June 2025 starts on a Sunday: 6 + 30 = 36 squares, rounded up to 42.
    QTest::newRow("starts on Sunday") << QDate(2025, 6, 1) << 6 << 30 << 42;
    QTest::newRow("February of a leap year") << QDate(2024, 2, 1) << 3 << 29 << 35;
    // 2100 is divisible by 100 but not by 400, so it is not a leap year. Its February starts on a
    // Monday and fills exactly four weeks (28 squares).
    QTest::newRow("February 2100, not leap") << QDate(2100, 2, 1) << 0 << 28 << 28;
    QTest::newRow("January from Wednesday") << QDate(2025, 1, 1) << 2 << 31 << 35;
}

void TestExpiryCalendar::grid()
{
    QFETCH(QDate, month);
    QFETCH(int, leading);
    QFETCH(int, days);
    QFETCH(int, squares);
    // No marks, no filter: only the grid's shape is checked.
    const ExpiryCalendarMonth built = buildExpiryMonth(month, {}, {}, kToday);
    QCOMPARE(built.cells.size(), squares);
    int first = -1;
    int withDays = 0;
    // Counts every non-empty cell and notes the first, so blanks must sit only before the 1st and
    // after the last day.
    for (int i = 0; i < built.cells.size(); ++i) {
        if (!built.cells[i].empty) {
            if (first < 0)
                first = i;
            ++withDays;
        }
    }
    QCOMPARE(first, leading);
    QCOMPARE(withDays, days);
    QCOMPARE(built.cells[leading].date, month);
    // The last day cell carries the month's length as its day number.
    QCOMPARE(built.cells[leading + days - 1].day, days);
}

void TestExpiryCalendar::day_data()
{
    // shown is the cell's visible items, badge and badgeColor its badge, and tick its closedCount.
    QTest::addColumn<QList<QRgb>>("colors");
    QTest::addColumn<QSet<QRgb>>("filter");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("badge");
    QTest::addColumn<QRgb>("badgeColor");
    QTest::addColumn<int>("tick");
    const QRgb other = 0xFF7C3AED;
    // An expired item outranks the expiring ones, so the badge counts all three but takes the
    // expired colour.
    QTest::newRow("expired and two open") << QList<QRgb>{c::kInScadenza, c::kScadute, c::kInScadenza} << QSet<QRgb>{} << 3 << 3
                                          << c::kScadute << 0;
    // With only consumed items there is no badge; instead closedCount holds 2 for the tick.
    QTest::newRow("consumed only: tick") << QList<QRgb>{c::kConsumate, c::kConsumate} << QSet<QRgb>{} << 2 << 0 << QRgb(0) << 2;
    // A closed colour chosen in the filter counts in the badge like an open one, and the tick
    // goes.
    QTest::newRow("consumed only, Consumate chosen")
        << QList<QRgb>{c::kConsumate} << QSet<QRgb>{c::kConsumate} << 1 << 1 << c::kConsumate << 0;
    // Open and consumed together: the badge counts only the open item and there is no tick.
    QTest::newRow("open and consumed: only open counted")
        << QList<QRgb>{c::kConsumate, c::kInScadenza} << QSet<QRgb>{} << 2 << 1 << c::kInScadenza << 0;
    // Both closed colours chosen: the consumed colour ranks above the removed one for the badge.
    QTest::newRow("consumed before removed") << QList<QRgb>{c::kRimosse, c::kConsumate}
                                             << QSet<QRgb>{c::kConsumate, c::kRimosse} << 2 << 2 << c::kConsumate << 0;
    QTest::newRow("Scadute chosen hides the rest")
        << QList<QRgb>{c::kInScadenza, c::kScadute, c::kConsumate} << QSet<QRgb>{c::kScadute} << 1 << 1 << c::kScadute << 0;
    QTest::newRow("all filtered out: like an empty day")
        << QList<QRgb>{c::kInScadenza, c::kConsumate} << QSet<QRgb>{c::kScadute} << 0 << 0 << QRgb(0) << 0;
    // A colour outside the known set ranks like an expiring one. With two equal, the first one met
    // gives the badge colour, and the consumed item stays out of the count.
    QTest::newRow("another colour weighs as expiring, first wins")
        << QList<QRgb>{other, c::kInScadenza, c::kConsumate} << QSet<QRgb>{} << 3 << 2 << other << 0;
}

void TestExpiryCalendar::day()
{
    QFETCH(QList<QRgb>, colors);
    QFETCH(QSet<QRgb>, filter);
    QFETCH(int, shown);
    QFETCH(int, badge);
    QFETCH(QRgb, badgeColor);
    QFETCH(int, tick);
    QList<ExpiryMark> marks;
    for (QRgb color : colors)
        marks.append({QDate(2025, 3, 20), color});
    // Marks of other months never reach the grid.
    marks.append({QDate(2025, 4, 20), c::kScadute});
    const ExpiryCalendarMonth month = buildExpiryMonth(QDate(2025, 3, 1), marks, filter, kToday);
    // Day 20 of March 2025 is index 24: five leading blanks plus 19.
    const ExpiryCalendarCell &cell = month.cells.at(5 + 19);
    QCOMPARE(cell.day, 20);
    QCOMPARE(cell.items.size(), shown);
    QCOMPARE(cell.badgeCount, badge);
    // The badge colour is compared only when there is a badge.
    if (badge > 0)
        QCOMPARE(cell.badgeColor, badgeColor);
    QCOMPARE(cell.closedCount, tick);
    QVERIFY(!cell.today);
    QVERIFY(month.cells.at(5 + 11).today);
}

void TestExpiryCalendar::filter_leavesCountsAlone()
{
    // Two marks on the 2nd, one on the 30th, one removed item on the 9th, and one in February that
    // must not count.
    const QList<ExpiryMark> marks{{QDate(2025, 3, 2), c::kScadute},    {QDate(2025, 3, 2), c::kInScadenza},
                                  {QDate(2025, 3, 30), c::kInScadenza}, {QDate(2025, 3, 9), c::kRimosse},
                                  {QDate(2025, 2, 28), c::kScadute}};
    const auto all = buildExpiryMonth(QDate(2025, 3, 1), marks, {}, kToday);
    const auto onlyExpired = buildExpiryMonth(QDate(2025, 3, 1), marks, {c::kScadute}, kToday);
    QCOMPARE(all.counts.value(c::kScadute), 1);
    QCOMPARE(all.counts.value(c::kInScadenza), 2);
    QCOMPARE(all.counts.value(c::kRimosse), 1);
    // Per-colour counts cover every mark of the month whatever the filter, so the chips keep their
    // numbers while the grid is filtered.
    QCOMPARE(onlyExpired.counts, all.counts);
}

void TestExpiryCalendar::piuUrgente_data()
{
    QTest::addColumn<QList<QRgb>>("colors");
    QTest::addColumn<QRgb>("expected");
    // With no colours the result falls back to the expiring colour.
    QTest::newRow("none") << QList<QRgb>{} << c::kInScadenza;
    QTest::newRow("expired wins") << QList<QRgb>{c::kRimosse, c::kInScadenza, c::kScadute} << c::kScadute;
    // Removed ranks below consumed, the lowest of those checked.
    QTest::newRow("removed last") << QList<QRgb>{c::kRimosse, c::kConsumate} << c::kConsumate;
}

void TestExpiryCalendar::piuUrgente()
{
    QFETCH(QList<QRgb>, colors);
    QFETCH(QRgb, expected);
    QCOMPARE(haccp::piuUrgente(colors), expected);
}

void TestExpiryCalendar::chips_filterTheGrid()
{
    CalendarFixture f({entry(20, QStringLiteral("Latte"), c::kScadute), entry(20, QStringLiteral("Panna"), c::kInScadenza),
                       entry(21, QStringLiteral("Burro"), c::kConsumate)});
    // Day 20 holds one expired and one expiring item: the badge counts 2 and takes the expired
    // colour.
    QCOMPARE(f.cell(20)->property("badgeCount").toInt(), 2);
    QCOMPARE(f.cell(20)->property("badgeColor").value<QColor>().rgba(), c::kScadute);
    // Day 21 holds only a consumed item, so it shows a tick with the closed count in its tooltip.
    QVERIFY(f.cell(21)->property("tick").toBool());
    QCOMPARE(f.cell(21)->toolTip(), QStringLiteral("Già consumati o tolti: 1"));
    QCOMPARE(f.chip(QStringLiteral("scadute"))->property("count").toInt(), 1);

    // A chip click toggles its colour into the filter. From an empty filter that leaves only the
    // expiring colour.
    QTest::mouseClick(f.chip(QStringLiteral("inScadenza")), Qt::LeftButton);
    QCOMPARE(f.calendar->filter(), QSet<QRgb>{c::kInScadenza});
    QCOMPARE(f.cell(20)->property("badgeCount").toInt(), 1);
    QCOMPARE(f.cell(20)->property("badgeColor").value<QColor>().rgba(), c::kInScadenza);
    // Day 21's only item is filtered out, so its tick goes too.
    QVERIFY(!f.cell(21)->property("tick").toBool());
    QVERIFY(f.chip(QStringLiteral("inScadenza"))->property("selected").toBool());
    // The chips' own counts ignore the filter.
    QCOMPARE(f.chip(QStringLiteral("scadute"))->property("count").toInt(), 1);

    QTest::mouseClick(f.chip(QStringLiteral("consumate")), Qt::LeftButton);
    QCOMPARE(f.cell(21)->property("badgeCount").toInt(), 1);
    // Clicking both selected chips again toggles each off, and an empty filter shows everything
    // again.
    QTest::mouseClick(f.chip(QStringLiteral("inScadenza")), Qt::LeftButton);
    QTest::mouseClick(f.chip(QStringLiteral("consumate")), Qt::LeftButton);
    QVERIFY(f.calendar->filter().isEmpty());
    QCOMPARE(f.cell(20)->property("badgeCount").toInt(), 2);
}

void TestExpiryCalendar::tap_givesTheDaysShownItems()
{
    CalendarFixture f({entry(20, QStringLiteral("Latte"), c::kScadute), entry(20, QStringLiteral("Panna"), c::kInScadenza)});
    // Press and release at the same point 50 ms apart make a tap; the callback gets the day's
    // items in entry order.
    f.mouse(QEvent::MouseButtonPress, f.centreOf(20), 10);
    f.mouse(QEvent::MouseButtonRelease, f.centreOf(20), 60);
    QCOMPARE(f.taps, 1);
    QCOMPARE(f.tappedDate, QDate(2025, 3, 20));
    QCOMPARE(f.tapped, QStringList({QStringLiteral("Latte"), QStringLiteral("Panna")}));

    // With only expired items shown, the same tap reports only those.
    QTest::mouseClick(f.chip(QStringLiteral("scadute")), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonPress, f.centreOf(20), 100);
    f.mouse(QEvent::MouseButtonRelease, f.centreOf(20), 150);
    QCOMPARE(f.tapped, QStringList({QStringLiteral("Latte")}));

    // A day without items does not react, nor one whose items are all filtered out.
    f.mouse(QEvent::MouseButtonPress, f.centreOf(5), 200);
    f.mouse(QEvent::MouseButtonRelease, f.centreOf(5), 250);
    // This turns the expired chip off again; with only removed items chosen, day 20 shows nothing
    // and the next tap is ignored.
    QTest::mouseClick(f.chip(QStringLiteral("scadute")), Qt::LeftButton);
    QTest::mouseClick(f.chip(QStringLiteral("rimosse")), Qt::LeftButton);
    f.mouse(QEvent::MouseButtonPress, f.centreOf(20), 300);
    f.mouse(QEvent::MouseButtonRelease, f.centreOf(20), 350);
    // Only the first two taps reached the callback.
    QCOMPARE(f.taps, 2);
}

void TestExpiryCalendar::monthButtons_crossYearsAndKeepFilter()
{
    CalendarFixture f;
    QCOMPARE(f.calendar->month(), QDate(2025, 3, 1));
    QCOMPARE(f.calendar->monthLabel(), QStringLiteral("Marzo 2025"));
    QTest::mouseClick(f.chip(QStringLiteral("scadute")), Qt::LeftButton);
    auto *prev = f.calendar->findChild<QToolButton *>(QStringLiteral("expiryMesePrecedente"));
    auto *next = f.calendar->findChild<QToolButton *>(QStringLiteral("expiryMeseSuccessivo"));
    QCOMPARE(prev->toolTip(), QStringLiteral("Mese precedente"));
    // Three months back from March 2025 crosses the year into December 2024.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(prev, Qt::LeftButton);
    QCOMPARE(f.calendar->month(), QDate(2024, 12, 1));
    QCOMPARE(f.calendar->monthLabel(), QStringLiteral("Dicembre 2024"));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(f.calendar->month(), QDate(2025, 1, 1));
    // Changing month keeps the filter chosen before.
    QCOMPARE(f.calendar->filter(), QSet<QRgb>{c::kScadute});
}

void TestExpiryCalendar::swipe_data()
{
    QTest::addColumn<qreal>("dx");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QDate>("month");
    // 120 pixels in 200 ms is fast enough to change month; dragging left goes forward.
    QTest::newRow("fast to the left: next") << qreal(-120) << 200 << QDate(2025, 4, 1);
    QTest::newRow("fast to the right: previous") << qreal(120) << 200 << QDate(2025, 2, 1);
    // The same distance over 1600 ms is too slow and leaves the month alone; so does 100 pixels
    // over 1000 ms.
    QTest::newRow("slow to the left: nothing") << qreal(-120) << 1600 << QDate(2025, 3, 1);
    QTest::newRow("slow to the right: nothing") << qreal(100) << 1000 << QDate(2025, 3, 1);
}

void TestExpiryCalendar::swipe()
{
    QFETCH(qreal, dx);
    QFETCH(int, ms);
    QFETCH(QDate, month);
    CalendarFixture f({entry(12, QStringLiteral("Latte"), c::kInScadenza)});
    f.swipe(dx, qulonglong(ms));
    QCOMPARE(f.calendar->month(), month);
    // A swipe is never reported as a tap, even with a day holding an item on the grid.
    QCOMPARE(f.taps, 0);
}

void TestExpiryCalendar::newEntries_keepMonthAndFilter()
{
    CalendarFixture f({entry(20, QStringLiteral("Latte"), c::kScadute)});
    // The calendar is moved to April and filtered before the entries are replaced.
    f.calendar->nextMonth();
    f.calendar->toggleFilter(c::kScadute);
    f.calendar->setEntries({{QDate(2025, 4, 2), Lotto{QStringLiteral("Uova"), c::kScadute}}});
    QCOMPARE(f.calendar->month(), QDate(2025, 4, 1));
    QCOMPARE(f.calendar->filter(), QSet<QRgb>{c::kScadute});
    // April's 2nd carries the new expired item, counted because it matches the kept filter.
    QCOMPARE(f.cell(2)->property("badgeCount").toInt(), 1);
}

void TestExpiryCalendar::narrow_usesShortMonthName()
{
    // 270 pixels wide, narrow enough for the short month label.
    CalendarFixture f({}, 270);
    f.calendar->prevMonth();
    f.calendar->prevMonth();
    f.calendar->prevMonth();
    f.calendar->prevMonth();
    QCOMPARE(f.calendar->month(), QDate(2024, 11, 1));
    // The short name has no abbreviation dot and starts with "Nov"; the full "Novembre 2024" must
    // not appear.
    QVERIFY2(!f.calendar->monthLabel().contains(u'.'), qPrintable(f.calendar->monthLabel()));
    QVERIFY2(f.calendar->monthLabel().startsWith(QStringLiteral("Nov")), qPrintable(f.calendar->monthLabel()));
    QVERIFY(f.calendar->monthLabel() != QStringLiteral("Novembre 2024"));
}

QTEST_MAIN(TestExpiryCalendar)
#include "tst_expiry_calendar.moc"
