#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/home/dashboard.h"
#include "features/home/home_screen.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/arretrati.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Builds a scripted answer of status 500 whose body is {"error": error}; `times = 1` limits it to
// one answer, which is why a retry or a new session in the tests below gets a normal answer again.
devserver::DevServer::Scripted failing(const QString &error)
{
    devserver::DevServer::Scripted s;
    s.status = 500;
    s.body = QJsonObject{{QStringLiteral("error"), error}};
    s.times = 1;
    return s;
}

// Paths whose GET counts the tests compare: the dashboard summary, the agenda and the alarms, the
// three requests a full reload is expected to send.
const QString kDashboard = QStringLiteral("/haccp/dashboard");
const QString kAgenda = QStringLiteral("/haccp/attivita");
const QString kAlarms = QStringLiteral("/haccp/allarmi");

// The manager's home over a venue with a fridge, a freezer and a cleaning, at 10:00 of 5 March.
struct Home {
    // Signed in as the manager in the constructor; the tests reach the router, scope, server and
    // window through it.
    StandInApp app;
    // Ids of the seeded points, such as `venue.fridge`, which the alarm rows below point at.
    DailyVenue venue;

    // The clock is set before seeding and reloading, so the venue's due times and lateness are
    // judged against 10:00 of 5 March.
    explicit Home(QSize size = {1280, 800}) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        venue = seedDailyVenue(app.haccp());
        reload();
    }
    // Returns null while the dashboard is not visible, which `shown()` relies on.
    Cruscotto *cruscotto() const { return app.visible<Cruscotto>(QStringLiteral("Cruscotto")); }
    HomeScreen *home() const { return app.visible<HomeScreen>(QStringLiteral("HomeScreen")); }
    // True once a load has finished either way: the dashboard is idle and shows either today's
    // tile (success) or the error card (failure).
    bool shown() const
    {
        Cruscotto *c = cruscotto();
        // Checking `c` first keeps `idle()` from being called on a null pointer while the home is
        // not up yet.
        return c && c->idle() && (app.visible(QStringLiteral("tesseraOggi")) || app.visible(QStringLiteral("erroreCruscotto")));
    }
    void reload()
    {
        // Bumping the activity counter is one of the watched changes that make the dashboard fetch
        // again (see `watchedChanges_reloadTheirAnswers`).
        app.scope().attivitaRefresh().bump();
        // A failing QVERIFY here records the failure but returns only from this helper, so the
        // calling test carries on.
        QVERIFY(waitFor([this] { return shown(); }));
        settle();
    }
    void openAlarm()
    {
        // Inserts an open ("aperto") alarm of medium severity for the fridge at 9.5 °C, raised at
        // 08:08 that morning, then reloads so the dashboard fetches it.
        app.server().store().table(QStringLiteral("allarmi")).insert(
            {{QStringLiteral("environment_id"), 1},
             {QStringLiteral("point_id"), venue.fridge},
             {QStringLiteral("point_name"), QStringLiteral("Frigo")},
             {QStringLiteral("temperature"), 9.5},
             {QStringLiteral("status"), QStringLiteral("aperto")},
             {QStringLiteral("severity"), QStringLiteral("media")},
             {QStringLiteral("created_at"), QStringLiteral("2025-03-05T08:08:00+01:00")}});
        reload();
    }
    // Makes the dashboard exactly `width` wide.
    void setWidth(int width)
    {
        // The dashboard is narrower than the window by a fixed gap, so the window is resized by
        // the difference. Example: window 1280, dashboard 1250, target 900 gives a new window
        // width of 1280 + 900 - 1250 = 930. Up to three tries are made because the relayout, for
        // example a scrollbar appearing, can change the gap.
        for (int i = 0; i < 3 && cruscotto()->width() != width; ++i) {
            app.window.resize(app.window.width() + width - cruscotto()->width(), app.window.height());
            settle();
        }
        // Fails the test if three tries did not reach the exact width.
        QCOMPARE(cruscotto()->width(), width);
        settle();
    }
    // GET requests to `path` received so far; tests compare this count before and after an action.
    qsizetype requests(const QString &path) { return app.requests(QStringLiteral("GET"), path); }
    QWidget *shownWidget(const QString &name) const { return app.visible(name); }
    // Two cards' places: "a|b" side by side, "a,b" one above the other.
    QString order(const QString &a, const QString &b) const
    {
        // Either name not visible yields "missing", which never equals an expected pair.
        QWidget *first = shownWidget(a);
        QWidget *second = shownWidget(b);
        if (!first || !second)
            return QStringLiteral("missing");
        // Both rectangles are mapped to window coordinates, so cards with different parents can be
        // compared.
        const QRect ra(first->mapTo(&app.window, QPoint()), first->size());
        const QRect rb(second->mapTo(&app.window, QPoint()), second->size());
        // Side by side when their widths do not overlap.
        if (ra.right() < rb.left() || rb.right() < ra.left())
            return ra.x() < rb.x() ? a + u'|' + b : b + u'|' + a;
        // Overlapping columns mean stacked: the higher one comes first. Example: a at y 0 and b at
        // y 300 give "a,b".
        return ra.y() < rb.y() ? a + u',' + b : b + u',' + a;
    }
    int tileRows() const
    {
        // Counts the distinct top edges of the four tiles: a 2×2 grid gives 2, one row of four
        // gives 1; -1 if a tile is hidden, -2 if the tiles' heights differ.
        QSet<int> rows;
        QSet<int> heights;
        for (const char *name : {"tesseraOggi", "tesseraNonFatte", "tesseraAllarmi", "tesseraScadenze"}) {
            QWidget *tile = shownWidget(QString::fromLatin1(name));
            if (!tile)
                return -1;
            rows.insert(tile->mapTo(&app.window, QPoint()).y());
            heights.insert(tile->height());
        }
        return heights.size() == 1 ? int(rows.size()) : -2;
    }
    void tap(const QString &tile)
    {
        QWidget *w = shownWidget(tile);
        QVERIFY(w);
        // Clicks 20 pixels in from the tile's corner, inside even a small tile.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 20));
        settle();
    }
    // Assumes the home scroll area is visible; a null result would crash here.
    QScrollBar *scrollBar() const { return app.visible<QScrollArea>(QStringLiteral("homeScroll"))->verticalScrollBar(); }
    // The card's top inside the scrolled content, capped at the scrollbar's maximum, because a
    // card near the bottom cannot be scrolled up to its own top. Example: top 1400 with maximum
    // 1100 gives 1100.
    int topOf(const QString &card) const
    {
        auto *scroll = app.visible<QScrollArea>(QStringLiteral("homeScroll"));
        return std::min(shownWidget(card)->mapTo(scroll->widget(), QPoint()).y(), scroll->verticalScrollBar()->maximum());
    }
};

// Text of the named label under `in`, or "(none)" when `in` is null or has no such label, so a
// comparison fails with a readable value instead of crashing.
QString text(const QWidget *in, const QString &name)
{
    const auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QStringLiteral("(none)");
}

} // namespace

// Each private slot is one test; slots ending in `_data` give rows to the slot of the same name
// without the suffix.
class HomeScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Columns: dashboard width, whether an alarm is open, expected tile rows, and card pairs
    // written as in `Home::order`. At 900 the tiles go two to a row and the cards stack, and an
    // open alarm puts the problems card above the to-do card; from 901 the four tiles share one
    // row and the first cards sit side by side whether or not an alarm is open.
    void layout_followsTheAvailableWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<int>("tileRows");
        QTest::addColumn<QStringList>("orders");
        QTest::newRow("900: two tiles a row, to-do first")
            << 900 << false << 2
            << QStringList{"daFareOggi,problemiAperti", "problemiAperti,avanzamento", "avanzamento,graficoProblemi", "graficoProblemi,frigoAdesso"};
        QTest::newRow("900 with an open alarm: problems first")
            << 900 << true << 2 << QStringList{"problemiAperti,daFareOggi", "daFareOggi,avanzamento"};
        QTest::newRow("901: four tiles, cards side by side")
            << 901 << false << 1
            << QStringList{"daFareOggi|problemiAperti", "avanzamento|graficoProblemi", "graficoProblemi,frigoAdesso",
                           "daFareOggi,avanzamento"};
        QTest::newRow("901 with an open alarm: the same wide order") << 901 << true << 1 << QStringList{"daFareOggi|problemiAperti"};
    }
    void layout_followsTheAvailableWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, alarm);
        QFETCH(int, tileRows);
        QFETCH(QStringList, orders);
        Home h;
        if (alarm)
            h.openAlarm();
        h.setWidth(width);
        QCOMPARE(h.tileRows(), tileRows);
        for (const QString &pair : orders) {
            // Splits on either separator to get both names; `order` must then rebuild the exact
            // string, so both the relation and the sequence are checked.
            const QStringList names = pair.split(QRegularExpression(QStringLiteral("[,|]")));
            QCOMPARE(h.order(names[0], names[1]), pair);
        }
        // A manager's home never carries the environment banner.
        QVERIFY(!h.home()->banner());
    }

    // The progress card's breakpoint: at 520 the donut and the week chart stack with a divider
    // between them, at 521 they sit side by side.
    void progressCard_sideBySideAbove520_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("520") << 520 << false;
        QTest::newRow("521") << 521 << true;
    }
    void progressCard_sideBySideAbove520()
    {
        QFETCH(int, width);
        QFETCH(bool, sideBySide);
        // An 800-wide window leaves the dashboard at or under 800, so `setWidth` can reach 520 and
        // 521.
        Home h({800, 800});
        h.setWidth(width);
        QWidget *card = h.shownWidget(QStringLiteral("avanzamento"));
        QVERIFY(card);
        // The progress card takes the dashboard's whole width here, so the breakpoint is measured
        // on the card itself.
        QCOMPARE(card->width(), width);
        QCOMPARE(card->property("affiancato").toBool(), sideBySide);
        QCOMPARE(h.order(QStringLiteral("ciambella"), QStringLiteral("graficoSettimana")),
                 sideBySide ? QStringLiteral("ciambella|graficoSettimana") : QStringLiteral("ciambella,graficoSettimana"));
        // The divider shows only in the stacked layout.
        QCOMPARE(h.shownWidget(QStringLiteral("avanzamentoDivisore")) != nullptr, !sideBySide);
    }

    void donut_countsTheLateTasksOfTheAgenda()
    {
        Home h;
        // The fridge and the freezer were due at 09:00; the cleaning at 23:00.
        const QWidget *donut = h.shownWidget(QStringLiteral("ciambella"));
        QVERIFY(donut);
        // Of three tasks, two due at 09:00 are late at 10:00 and one is still to do, so nothing is
        // done: 0%, and today's tile reads 0/3.
        QCOMPARE(donut->accessibleName(), QStringLiteral("0% fatto: Completate 0, Da fare 1, In ritardo 2"));
        QCOMPARE(text(h.shownWidget(QStringLiteral("tesseraOggi")), QStringLiteral("tesseraValore")), QStringLiteral("0/3"));
        // Without the agenda nothing counts as late.
        h.app.server().script(QStringLiteral("GET"), kAgenda, failing(QStringLiteral("Guasto")));
        // Only the agenda loader reloads; the scripted failure answers that one request.
        h.cruscotto()->agenda().reload();
        QVERIFY(waitFor([&] { return h.cruscotto()->idle(); }));
        // With the agenda failed, no task can be judged late, so all three count as still to do.
        QCOMPARE(h.shownWidget(QStringLiteral("ciambella"))->accessibleName(), QStringLiteral("0% fatto: Completate 0, Da fare 3, In ritardo 0"));
        // The to-do card shows its unavailable placeholder once the failed agenda reaches it.
        QVERIFY(waitFor([&] { return h.shownWidget(QStringLiteral("daFareNonDisponibile")) != nullptr; }));
    }

    // A failed summary replaces the tiles and the progress, chart and fridge cards with one error
    // card carrying the server's message, while the to-do and problems cards stay. The open
    // non-conformity count becomes unknown (nullopt). Retry sends exactly one more request for
    // each of the three paths.
    void failedAnswer_showsTheErrorCardAndRetryReloadsAllThree()
    {
        Home h;
        h.app.server().script(QStringLiteral("GET"), kDashboard, failing(QStringLiteral("Guasto del server")));
        h.reload();
        QWidget *error = h.shownWidget(QStringLiteral("erroreCruscotto"));
        QVERIFY(error);
        QCOMPARE(text(error, QStringLiteral("erroreCruscottoTesto")), QStringLiteral("Guasto del server"));
        QVERIFY(!h.shownWidget(QStringLiteral("tesseraOggi")));
        QVERIFY(!h.shownWidget(QStringLiteral("avanzamento")));
        QVERIFY(!h.shownWidget(QStringLiteral("graficoProblemi")));
        QVERIFY(!h.shownWidget(QStringLiteral("frigoAdesso")));
        QVERIFY(h.shownWidget(QStringLiteral("daFareOggi")) && h.shownWidget(QStringLiteral("problemiAperti")));
        QCOMPARE(h.cruscotto()->problemi()->ncAperte(), std::nullopt);

        // Counts taken before the retry so each path can be shown to have been asked exactly once
        // more.
        const qsizetype dashboard = h.requests(kDashboard);
        const qsizetype agenda = h.requests(kAgenda);
        const qsizetype alarms = h.requests(kAlarms);
        QTest::mouseClick(error->findChild<QToolButton *>(QStringLiteral("erroreCruscottoRiprova")), Qt::LeftButton);
        // The error stays until the new answer comes.
        QVERIFY(h.shownWidget(QStringLiteral("erroreCruscotto")));
        QVERIFY(waitFor([&] { return h.shown() && h.shownWidget(QStringLiteral("tesseraOggi")); }));
        // The one-shot failure is spent, so this answer succeeds and the tiles return.
        QCOMPARE(h.requests(kDashboard), dashboard + 1);
        QCOMPARE(h.requests(kAgenda), agenda + 1);
        QCOMPARE(h.requests(kAlarms), alarms + 1);
        QVERIFY(!h.shownWidget(QStringLiteral("erroreCruscotto")));
        // After a successful summary the open count is known again, 0 for the seeded venue.
        QCOMPARE(h.cruscotto()->problemi()->ncAperte(), 0);
    }

    // Which change to make, and whether it should also fetch the alarms: a new day sends the
    // dashboard and agenda again but not the alarms; every other change sends all three.
    void watchedChanges_reloadTheirAnswers_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("alarmsToo");
        QTest::newRow("activity counter") << "attivita" << true;
        QTest::newRow("data counter") << "data" << true;
        QTest::newRow("new day") << "giorno" << false;
        QTest::newRow("new session") << "sessione" << true;
        QTest::newRow("to-do card's refresh") << "aggiorna" << true;
    }
    void watchedChanges_reloadTheirAnswers()
    {
        QFETCH(QString, change);
        QFETCH(bool, alarmsToo);
        Home h;
        const qsizetype dashboard = h.requests(kDashboard);
        const qsizetype agenda = h.requests(kAgenda);
        const qsizetype alarms = h.requests(kAlarms);
        // Counted so the end of the test can prove reloads leave the update check alone.
        const qsizetype versions = h.app.requests(QStringLiteral("GET"), QStringLiteral("/public/app-version"));
        StateScope &scope = h.app.scope();
        // Dispatches on the row's change: the activity or data counter, a new current day, a new
        // session signal, or the to-do card's refresh button.
        if (change == QLatin1String("attivita"))
            scope.attivitaRefresh().bump();
        else if (change == QLatin1String("data"))
            scope.dataRefresh().bump();
        else if (change == QLatin1String("giorno"))
            scope.currentDay().set(QStringLiteral("2025-03-06"));
        else if (change == QLatin1String("sessione"))
            emit scope.haccpApiChanged();
        else
            QTest::mouseClick(h.shownWidget(QStringLiteral("daFareAggiorna")), Qt::LeftButton);
        // A watched change empties the place until the answer comes; the refresh button keeps it.
        QCOMPARE(h.shownWidget(QStringLiteral("tesseraOggi")) != nullptr, change == QLatin1String("aggiorna"));
        // Waits for exactly one more dashboard request, so a change that reloaded twice would fail
        // the checks below.
        QVERIFY(waitFor([&] { return h.shown() && h.requests(kDashboard) == dashboard + 1; }));
        QCOMPARE(h.requests(kAgenda), agenda + 1);
        QCOMPARE(h.requests(kAlarms), alarms + (alarmsToo ? 1 : 0));
        // Whatever the trigger, today's tile is back once the answer has come.
        QVERIFY(h.shownWidget(QStringLiteral("tesseraOggi")));
        // Reloads never ask for a newer build.
        settle();
        QCOMPARE(h.app.requests(QStringLiteral("GET"), QStringLiteral("/public/app-version")), versions);
    }

    // Tab goes through the dashboard in the order it is drawn: the four tiles first, then each card
    // below them with its own controls together, the cards taken row by row.
    void tab_followsTheOrderOnTheScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("alarm");
        QTest::newRow("wide") << 1100 << false;
        QTest::newRow("wide, an open alarm") << 1100 << true;
        QTest::newRow("narrow, an open alarm") << 700 << true;
    }
    void tab_followsTheOrderOnTheScreen()
    {
        QFETCH(int, width);
        QFETCH(bool, alarm);
        Home h;
        h.setWidth(width);
        if (alarm)
            h.openAlarm();
        // Key events only move focus in the active window, so the window is activated and awaited
        // first.
        QApplication::setActiveWindow(&h.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&h.app.window));
        Cruscotto *c = h.cruscotto();
        // A tab stop is a visible, enabled widget inside the dashboard that accepts Tab focus.
        const auto stop = [c](QWidget *w) {
            return c->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
        };
        // The card a stop belongs to: the widget right under the tiles' grid or the cards' box.
        const auto card = [](QWidget *w) {
            // Climbs until the parent is one of the two containers, so each tile counts as its own
            // card and each card's inner controls map to that card.
            while (w->parentWidget() && w->parentWidget()->objectName() != QLatin1String("cruscottoTessere")
                   && w->parentWidget()->objectName() != QLatin1String("cruscottoRiquadri"))
                w = w->parentWidget();
            return w;
        };
        QWidget *first = nullptr;
        // Walks the window's focus chain to the first tab stop inside the dashboard; the loop ends
        // when it finds one or comes back round to the window.
        for (QWidget *w = h.app.window.nextInFocusChain(); w != &h.app.window && !first; w = w->nextInFocusChain())
            if (stop(w))
                first = w;
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> cards;
        QStringList seen;
        // Follows real focus after each Tab and stops when focus leaves the dashboard's stops; the
        // cap of 40 ends the loop even if focus cycles.
        for (QWidget *w = first; w && stop(w) && seen.size() < 40; w = QApplication::focusWidget()) {
            seen << w->objectName();
            // A new entry is recorded only when focus crosses into another card; re-entering a
            // card already left would mean its controls are split in the tab order.
            if (cards.isEmpty() || cards.last() != card(w)) {
                QVERIFY2(!cards.contains(card(w)), qPrintable(seen.join(QStringLiteral(", "))));
                cards << card(w);
            }
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(seen.mid(0, 4), (QStringList{QStringLiteral("tesseraOggi"), QStringLiteral("tesseraNonFatte"),
                                               QStringLiteral("tesseraAllarmi"), QStringLiteral("tesseraScadenze")}));
        // Task rows and the refresh button must be reached by Tab; with an alarm its row must be
        // too.
        QVERIFY2(seen.contains(QStringLiteral("rigaAttivita")) && seen.contains(QStringLiteral("daFareAggiorna")),
                 qPrintable(seen.join(QStringLiteral(", "))));
        if (alarm)
            QVERIFY2(seen.contains(QStringLiteral("rigaAllarme")), qPrintable(seen.join(QStringLiteral(", "))));
        // Row by row, left to right within a row.
        for (qsizetype i = 1; i < cards.size(); ++i) {
            const QPoint a = cards[i - 1]->mapTo(c, QPoint());
            const QPoint b = cards[i]->mapTo(c, QPoint());
            QVERIFY2(a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()),
                     qPrintable(QStringLiteral("%1 before %2: %3").arg(cards[i - 1]->objectName(), cards[i]->objectName(),
                                                                     seen.join(QStringLiteral(", ")))));
        }
    }

    void tiles_takeTheUserWhereTheWorkIs()
    {
        // A short 520-pixel window makes the home scroll, so scrolling to a card can be observed.
        Home h({800, 520});
        // No alarm: to the temperatures; the expiry tile to the expiry branch.
        h.tap(QStringLiteral("tesseraAllarmi"));
        // With no alarm open the alarm tile leads to the temperatures.
        QVERIFY(waitFor([&] { return h.app.router().path() == QLatin1String("/temperature"); }));
        h.app.router().go(QStringLiteral("/home"));
        QVERIFY(waitFor([&] { return h.shown(); }));
        h.tap(QStringLiteral("tesseraScadenze"));
        QVERIFY(waitFor([&] { return h.app.router().path() == QLatin1String("/expiry"); }));
        h.app.router().go(QStringLiteral("/home"));
        QVERIFY(waitFor([&] { return h.shown(); }));

        // "Non fatte" selects the past days and scrolls to the to-do card; by keyboard too.
        QWidget *late = h.shownWidget(QStringLiteral("tesseraNonFatte"));
        // Return on the focused tile must act like a tap.
        late->setFocus();
        QTest::keyClick(late, Qt::Key_Return);
        QVERIFY(h.cruscotto()->daFare()->giorniScorsi());
        // Scrolling may be animated, so the test waits for the value to reach the card's capped
        // top.
        QVERIFY(waitFor([&] { return h.scrollBar()->value() == h.topOf(QStringLiteral("daFareOggi")); }));
        // Rules out a pass where the card was already at the top and nothing scrolled.
        QVERIFY(h.scrollBar()->value() > 0);
        h.scrollBar()->setValue(0);
        // Today's tile switches the to-do card back from past days to today.
        h.tap(QStringLiteral("tesseraOggi"));
        QVERIFY(!h.cruscotto()->daFare()->giorniScorsi());

        // With alarms the tile only scrolls to the open problems.
        h.openAlarm();
        h.scrollBar()->setValue(0);
        h.tap(QStringLiteral("tesseraAllarmi"));
        // With an alarm open the tile stays on the home instead of navigating.
        QCOMPARE(h.app.router().path(), QStringLiteral("/home"));
        QVERIFY(waitFor([&] { return h.scrollBar()->value() == h.topOf(QStringLiteral("problemiAperti")) && h.scrollBar()->value() > 0; }));
        // The subtitle speaks of the open alarm, so it has changed from the no-alarm case.
        QCOMPARE(text(h.shownWidget(QStringLiteral("tesseraAllarmi")), QStringLiteral("tesseraSottotitolo")),
                 QStringLiteral("temperature fuori limite"));
    }

    void tasksCard_rowsSegmentsAndOpening()
    {
        Home h;
        QWidget *card = h.shownWidget(QStringLiteral("daFareOggi"));
        // The fridge and the freezer were due at 09:00, the cleaning at 23:00; it is 10:00.
        const auto rows = [&] {
            QStringList out;
            for (QWidget *row : card->findChildren<QWidget *>(QStringLiteral("rigaAttivita"))) {
                if (row->isVisible())
                    out.append(QStringLiteral("%1 %2 %3").arg(row->property("titolo").toString(), row->property("orario").toString(),
                                                             row->property("stato").toString()));
            }
            return out;
        };
        // At 10:00 the two 09:00 tasks are late and the 23:00 cleaning is still to do.
        QCOMPARE(rows(), (QStringList{"Congelatore 09:00 In ritardo", "Frigo 09:00 In ritardo", "Pulizia cucina 23:00 Da fare"}));
        auto *past = card->findChild<QPushButton *>(QStringLiteral("daFareGiorniScorsi"));
        // No dot on the past-days segment: nothing from earlier days is left undone on the first
        // day.
        QVERIFY(!past->property("puntino").toBool());
        QTest::mouseClick(past, Qt::LeftButton);
        settle();
        QVERIFY(h.cruscotto()->daFare()->giorniScorsi());
        // The past segment has nothing pending, so it shows its empty message and no rows.
        QVERIFY(h.shownWidget(QStringLiteral("daFareNienteInSospeso")));
        QVERIFY(rows().isEmpty());
        // The segment survives a reload.
        h.reload();
        // The chosen segment is kept across a reload rather than reset to today.
        QVERIFY(h.cruscotto()->daFare()->giorniScorsi());
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("daFareOggiSegmento")), Qt::LeftButton);
        settle();
        QCOMPARE(rows().size(), 3);

        // A temperature task not done opens the fridge round of its point.
        QWidget *first = nullptr;
        // Keeps the first visible row, the freezer's, a temperature task not yet done.
        for (QWidget *row : card->findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
            first = first ? first : (row->isVisible() ? row : nullptr);
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Return);
        QVERIFY(waitFor([&] { return h.app.visible(QStringLiteral("GiroFrigoScreen")) != nullptr; }));
    }

    // Reached by Tab and opened with Return, the fridge round of a task is left without saving:
    // the focus is back on the task's row, not on the one after it, with its ring when the
    // keyboard left (a click draws none).
    void tasksCard_leftTourWithoutSaving_focusBackOnItsRow_data()
    {
        QTest::addColumn<QString>("via");
        // Three ways out: the platform's Back key, the back arrow reached with Shift+Tab and
        // pressed with Space, and the back arrow clicked.
        QTest::newRow("back key") << "tasto";
        QTest::newRow("back arrow by keys") << "freccia";
        QTest::newRow("back arrow clicked") << "clic";
    }
    void tasksCard_leftTourWithoutSaving_focusBackOnItsRow()
    {
        QFETCH(QString, via);
        Home h;
        QApplication::setActiveWindow(&h.app.window);
        QVERIFY(QTest::qWaitForWindowActive(&h.app.window));
        const auto focused = [] { return QApplication::focusWidget(); };
        const auto isRow = [](const QWidget *w, const QString &titolo) {
            return w && w->objectName() == QLatin1String("rigaAttivita") && w->property("titolo").toString() == titolo;
        };
        // From the first tile, Tab to the fridge's row: the middle one of three.
        QWidget *tile = h.shownWidget(QStringLiteral("tesseraOggi"));
        tile->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tile->hasFocus());
        // Tabs from the first tile until the fridge's row has focus, giving up after 40 steps.
        for (int i = 0; i < 40 && !isRow(focused(), QStringLiteral("Frigo")); ++i)
            QTest::keyClick(focused(), Qt::Key_Tab);
        // A QPointer turns null if the row is destroyed, so the later checks cannot touch a
        // deleted widget.
        QPointer<QWidget> row = focused();
        QVERIFY(isRow(row, QStringLiteral("Frigo")));
        QTest::keyClick(row, Qt::Key_Return);
        QWidget *tour = nullptr;
        QVERIFY(waitFor([&] { return (tour = h.app.visible(QStringLiteral("GiroFrigoScreen"))) != nullptr; }));
        settle();
        // Opening the round must move focus into it.
        QVERIFY(tour->isAncestorOf(focused()));

        auto *back = tour->findChild<QWidget *>(QStringLiteral("giroIndietro"));
        if (via == QLatin1String("tasto")) {
            QTest::keyClick(focused(), Qt::Key_Back);
        } else if (via == QLatin1String("freccia")) {
            // Shift+Tab backwards until the back arrow has focus, at most 20 steps.
            for (int i = 0; i < 20 && focused() != back; ++i)
                QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused(), back);
            QTest::keyClick(back, Qt::Key_Space);
        } else {
            QTest::mouseClick(back, Qt::LeftButton);
        }
        QVERIFY(waitFor([&] { return !h.app.visible(QStringLiteral("GiroFrigoScreen")); }));
        // The page popped goes as the event loop would take it, which ends the opener's wait: its
        // row is on again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The row is disabled while its round is open and enabled again once the opener's wait
        // ends.
        QVERIFY(waitFor([&] { return row && row->isEnabled(); }));
        settle();
        // Leaving without saving must send no temperature log.
        QVERIFY(h.app.server().received(QStringLiteral("POST"), QStringLiteral("/haccp/temperature-logs")).isEmpty());
        QVERIFY(focused());
        QCOMPARE(focused()->property("titolo").toString(), QStringLiteral("Frigo"));
        QCOMPARE(focused(), row.data());
        // `mostraFuoco` reports whether the row's focus ring is drawn: expected for the two
        // keyboard exits, not for the click.
        QCOMPARE(mostraFuoco(row), via != QLatin1String("clic"));
        // Tab goes on from it, to the next row.
        QTest::keyClick(row, Qt::Key_Tab);
        // Tab from the restored row reaches the next row, so focus sits on the fridge's row itself
        // and not on a copy or a neighbour.
        QVERIFY(isRow(focused(), QStringLiteral("Pulizia cucina")));
    }

    // The push waits for a fetch: a second press meanwhile opens nothing more.
    void tasksCard_aSecondPressOpensOnce_data()
    {
        QTest::addColumn<QString>("titolo");
        QTest::addColumn<QString>("fetch");
        QTest::addColumn<QString>("screen");
        // Each row pairs a task title with the GET its opening waits for and the page it opens.
        QTest::newRow("fridge round") << "Frigo" << "/haccp/temperature-points" << "GiroFrigoScreen";
        QTest::newRow("cleaning") << "Pulizia cucina" << "/haccp/checklist-templates" << "ChecklistDetailScreen";
    }
    void tasksCard_aSecondPressOpensOnce()
    {
        QFETCH(QString, titolo);
        QFETCH(QString, fetch);
        QFETCH(QString, screen);
        Home h;
        QWidget *card = h.shownWidget(QStringLiteral("daFareOggi"));
        QWidget *row = nullptr;
        for (QWidget *r : card->findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
            row = r->isVisible() && r->property("titolo").toString() == titolo ? r : row;
        QVERIFY(row);
        const qsizetype before = h.app.requests(QStringLiteral("GET"), fetch);
        row->setFocus();
        // Two Returns and a click arrive before the fetch answers; only the first may open a page.
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Return);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(waitFor([&] { return h.app.visible(screen) != nullptr; }));
        settle();
        // Exactly one fetch and one page instance prove the later presses were ignored.
        QCOMPARE(h.app.requests(QStringLiteral("GET"), fetch), before + 1);
        QCOMPARE(h.app.window.findChildren<QWidget *>(screen).size(), 1);
    }

    void tasksCard_pastDaysCarryTheDot()
    {
        Home h;
        // Moves the clock to 08:00 of the next day, so all three of yesterday's tasks are now
        // undone past tasks.
        setNow(h.app.api, QDate(2025, 3, 6), QTime(8, 0));
        h.reload();
        QWidget *card = h.shownWidget(QStringLiteral("daFareOggi"));
        auto *past = card->findChild<QPushButton *>(QStringLiteral("daFareGiorniScorsi"));
        // The dot on the past segment, with its accessible description, tells the user something
        // was left undone.
        QVERIFY(past->property("puntino").toBool());
        QCOMPARE(past->accessibleDescription(), QStringLiteral("ci sono attività non fatte"));
        // The "non fatte" tile selects the past segment, which then lists the three undone tasks.
        h.tap(QStringLiteral("tesseraNonFatte"));
        settle();
        QVERIFY(past->isChecked());
        auto *box = card->findChild<RiquadroArretrati *>();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->items().size(), 3);
    }

    void openingATask_data()
    {
        QTest::addColumn<QString>("item");
        // "atteso" is a kind and its value separated by the first space: "path" is a route, "page"
        // an object name to find visible, "snack" an error message.
        QTest::addColumn<QString>("atteso"); // a visible object, a path or a snack
        // A temperature task already done goes to the temperatures branch; so does one whose point
        // is unknown (99) or missing.
        QTest::newRow("done temperature task: the branch") << R"({"source_type":"temperature","point_id":"1","status":"completata"})"
                                                           << "path /temperature";
        QTest::newRow("point gone: the branch") << R"({"source_type":"temperature","point_id":99})" << "path /temperature";
        QTest::newRow("no point id: the branch") << R"({"source_type":"temperature"})" << "path /temperature";
        // A cleaning task opens its checklist; a template id that does not exist gives an error
        // snack.
        QTest::newRow("cleaning: its checklist") << R"({"source_type":"checklist","template_id":"1","due_date":"2025-03-05"})"
                                                 << "page ChecklistDetailScreen";
        QTest::newRow("removed template") << R"({"source_type":"checklist","template_id":42})"
                                          << "snack Questa pulizia non è più attiva: è stata tolta in Configurazione.";
    }
    void openingATask()
    {
        QFETCH(QString, item);
        QFETCH(QString, atteso);
        Home h;
        // Ids come as strings in some rows and numbers in others, so the opening must accept both.
        const QJsonObject task = QJsonDocument::fromJson(item.toUtf8()).object();
        // `apriAttivita` is started with `spawn` and the test then waits on its visible effect.
        spawn(apriAttivita(h.cruscotto(), h.app.scope(), task));
        // `section(' ', 1)` keeps everything after the first space, so snack texts containing
        // spaces stay whole.
        const QString kind = atteso.section(u' ', 0, 0);
        const QString what = atteso.section(u' ', 1);
        if (kind == QLatin1String("path"))
            QVERIFY(waitFor([&] { return h.app.router().path() == what; }));
        else if (kind == QLatin1String("page"))
            QVERIFY(waitFor([&] { return h.app.visible(what) != nullptr; }));
        else
            QVERIFY(waitFor([&] { return h.app.snack() == what && h.app.snackIsError(); }));
    }

    void openingAWeeklyCleaning_asksItsWeek()
    {
        Home h;
        // Saves a weekly template with one item; its id is sent below as a string.
        const ChecklistTemplate weekly = await(h.app.haccp().saveChecklistTemplate(
            QStringLiteral("Pulizia celle"), QStringLiteral("weekly"), {ChecklistItem{QStringLiteral("Pareti"), true, false, std::nullopt}},
            std::nullopt));
        const QString path = QStringLiteral("/haccp/checklist-logs");
        const qsizetype before = h.app.requests(QStringLiteral("GET"), path);
        // Last Tuesday's task of a weekly cleaning, opened on Wednesday 5 March.
        const QJsonObject task{{QStringLiteral("source_type"), QStringLiteral("checklist")},
                               {QStringLiteral("template_id"), QString::number(weekly.id)},
                               {QStringLiteral("due_date"), QStringLiteral("2025-03-04")}};
        spawn(apriAttivita(h.cruscotto(), h.app.scope(), task));
        QVERIFY(waitFor([&] { return h.app.visible(QStringLiteral("ChecklistDetailScreen")) != nullptr; }));
        const auto sent = h.app.api.server().received(QStringLiteral("GET"), path);
        QCOMPARE(sent.size(), before + 1);
        // The due Tuesday, 4 March, lies in the Monday-to-Sunday week from 3 to 9 March, and the
        // opening asks for that week's logs.
        QCOMPARE(sent.last().query.queryItemValue(QStringLiteral("from")), QStringLiteral("2025-03-03"));
        QCOMPARE(sent.last().query.queryItemValue(QStringLiteral("to")), QStringLiteral("2025-03-09"));
    }

    void openingAWeeklyCleaning_prefersTodaysLog()
    {
        Home h;
        // Two items, so the counter can tell the full Monday log (2 of 2) from today's started one
        // (1 of 2).
        const QList<ChecklistItem> items{ChecklistItem{QStringLiteral("Pareti"), true, false, std::nullopt},
                                         ChecklistItem{QStringLiteral("Porte"), true, false, std::nullopt}};
        const ChecklistTemplate weekly =
            await(h.app.haccp().saveChecklistTemplate(QStringLiteral("Pulizia celle"), QStringLiteral("weekly"), items, std::nullopt));
        QList<ChecklistItem> all = items;
        all[0].checked = all[1].checked = true;
        QList<ChecklistItem> one = items;
        one[0].checked = true;
        // Monday's complete log, then today's started one.
        setNow(h.app.api, QDate(2025, 3, 3), QTime(10, 0));
        await(h.app.haccp().saveChecklistLog(weekly.id, QDate(2025, 3, 3), all, std::nullopt, std::nullopt, std::nullopt));
        setNow(h.app.api, QDate(2025, 3, 5), QTime(10, 0));
        await(h.app.haccp().saveChecklistLog(weekly.id, QDate(2025, 3, 5), one, std::nullopt, std::nullopt, std::nullopt));
        const QJsonObject task{{QStringLiteral("source_type"), QStringLiteral("checklist")},
                               {QStringLiteral("template_id"), weekly.id},
                               {QStringLiteral("due_date"), QStringLiteral("2025-03-04")}};
        spawn(apriAttivita(h.cruscotto(), h.app.scope(), task));
        QVERIFY(waitFor([&] { return h.app.visible(QStringLiteral("ChecklistDetailScreen")) != nullptr; }));
        settle();
        // "1 / 2" shows today's started log was loaded, not Monday's complete one, even though
        // both fall in the task's week.
        QVERIFY(h.app.visible<QLabel>(QStringLiteral("checklistContatore"))->text().startsWith(QLatin1String("1 / 2")));
    }

    void problemsCard_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("atteso");
        QTest::newRow("nothing open") << "" << QStringList{"Nessun problema aperto"};
        QTest::newRow("one non-conformity") << "nc" << QStringList{"1 non conformità aperta"};
        // A failed summary leaves the non-conformity count unknown, so only a label without a
        // number is shown beside the no-alarm line.
        QTest::newRow("count unknown") << "summary fails" << QStringList{"Nessun allarme di temperatura aperto", "Non conformità"};
        // An alarm taken in charge whose temperature has returned reads "temperatura rientrata •
        // da chiudere"; the unknown severity "strana" is shown as "Media", and 9.5 prints with a
        // decimal comma.
        QTest::newRow("a returned alarm taken in charge, unknown severity")
            << "alarm" << QStringList{"Frigo — 9,5 °C | temperatura rientrata • da chiudere | Media"};
    }
    void problemsCard()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, atteso);
        Home h;
        if (setup == QLatin1String("nc")) {
            h.app.server().store().table(QStringLiteral("non_conformita")).insert(
                {{QStringLiteral("environment_id"), 1}, {QStringLiteral("title"), QStringLiteral("Pulizia non fatta")},
                 {QStringLiteral("severity"), QStringLiteral("bassa")}, {QStringLiteral("status"), QStringLiteral("aperta")},
                 {QStringLiteral("created_at"), QStringLiteral("2025-03-05T08:00:00+01:00")}});
            h.reload();
        } else if (setup == QLatin1String("summary fails")) {
            h.app.server().script(QStringLiteral("GET"), kDashboard, failing(QStringLiteral("Guasto")));
            h.reload();
        } else if (setup == QLatin1String("alarm")) {
            h.app.server().store().table(QStringLiteral("allarmi")).insert(
                {{QStringLiteral("environment_id"), 1}, {QStringLiteral("point_id"), h.venue.fridge},
                 {QStringLiteral("point_name"), QStringLiteral("Frigo")}, {QStringLiteral("temperature"), 9.5},
                 {QStringLiteral("status"), QStringLiteral("preso_in_carico")}, {QStringLiteral("taken_by_name"), QStringLiteral("Lucia")},
                 {QStringLiteral("rientro_log_id"), 7}, {QStringLiteral("severity"), QStringLiteral("strana")},
                 {QStringLiteral("created_at"), QStringLiteral("2025-03-05T08:08:00+01:00")}});
            h.reload();
        }
        QWidget *card = h.shownWidget(QStringLiteral("problemiAperti"));
        QStringList shown;
        // Walks every descendant of the card and keeps the visible ones of the known kinds, each
        // turned into one line.
        for (QWidget *w : card->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            // Alarm rows give "title | situation | severity" from their properties.
            if (w->objectName() == QLatin1String("rigaAllarme"))
                shown.append(QStringLiteral("%1 | %2 | %3").arg(w->property("titolo").toString(), w->property("situazione").toString(),
                                                             w->property("gravita").toString()));
            else if (w->objectName() == QLatin1String("problemiNonConformitaTesto") || w->objectName() == QLatin1String("problemiNessunAllarme"))
                shown.append(static_cast<QLabel *>(w)->text());
            else if (w->objectName() == QLatin1String("problemiNessunoAperto"))
                shown.append(QStringLiteral("Nessun problema aperto"));
        }
        QCOMPARE(shown, atteso);
        // When the non-conformity row is shown, clicking it must open the non-conformity page
        // under the home.
        if (QWidget *nc = h.shownWidget(QStringLiteral("problemiNonConformita"))) {
            QTest::mouseClick(nc, Qt::LeftButton, {}, QPoint(10, 10));
            QVERIFY(waitFor([&] { return h.app.router().path() == QLatin1String("/home/non-conformita"); }));
        }
    }

    void updateCheck_onOpenAndWhenShownAnew()
    {
        Home h;
        const QString path = QStringLiteral("/public/app-version");
        // One version check when the home first opens.
        QVERIFY(waitFor([&] { return h.app.requests(QStringLiteral("GET"), path) == 1; }));
        h.app.router().go(QStringLiteral("/temperature"));
        settle();
        // Leaving the home asks nothing.
        QCOMPARE(h.app.requests(QStringLiteral("GET"), path), 1);
        h.app.router().go(QStringLiteral("/home"));
        // Coming back to the home asks once more.
        QVERIFY(waitFor([&] { return h.app.requests(QStringLiteral("GET"), path) == 2; }));
    }

    void superAdmin_choosesAnEnvironmentOnTheBanner()
    {
        // Signs in as the platform administrator, who is sent to the environment page first.
        StandInApp app(ApiFixture::kAdmin);
        QVERIFY(waitFor([&] { return app.router().path() == QLatin1String("/ambiente"); }));
        // Chosen in this run, then dropped: the home shows only the banner.
        app.scope().ambienteScelto().set(true);
        QVERIFY(waitFor([&] { return app.visible<QComboBox>(QStringLiteral("envSelectorScelta")) != nullptr; }));
        auto *home = app.visible<HomeScreen>(QStringLiteral("HomeScreen"));
        QVERIFY(home->banner());
        QVERIFY(!app.visible(QStringLiteral("Cruscotto")));
        auto *combo = app.visible<QComboBox>(QStringLiteral("envSelectorScelta"));
        // Nothing is preselected; the two environments are listed by name.
        QCOMPARE(combo->currentIndex(), -1);
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names.append(combo->itemText(i));
        QCOMPARE(names, (QStringList{QStringLiteral("Alfa"), QStringLiteral("Beta")}));

        combo->setFocus();
        // Down on a combo with no selection picks the first item, environment 1, confirmed by a
        // snack.
        QTest::keyClick(combo, Qt::Key_Down);
        QVERIFY(waitFor([&] { return app.snack() == QLatin1String("Ambiente selezionato"); }));
        QCOMPARE(app.scope().currentEnvId().value(), std::optional<qint64>(1));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("tesseraOggi")) != nullptr; }));
        // Once an environment is chosen the banner goes and the dashboard loads.
        QVERIFY(!home->banner());
    }

    // The list is the platform administrator's: a manager signing in after one asks for nothing.
    void environments_askedOnlyForThePlatformAdministrator()
    {
        // The administrator's session loads the list first, so its loss on sign-out can be
        // checked.
        StandInApp app(ApiFixture::kAdmin);
        AmbientiDisponibili &ambienti = AmbientiDisponibili::of(app.scope());
        QVERIFY(waitFor([&] { return ambienti.loader().hasData(); }));
        await(app.scope().authController().logout());
        // A manager signs in within the same scope after the administrator signs out.
        QVERIFY(await(app.scope().authController().login(ApiFixture::kManager, ApiFixture::kPassword)));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("tesseraOggi")) != nullptr; }));
        settle();
        // Not asked (it would be refused), and nothing of the administrator's session stays behind.
        QVERIFY(!ambienti.loader().isLoading() && !ambienti.loader().hasData() && !ambienti.loader().hasError());
    }

    // A failed environment list shows an error on the banner in place of the combo.
    void superAdmin_bannerShowsAFailedList()
    {
        StandInApp app(ApiFixture::kAdmin);
        QVERIFY(waitFor([&] { return app.router().path() == QLatin1String("/ambiente"); }));
        // Waits for the first request of the list, so the scripted failure answers the next one.
        QVERIFY(waitFor([&] { return app.api.server().received(QStringLiteral("GET"), QStringLiteral("/admin/environments")).size() >= 1; }));
        settle();
        app.server().script(QStringLiteral("GET"), QStringLiteral("/admin/environments"), failing(QStringLiteral("Guasto")));
        app.scope().ambienteScelto().set(true);
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("envSelectorErrore")) != nullptr; }));
        QVERIFY(!app.visible(QStringLiteral("envSelectorScelta")));
        // A new session asks again.
        emit app.scope().haccpApiChanged();
        // The one-shot failure is spent, so the new session's request succeeds and the combo
        // appears.
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("envSelectorScelta")) != nullptr; }));
    }
};

// Creates the application and runs every private slot; the `.moc` include is needed because a
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(HomeScreenTest)
#include "tst_home_screen.moc"
