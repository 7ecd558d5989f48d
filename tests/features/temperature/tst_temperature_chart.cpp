/*
 * Exercises the temperature chart screen for one cold point, driving it through a scripted app and
 * its dev server. The Chart fixture sets the clock step by step so that the day before "today"
 * holds the fridge readings 2.0 at 08:00 and 5.0 at 14:00 plus a freezer reading of -20.0. It then
 * leaves the clock at 10:00 today, with no readings yet, and routes to /temperature. open() pushes
 * a new screen for the fridge. Every load is asynchronous, so each test waits with loaded() after
 * opening or changing day. The pixel checks grab rendered images and wait until two grabs in a row
 * agree, so an animation still running cannot pass or fail a check.
 */
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/temperature/temperature_chart_screen.h"
#include "temperature_test_helpers.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QJsonArray>
#include <QLineEdit>
#include <QLineSeries>
#include <QStackedWidget>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Shared fixture, built afresh by each test; the QPointer turns null if the screen is deleted, and
// loaded() checks for that before calling it.
struct Chart {
    StandInApp app;
    DailyVenue venue;
    QPointer<TemperatureChartScreen> page;

    // The default day is Wednesday 5 March 2025, which the first test's label expects. Each save
    // takes the time set just before it, so the readings land at 08:00 and 14:00 of the previous
    // day and today starts empty at 10:00.
    explicit Chart(QDate today = QDate(2025, 3, 5))
    {
        setNow(app.api, today.addDays(-1), QTime(7, 0));
        venue = seedDailyVenue(app.haccp());
        setNow(app.api, today.addDays(-1), QTime(8, 0));
        await(app.haccp().saveTemperatureLog(venue.fridge, 2.0));
        setNow(app.api, today.addDays(-1), QTime(14, 0));
        await(app.haccp().saveTemperatureLog(venue.fridge, 5.0));
        await(app.haccp().saveTemperatureLog(venue.freezer, -20.0));
        setNow(app.api, today, QTime(10, 0));
        // Routing first makes TemperatureScreen the visible page, which open() looks up by name
        // when it pushes the chart.
        app.router().go(QStringLiteral("/temperature"));
        settle();
    }

    void open()
    {
        // Built for the fridge's point only, so the freezer's reading at the same hour never
        // belongs to this page.
        page = new TemperatureChartScreen(pointById(app, venue.fridge));
        app.router().push(page, app.visible(QStringLiteral("TemperatureScreen")));
        settle();
    }
    // True once the page exists and has stopped loading; false if the wait times out or the page
    // is gone.
    bool loaded() { return waitFor([this] { return page && !page->loading(); }); }
    // Opened, then moved to the day before, loaded and with its readings drawn.
    bool openOnTheDayBefore()
    {
        open();
        if (!loaded())
            return false;
        // Same move as the "graficoPrima" button: one day back.
        page->sposta(-1);
        // Requires the card state, meaning there are readings, rather than the empty or error
        // state.
        return loaded() && shown() == QLatin1String("graficoCard");
    }
    // Name of the current page in the "graficoArea" stack; the tests see graficoCard, graficoVuoto
    // and graficoErrore.
    QString shown() const { return page->findChild<QStackedWidget *>(QStringLiteral("graficoArea"))->currentWidget()->objectName(); }
    QToolButton *button(const QString &name) const { return page->findChild<QToolButton *>(name); }
    // Returns an empty string when the cell is absent, so a comparison fails instead of
    // dereferencing null.
    QString stat(const QString &name) const
    {
        auto *cell = page->findChild<QWidget *>(name);
        return cell ? cell->findChild<QLabel *>(QStringLiteral("valore"))->text() : QString();
    }
};

} // namespace

class TestTemperatureChart : public QObject {
    Q_OBJECT

private slots:
    // Today has no readings, so the page is empty, "next" is off and no stats rows are laid out.
    // One day back shows the two fridge readings: min 2,0, max 5,0, mean (2.0 + 5.0) / 2 = 3,5,
    // with comma decimals, and one reading counted as out of range.
    void today_withoutReadings_thenYesterday_chartAndStats()
    {
        Chart c;
        c.open();
        QVERIFY(c.loaded());
        QCOMPARE(c.page->day().date(), QDate(2025, 3, 5));
        QCOMPARE(c.shown(), QStringLiteral("graficoVuoto"));
        QVERIFY(!c.button(QStringLiteral("graficoDopo"))->isEnabled());
        QCOMPARE(c.page->findChild<QPushButton *>(QStringLiteral("graficoGiorno"))->text(), QStringLiteral("mercoledì 5 marzo 2025"));
        QCOMPARE(c.page->statsRows(), 0);

        QTest::mouseClick(c.button(QStringLiteral("graficoPrima")), Qt::LeftButton);
        QVERIFY(c.loaded());
        QCOMPARE(c.page->day(), QDateTime(QDate(2025, 3, 4), QTime(0, 0)));
        QCOMPARE(c.shown(), QStringLiteral("graficoCard"));
        QCOMPARE(c.page->logs().size(), 2); // the freezer's reading is not this point's
        QCOMPARE(c.stat(QStringLiteral("statMisurazioni")), QStringLiteral("2"));
        QCOMPARE(c.stat(QStringLiteral("statMin")), QStringLiteral("2,0 °C"));
        QCOMPARE(c.stat(QStringLiteral("statMax")), QStringLiteral("5,0 °C"));
        QCOMPARE(c.stat(QStringLiteral("statMedia")), QStringLiteral("3,5 °C"));
        QCOMPARE(c.stat(QStringLiteral("statFuori")), QStringLiteral("1"));
        QVERIFY(c.button(QStringLiteral("graficoDopo"))->isEnabled());

        // Forward again returns to today, and "next" turns off again because there is no later
        // day.
        QTest::mouseClick(c.button(QStringLiteral("graficoDopo")), Qt::LeftButton);
        QVERIFY(c.loaded());
        QCOMPARE(c.page->day(), QDateTime(QDate(2025, 3, 5), QTime(0, 0)));
        QVERIFY(!c.button(QStringLiteral("graficoDopo"))->isEnabled());
    }

    // A change of theme while the chart is open: the icons and the chart take the new colours.
    void themeChange_repaintsTheOpenChart()
    {
        Chart c;
        QVERIFY(c.openOnTheDayBefore());
        // The icon's most opaque pixel stands for its glyph colour, since antialiased edges are
        // partly transparent; rgb() drops alpha so the value compares directly with a theme
        // colour.
        const auto iconColour = [&](const QString &name) {
            const QImage image = c.button(name)->icon().pixmap(24, 24).toImage();
            QColor strongest(Qt::transparent);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor px = image.pixelColor(x, y);
                    if (px.alpha() > strongest.alpha())
                        strongest = px;
                }
            }
            return strongest.rgb();
        };
        // Label colour of the first vertical axis, or 0 while the chart has no vertical axis.
        const auto axisColour = [&] {
            const auto axes = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"))->chart()->axes(Qt::Vertical);
            return axes.isEmpty() ? QRgb(0) : axes.first()->labelsBrush().color().rgb();
        };
        const QStringList icons{QStringLiteral("graficoIndietro"), QStringLiteral("graficoAggiorna"), QStringLiteral("graficoPrima"),
                                QStringLiteral("graficoDopo")};
        for (const QString &name : icons)
            QCOMPARE(iconColour(name), themeColors(false).text.rgb());
        QCOMPARE(axisColour(), themeColors(false).muted.rgb());

        // The theme change is awaited, but the chart may repaint later, so the test waits on the
        // axis colour before it checks the icons.
        await(c.app.scope().themeMode().set(ThemeMode::Dark));
        QVERIFY(waitFor([&] { return axisColour() == themeColors(true).muted.rgb(); }));
        for (const QString &name : icons)
            QCOMPARE(iconColour(name), themeColors(true).text.rgb());
    }

    // A reading far off the scale still leaves a handful of labelled steps; one where the steps
    // fall below the numbers' precision, or the margins past the largest double, does not hang.
    void readingOffTheScale_keepsTheAxisReadable_data()
    {
        // At 1e16 adjacent doubles are 2 apart, so a step of 1 added to such a value leaves it
        // unchanged. 1.7e308 is close to the largest double, about 1.797e308, so wide margins
        // around it could overflow.
        QTest::addColumn<double>("value");
        QTest::newRow("99999") << 99999.0;
        QTest::newRow("1e16") << 1e16;
        QTest::newRow("1.7e308") << 1.7e308;
    }
    void readingOffTheScale_keepsTheAxisReadable()
    {
        QFETCH(double, value);
        Chart c;
        // Saved at 10:00 today, the clock the constructor left, so the page shows it on opening
        // without changing day.
        await(c.app.haccp().saveTemperatureLog(c.venue.fridge, value));
        c.open();
        QVERIFY(c.loaded());
        QCOMPARE(c.shown(), QStringLiteral("graficoCard"));
        const auto axes = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"))->chart()->axes(Qt::Vertical);
        QCOMPARE(axes.size(), 1);
        // The vertical axis must be a QCategoryAxis; from 2 to 10 labels counts as readable.
        const int labels = qobject_cast<QCategoryAxis *>(axes.first())->count();
        QVERIFY2(labels >= 2 && labels <= 10, qPrintable(QString::number(labels)));
    }

    void quickerDayChange_wins()
    {
        Chart c;
        // Today's answer is held back; yesterday's comes at once.
        devserver::DevServer::Scripted held;
        // A negative delay holds this answer until releaseHeld(); times = 1 applies the script to
        // one GET only, so later GETs get the real data.
        held.delayMs = -1;
        held.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("logs"), QJsonArray{}}};
        held.times = 1;
        c.app.server().script(QStringLiteral("GET"), kLogs, held);
        c.open();
        // The held request must be sent before the day changes, otherwise the race the test checks
        // would not happen.
        QVERIFY(waitFor([&] { return c.app.requests(QStringLiteral("GET"), kLogs) >= 1; }));
        c.page->sposta(-1);
        QVERIFY(c.loaded());
        QCOMPARE(c.page->logs().size(), 2);
        // Today's empty answer now arrives after yesterday's was shown; the page must ignore it.
        c.app.server().releaseHeld();
        settle();
        // A predicate that is never true turns waitFor into a 200 ms pause; its result is ignored.
        waitFor([] { return false; }, 200);
        QCOMPARE(c.page->day().date(), QDate(2025, 3, 4));
        QCOMPARE(c.page->logs().size(), 2);
        QCOMPARE(c.shown(), QStringLiteral("graficoCard"));
    }

    void failure_showsSentence_refreshRetries()
    {
        Chart c;
        // The next logs GET is scripted to fail with this sentence, and the page must show that
        // sentence as its error text.
        c.app.server().script(QStringLiteral("GET"), kLogs, failing(1, QStringLiteral("Archivio non raggiungibile")));
        c.open();
        QVERIFY(c.loaded());
        QCOMPARE(c.shown(), QStringLiteral("graficoErrore"));
        QCOMPARE(c.page->findChild<QLabel *>(QStringLiteral("graficoErrore"))->text(), QStringLiteral("Archivio non raggiungibile"));
        // Refresh sends a GET that is no longer scripted, so it gets real data; today has no
        // readings, hence the empty state.
        QTest::mouseClick(c.button(QStringLiteral("graficoAggiorna")), Qt::LeftButton);
        QVERIFY(c.loaded());
        QCOMPARE(c.shown(), QStringLiteral("graficoVuoto"));
    }

    void firstOfMarch_previousDayIsEndOfFebruary()
    {
        // Leap year: 1 March 2024 minus one day is 29 February, where the constructor's
        // today.addDays(-1) put the readings.
        Chart c(QDate(2024, 3, 1));
        c.open();
        QVERIFY(c.loaded());
        c.page->sposta(-1);
        // Checked before loaded(): the day must change at once with sposta(), while the data loads
        // afterwards.
        QCOMPARE(c.page->day(), QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
        QVERIFY(c.loaded());
        QCOMPARE(c.page->logs().size(), 2);
    }

    void stats_twoRowsBelow560()
    {
        Chart c;
        c.open();
        QVERIFY(c.loaded());
        c.page->sposta(-1);
        QVERIFY(c.loaded());
        auto *stats = c.page->findChild<QWidget *>(QStringLiteral("graficoStatistiche"));
        // Grows or shrinks the window by the gap between the stats' width and the target. Up to
        // four tries are allowed because the layout need not pass window changes on pixel for
        // pixel. Returns whether the exact width was reached.
        const auto fitStatsTo = [&](int wanted) {
            for (int i = 0; i < 4 && stats->width() != wanted; ++i) {
                c.app.window.resize(c.app.window.width() + wanted - stats->width(), 800);
                settle();
            }
            return stats->width() == wanted;
        };
        // 560 px is the narrowest width that keeps the stats on one row; one pixel less wraps them
        // into two.
        QVERIFY(fitStatsTo(560));
        QCOMPARE(c.page->statsRows(), 1);
        QVERIFY(fitStatsTo(559));
        QCOMPARE(c.page->statsRows(), 2);
        auto *misurazioni = c.page->findChild<QWidget *>(QStringLiteral("statMisurazioni"));
        auto *media = c.page->findChild<QWidget *>(QStringLiteral("statMedia"));
        // Once wrapped, the mean cell sits on a lower row than the count cell.
        QVERIFY(media->y() > misurazioni->y());
    }

    // Pointing at a reading, or clicking next to its dot, shows its time and value: white
    // semi-bold text on a dark box, readable in the light theme.
    void touchingAReading_showsTimeAndValue_data()
    {
        QTest::addColumn<bool>("click");
        QTest::addColumn<QPoint>("offset");
        // The pointer goes on the dot, 6 px right and 5 up for a hover, or 5 left and 6 down for a
        // click, so the hit area must reach past the dot itself.
        QTest::newRow("hover on the dot") << false << QPoint(0, 0);
        QTest::newRow("hover beside the dot") << false << QPoint(6, -5);
        QTest::newRow("click beside the dot") << true << QPoint(-5, 6);
    }
    void touchingAReading_showsTimeAndValue()
    {
        QFETCH(bool, click);
        QFETCH(QPoint, offset);
        Chart c;
        QVERIFY(c.openOnTheDayBefore());
        settle();
        auto *view = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"));
        QChart *chart = view->chart();
        // The x axis counts minutes from midnight, so 8 * 60 = 480 is the 08:00 reading at 2.0.
        // The point is mapped from chart values to the chart item, then to the scene, then to view
        // pixels.
        const QPoint dot = view->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(8 * 60, 2.0), chart->series().first())));
        QVERIFY(view->viewport()->rect().contains(dot));
        if (click)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, dot + offset);
        else
            QTest::mouseMove(view->viewport(), dot + offset);
        auto *tip = view->findChild<QLabel *>(QStringLiteral("graficoSuggerimento"));
        QVERIFY(tip);
        QTRY_VERIFY(tip->isVisible());
        // Time, a newline, then the value with a comma decimal.
        QCOMPARE(tip->text(), QStringLiteral("08:00\n2,0 °C"));
        QVERIFY(view->viewport()->rect().contains(tip->geometry()));
        // The box's colour at its top edge, the text's as its brightest pixel.
        const QImage image = tip->grab().toImage();
        // Row 2 at mid-width is taken as bare box, above the text. The text colour is the
        // brightest pixel by qGray, starting from the box colour.
        const QColor box = image.pixelColor(image.width() / 2, 2);
        QColor text = box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (qGray(px.rgb()) > qGray(text.rgb()))
                    text = px;
            }
        }
        // The box must be dark (grey below 90) and the text near white (each channel above 235).
        QVERIFY2(qGray(box.rgb()) < 90, qPrintable(box.name()));
        QVERIFY2(text.red() > 235 && text.green() > 235 && text.blue() > 235, qPrintable(text.name()));
        QVERIFY(tip->font().weight() >= QFont::DemiBold);
        QCOMPARE(tip->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    // The fill under the readings has no outline: nothing drops from the first and last reading
    // to the axis or runs along it. The readings' own line is there, in the accent.
    void areaUnderTheLine_hasNoBorder()
    {
        Chart c;
        QVERIFY(c.openOnTheDayBefore());
        auto *view = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"));
        QChart *chart = view->chart();
        QAreaSeries *area = nullptr;
        QLineSeries *readings = nullptr;
        const auto allSeries = chart->series();
        // The area series is kept, and so is a non-empty line whose first x lies after 00:00. That
        // skips any line starting at or before midnight, leaving the readings' line.
        for (QAbstractSeries *s : allSeries) {
            if (auto *a = qobject_cast<QAreaSeries *>(s))
                area = a;
            else if (auto *l = qobject_cast<QLineSeries *>(s); l && !l->points().isEmpty() && l->points().first().x() > 0)
                readings = l;
        }
        QVERIFY(area);
        // Either there is no pen, or the pen is fully transparent.
        QVERIFY2(area->pen().style() == Qt::NoPen || area->pen().color().alpha() == 0, qPrintable(area->pen().color().name()));
        QVERIFY(readings);
        // Minutes and values: 480 → 2.0 and 840 → 5.0; the freezer's -20.0 is absent.
        QCOMPARE(readings->points(), (QList<QPointF>{{8 * 60, 2.0}, {14 * 60, 5.0}}));
        QCOMPARE(readings->pen().color(), accentOf(c.page));
        QCOMPARE(readings->pen().widthF(), 2.5);

        // Seen: under the first reading and along the bottom between the two, no stroke of the accent.
        const QColor accent = accentOf(c.page);
        // Maps chart values to view pixels through the area series' axes.
        const auto at = [&](double x, double y) { return view->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(x, y), area))); };
        // A stroke is opaque; the fill lets the card through (or nothing, where the view is grabbed alone).
        const auto isAccent = [&](QColor px) {
            // An opaque pixel (alpha above 160) within an RGB distance of 60 from the accent. For
            // example, accent (0,120,215) against (10,125,200) gives 10 + 5 + 15 = 30, which
            // counts as accent.
            return px.alpha() > 160 && std::abs(px.red() - accent.red()) + std::abs(px.green() - accent.green()) + std::abs(px.blue() - accent.blue()) < 60;
        };
        // Drawn and at rest: the animation of new data is over once two renders in a row agree.
        QImage image;
        // The first grab compares against a null image, so at least two grabs are needed. The
        // check also waits until the first reading's pixel shows the accent.
        QTRY_VERIFY([&] {
            const QImage now = view->grab().toImage();
            const bool still = now == image;
            image = now;
            return still && isAccent(image.pixelColor(at(8 * 60, 2.0)));
        }());
        const int bottom = view->mapFromScene(chart->mapToScene(chart->plotArea().bottomLeft())).y();
        const QPoint first = at(8 * 60, 2.0);
        // From 10 px under the first reading down to 1 px above the plot's bottom, in a 3-px
        // column, no accent may appear, which rules out a vertical edge on the fill.
        for (int y = first.y() + 10; y < bottom - 1; ++y)
            for (int dx = -1; dx <= 1; ++dx)
                QVERIFY2(!isAccent(image.pixelColor(first.x() + dx, y)), qPrintable(QStringLiteral("under the first reading, row %1").arg(y)));
        // Between 09:00 and 13:00, the lowest four rows must hold no accent, which rules out an
        // outline along the axis.
        for (int x = at(9 * 60, 0).x(); x < at(13 * 60, 0).x(); ++x)
            for (int y = bottom - 3; y <= bottom; ++y)
                QVERIFY2(!isAccent(image.pixelColor(x, y)), qPrintable(QStringLiteral("along the bottom, column %1 row %2").arg(x).arg(y)));
    }

    // Seen: the grid runs inside the plot only; no line along its top and bottom nor down its
    // 00:00 and 24:00 edges draws a frame round it.
    void plot_hasNoFrame()
    {
        Chart c;
        QVERIFY(c.openOnTheDayBefore());
        auto *view = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"));
        auto *card = c.page->findChild<QWidget *>(QStringLiteral("graficoCard"));
        QChart *chart = view->chart();
        QAbstractSeries *anchor = chart->series().first();
        // Maps a chart-item point through the scene and view into card coordinates; the card is
        // grabbed so that its background is included.
        const auto inCard = [&](QPointF chartPoint) { return view->mapTo(card, view->mapFromScene(chart->mapToScene(chartPoint))); };
        const auto at = [&](double x, double y) { return inCard(chart->mapToPosition(QPointF(x, y), anchor)); };
        // Drawn and at rest: the first reading's dot is there and two renders in a row agree.
        const QColor accent = accentOf(c.page);
        QImage image;
        QTRY_VERIFY([&] {
            const QImage now = card->grab().toImage();
            const bool still = now == image;
            image = now;
            const QColor dot = image.pixelColor(at(8 * 60, 2.0));
            return still && std::abs(dot.red() - accent.red()) + std::abs(dot.green() - accent.green()) + std::abs(dot.blue() - accent.blue()) < 60;
        }());
        const QRect plot(inCard(chart->plotArea().topLeft()), inCard(chart->plotArea().bottomRight()));
        // The background colour, sampled 3 px from the card's top above the plot's centre.
        const QColor ground = image.pixelColor(plot.center().x(), 3);
        // A pixel counts as ink when its RGB distance from the background is more than 12.
        const auto ink = [&](int x, int y) {
            const QColor px = image.pixelColor(x, y);
            return std::abs(px.red() - ground.red()) + std::abs(px.green() - ground.green()) + std::abs(px.blue() - ground.blue()) > 12;
        };
        // The share of inked pixels along a row from x0 to x1, or a column from y0 to y1.
        const auto row = [&](int y, int x0, int x1) {
            int n = 0;
            for (int x = x0; x <= x1; ++x)
                n += ink(x, y) ? 1 : 0;
            return double(n) / (x1 - x0 + 1);
        };
        const auto column = [&](int x, int y0, int y1) {
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                n += ink(x, y) ? 1 : 0;
            return double(n) / (y1 - y0 + 1);
        };
        // The inner grid is there: the 12:00 line above the readings, a row at a labelled step
        // clear of the readings.
        QVERIFY2(column(at(720, 0).x(), plot.top() + 4, at(720, 5.0).y() - 6) > 0.8, "no line at 12:00");
        const auto axes = chart->axes(Qt::Vertical);
        auto *asseY = qobject_cast<QCategoryAxis *>(axes.first());
        QVERIFY(asseY && asseY->count() >= 2);
        // End value of the last category, meaning the top labelled step. Its row is checked from
        // 15:00 onward, past the last reading at 14:00.
        const double alto = asseY->endValue(asseY->categoriesLabels().last());
        QVERIFY2(row(at(0, alto).y(), at(15 * 60, 0).x(), plot.right() - 4) > 0.8, "no line at the top step");
        // No frame: along the two ends of each range, at most the crossing lines and the readings.
        for (int dy = -1; dy <= 1; ++dy) {
            const double top = row(plot.top() + dy, plot.left() + 4, plot.right() - 4);
            QVERIFY2(top < 0.2, qPrintable(QStringLiteral("row %1 at the top: %2").arg(dy).arg(top)));
            const double bottom = std::max(row(plot.bottom() + dy, plot.left() + 4, at(7 * 60, 0).x()),
                                           row(plot.bottom() + dy, at(15 * 60, 0).x(), plot.right() - 4));
            QVERIFY2(bottom < 0.2, qPrintable(QStringLiteral("row %1 at the bottom: %2").arg(dy).arg(bottom)));
        }
        // The 00:00 and 24:00 edge columns may hold under 30% ink, which leaves room for the
        // horizontal grid lines that cross them.
        for (int dx = -1; dx <= 1; ++dx) {
            for (const int x : {plot.left() + dx, plot.right() + dx}) {
                const double share = column(x, plot.top() + 4, plot.bottom() - 4);
                QVERIFY2(share < 0.3, qPrintable(QStringLiteral("column %1: %2").arg(x).arg(share)));
            }
        }
    }

    // The register button keeps clear of the last hour's label, which shows whole.
    void registerButton_leavesTheLastHourLabelClear_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("560") << 560;
        QTest::newRow("1600") << 1600;
    }
    void registerButton_leavesTheLastHourLabelClear()
    {
        QFETCH(int, width);
        Chart c;
        c.app.window.resize(width, 900);
        c.open();
        QVERIFY(c.loaded());
        c.page->sposta(-1);
        QVERIFY(c.loaded());
        settle();
        auto *view = c.page->findChild<QChartView *>(QStringLiteral("graficoVista"));
        QRectF label;
        const auto items = view->scene()->items();
        for (QGraphicsItem *item : items) {
            // Finds the visible "24:00" label among the scene's items; the rect stays null if
            // there is none.
            if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible() && t->toPlainText() == QLatin1String("24:00"))
                label = t->sceneBoundingRect();
        }
        QVERIFY(!label.isNull());
        const QRect inViewport = view->mapFromScene(label).boundingRect();
        QVERIFY(view->viewport()->rect().contains(inViewport));
        // Moves the label into page coordinates, where it is compared with the button's geometry.
        const QRect onPage(view->viewport()->mapTo(c.page, inViewport.topLeft()), inViewport.size());
        auto *fab = c.page->findChild<QPushButton *>(QStringLiteral("graficoRegistra"));
        QVERIFY(fab->isVisible());
        QVERIFY2(!onPage.intersects(fab->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 / %5,%6")
                                                                    .arg(onPage.x()).arg(onPage.y()).arg(onPage.width()).arg(onPage.height())
                                                                    .arg(fab->x()).arg(fab->y())));
        // And the button stays on the page, over the chart's card.
        QVERIFY(c.page->rect().contains(fab->geometry()));
    }

    // The filled "+" takes the theme's colour for content on the accent: white in light, near
    // black in dark, whichever theme the chart opens in and after a change.
    void registerButton_iconColourFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("openDark");
        QTest::newRow("opened in light") << false;
        QTest::newRow("opened in dark") << true;
    }
    void registerButton_iconColourFollowsTheTheme()
    {
        QFETCH(bool, openDark);
        Chart c;
        if (openDark)
            await(c.app.scope().themeMode().set(ThemeMode::Dark));
        c.open();
        QVERIFY(c.loaded());
        auto *fab = c.page->findChild<QPushButton *>(QStringLiteral("graficoRegistra"));
        // The centre pixel of the grabbed button is taken as the "+" glyph; dark means grey below
        // 60, light means grey above 220.
        const auto centre = [&] {
            const QImage image = fab->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        };
        const auto dark = [&] { return qGray(centre().rgb()) < 60; };
        const auto light = [&] { return qGray(centre().rgb()) > 220; };
        QVERIFY2(openDark ? dark() : light(), qPrintable(centre().name()));
        await(c.app.scope().themeMode().set(openDark ? ThemeMode::Light : ThemeMode::Dark));
        // The two lambdas have distinct types, so each is wrapped in std::function for the
        // conditional operator to pick one.
        QVERIFY2(waitFor(openDark ? std::function<bool()>(light) : std::function<bool()>(dark)), qPrintable(centre().name()));
    }

    void registerButton_opensTheSheetForThisPoint_andReloads()
    {
        Chart c;
        c.open();
        QVERIFY(c.loaded());
        auto *fab = c.page->findChild<QPushButton *>(QStringLiteral("graficoRegistra"));
        // The tooltip names the point, here the seeded fridge.
        QCOMPARE(fab->toolTip(), QStringLiteral("Registra una temperatura per Frigo"));
        QTest::mouseClick(fab, Qt::LeftButton);
        QWidget *form = nullptr;
        QVERIFY(waitFor([&] { return (form = c.app.visible(QStringLiteral("quickAddForm"))) != nullptr; }));
        form->findChild<QLineEdit *>(QStringLiteral("quickValore"))->setText(QStringLiteral("3"));
        // GET count before saving, so a reload can be detected afterwards.
        const qsizetype gets = c.app.requests(QStringLiteral("GET"), kLogs);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("quickRegistra")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !c.app.visible(QStringLiteral("quickAddForm")); }));
        // The new 3 °C reading is saved at 10:00 today, the day on show, so the reloaded page
        // holds exactly one reading.
        QVERIFY(waitFor([&] { return c.page->logs().size() == 1; }));
        QVERIFY(c.app.requests(QStringLiteral("GET"), kLogs) > gets);
        QCOMPARE(c.shown(), QStringLiteral("graficoCard"));
    }
};

QTEST_MAIN(TestTemperatureChart)
#include "tst_temperature_chart.moc"
