#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/temperature/giro_frigo_screen.h"
#include "features/temperature/temperature_chart_screen.h"
#include "features/temperature/temperature_screen.h"
#include "features/temperature/temperature_widgets.h"
#include "temperature_test_helpers.h"
#include "widgets/arretrati.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace haccp;
using namespace haccp::test;
using haccp::temperatura::testoChip;

namespace {

struct Venue {
    StandInApp app;
    DailyVenue venue;

    // The default 1280×800 window is wide enough for three columns. The clock is set to 07:00 on
    // the test day before seeding, so seeded data belongs to that day.
    explicit Venue(QSize size = {1280, 800}) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(7, 0));
        venue = seedDailyVenue(app.haccp());
    }

    // Moves the clock to `at` before saving, so the reading carries that time. The clock stays
    // there afterwards, which is why tests set it again before opening the screen.
    void reading(QTime at, qint64 point, double value)
    {
        setNow(app.api, QDate(2025, 3, 5), at);
        await(app.haccp().saveTemperatureLog(point, value));
    }

    // Navigates through the router, then waits until the screen is both visible and idle, meaning
    // its loads have ended. settle() then lets layout finish before any geometry is read.
    TemperatureScreen *open()
    {
        app.router().go(QStringLiteral("/temperature"));
        TemperatureScreen *s = nullptr;
        waitFor([&] {
            s = app.visible<TemperatureScreen>(QStringLiteral("TemperatureScreen"));
            return s && s->idle();
        });
        settle();
        return s;
    }

    // The cards shown, in reading order.
    static QList<temperatura::DatiCard> cards(TemperatureScreen *s)
    {
        auto *grid = griglia(s);
        // An empty list comes back when the grid is missing or hidden, as it is behind the error
        // and empty panels.
        return grid && grid->isVisible() ? grid->cards() : QList<temperatura::DatiCard>();
    }
    static temperatura::GrigliaPunti *griglia(TemperatureScreen *s)
    {
        return s->findChild<temperatura::GrigliaPunti *>(QStringLiteral("temperatureGriglia"));
    }
};

// What a screen reader hears for a card.
QString spoken(temperatura::GrigliaPunti *grid, int index)
{
    // The accessible child at `index` stands for one card, and its Name is the sentence read
    // aloud. An empty string comes back when there is no interface or no such child.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
    QAccessibleInterface *card = iface ? iface->child(index) : nullptr;
    return card ? card->text(QAccessible::Name) : QString();
}

// Runs refresh as a spawned coroutine and flags its end, so a test can watch for completion
// without blocking on it.
QCoro::Task<> refreshInto(TemperatureScreen *s, bool *done)
{
    co_await s->refresh();
    *done = true;
}

QString text(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    // A label hidden relative to `root` reads as empty, so tests check both text and visibility
    // with one comparison.
    return l && l->isVisibleTo(root) ? l->text() : QString();
}

} // namespace

class TestTemperatureScreen : public QObject {
    Q_OBJECT

private slots:
    void cards_showLatestReadingAlarmAndAgenda_summaryCounts()
    {
        Venue v;
        // The 14:30 reading is saved first and the 08:05 one later. The card must still show
        // 14:30, because the latest is chosen by time of day, not by order of saving.
        v.reading(QTime(14, 30), v.venue.fridge, 5.0); // out of range: the stand-in opens an alarm
        v.reading(QTime(8, 5), v.venue.fridge, 3.0);
        // At 15:00 the freezer, which has no reading, shows "In ritardo".
        setNow(v.app.api, QDate(2025, 3, 5), QTime(15, 0));
        TemperatureScreen *s = v.open();
        QVERIFY(s);
        const auto cards = v.cards(s);
        QCOMPARE(cards.size(), 2);
        const auto &fridge = cards[0];
        QCOMPARE(fridge.testoValore(), QStringLiteral("5,0 °C"));
        QCOMPARE(fridge.testoAlle(), QStringLiteral("alle 14:30"));
        QVERIFY(fridge.allarme);
        QCOMPARE(testoChip(fridge.chip), QStringLiteral("Fuori limite"));
        QCOMPARE(fridge.testoLimiti(), QStringLiteral("Limiti 0° / 4°"));
        QCOMPARE(fridge.trend, (QList<double>{3.0, 5.0})); // oldest first
        const auto &freezer = cards[1];
        QCOMPARE(freezer.testoValore(), QStringLiteral("—"));
        QVERIFY(!freezer.allarme);
        QCOMPARE(testoChip(freezer.chip), QStringLiteral("In ritardo"));
        QVERIFY(freezer.trend.size() < 2); // no trend line
        auto *grid = v.griglia(s);
        // The spoken text joins the name, value with time, the open alarm, the chip and the limits
        // with commas. The freezer without a reading drops the time and alarm parts.
        QCOMPARE(spoken(grid, 0), QStringLiteral("Frigo, 5,0 °C alle 14:30, allarme aperto, Fuori limite, Limiti 0° / 4°"));
        QCOMPARE(spoken(grid, 1), QStringLiteral("Congelatore, —, In ritardo, Limiti -22° / -18°"));

        auto *sintesi = s->findChild<temperatura::SintesiTemperature *>();
        QVERIFY(sintesi->isVisible());
        QCOMPARE(text(sintesi, QStringLiteral("sintesiPrima")), QStringLiteral("1 di 2 controlli fatti oggi"));
        // One check is done out of two. The late freezer and the fridge's single alarm share the
        // second line, with the singular wording.
        QCOMPARE(text(sintesi, QStringLiteral("sintesiSeconda")), QStringLiteral("1 in ritardo • 1 allarme aperto"));
        auto *gestisci = sintesi->findChild<QPushButton *>(QStringLiteral("sintesiAllarmi"));
        QCOMPARE(gestisci->text(), QStringLiteral("Gestisci l'allarme"));
        QTest::mouseClick(gestisci, Qt::LeftButton);
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("allarmeDialog")) != nullptr; }));
        // The activity refresh counter is read before acting, so the check below proves taking
        // charge bumps it exactly once.
        const int before = v.app.scope().attivitaRefresh().value();
        // Taking it in charge closes the dialog.
        QVERIFY(clickInDialog(QStringLiteral("allarmeDialog"), QStringLiteral("allarmePrendi")));
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("POST"), QStringLiteral("/haccp/allarmi/1/prendi-in-carico")) == 1; }));
        QVERIFY(waitFor([&] { return v.app.snack() == QLatin1String("Allarme aggiornato"); }));
        QVERIFY(!shownDialog(QStringLiteral("allarmeDialog")));
        QCOMPARE(v.app.scope().attivitaRefresh().value(), before + 1);
    }

    void severalAlarms_goHome_overdueChecksInTheBox()
    {
        Venue v;
        const auto third = addPoint(v.app, QStringLiteral("Banco"), 0.0, 8.0);
        // Readings of yesterday leave nothing overdue; two alarms today.
        v.reading(QTime(8, 0), v.venue.fridge, 9.0);
        // Two out-of-range readings, 9 above the fridge's 4 and 12 above the counter's 8, open two
        // alarms.
        v.reading(QTime(8, 10), third.id, 12.0);
        // An overdue check of yesterday for the freezer.
        setNow(v.app.api, QDate(2025, 3, 6), QTime(10, 0));
        TemperatureScreen *s = v.open();
        auto *sintesi = s->findChild<temperatura::SintesiTemperature *>();
        auto *box = sintesi->findChild<RiquadroArretrati *>();
        QVERIFY(box && box->isVisibleTo(sintesi));
        QVERIFY(!box->items().isEmpty());
        auto *gestisci = sintesi->findChild<QPushButton *>(QStringLiteral("sintesiAllarmi"));
        // With more than one alarm the button uses the plural wording and leads to the home page
        // instead of the single-alarm dialog.
        QCOMPARE(gestisci->text(), QStringLiteral("Gestisci gli allarmi"));
        QTest::mouseClick(gestisci, Qt::LeftButton);
        settle();
        QCOMPARE(v.app.router().path(), QStringLiteral("/home"));
    }

    void grid_columnsFollowWidth_lastRowPadded()
    {
        Venue v;
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            addPoint(v.app, name, 0.0, 4.0);
        TemperatureScreen *s = v.open();
        QCOMPARE(s->columns(), 3);
        // 650 of width available: two columns, three rows, the last with one card.
        v.app.window.resize(650 + 32, 800);
        settle();
        QVERIFY(waitFor([&] { return s->columns() == 2; }));
        auto *grid = v.griglia(s);
        QCOMPARE(v.cards(s).size(), 5);
        // With two columns, card 4 starts a third row under card 0 and below card 2. It stays the
        // width of a full column rather than stretching across the row.
        QCOMPARE(grid->cardRect(4).x(), grid->cardRect(0).x());
        QVERIFY(grid->cardRect(4).y() > grid->cardRect(2).y());
        QCOMPARE(grid->cardRect(0).width(), grid->cardRect(1).width());
        QCOMPARE(grid->cardRect(4).width(), grid->cardRect(0).width());
        QCOMPARE(grid->cardRect(0).height(), grid->cardRect(1).height());
        // Neighbouring cards leave a gap: card 1 starts after card 0 ends.
        QVERIFY(grid->cardRect(1).left() > grid->cardRect(0).right());
        v.app.window.resize(500, 800);
        QVERIFY(waitFor([&] { return s->columns() == 1; }));
    }

    void fridgeTourButton_onlyForPointsWithoutProbe()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        auto *giro = s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"));
        QVERIFY(giro->isVisible());
        QCOMPARE(giro->toolTip(), QStringLiteral("Giro dei frigo"));
        auto &points = v.app.server().store().table(QStringLiteral("temperature_points"));
        points.update(v.venue.fridge, {{QStringLiteral("ha_sonda"), true}});
        points.update(v.venue.freezer, {{QStringLiteral("ha_sonda"), true}});
        v.app.scope().configRefresh().bump();
        // With a probe on both points, no point needs a tour, so the button hides.
        QVERIFY(waitFor([&] { return s->idle() && !giro->isVisible(); }));

        points.update(v.venue.freezer, {{QStringLiteral("ha_sonda"), false}});
        v.app.scope().configRefresh().bump();
        QVERIFY(waitFor([&] { return s->idle() && giro->isVisible(); }));
        QTest::mouseClick(giro, Qt::LeftButton);
        GiroFrigoScreen *tour = nullptr;
        QVERIFY(waitFor([&] { return (tour = v.app.visible<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen"))) != nullptr; }));
        const auto fields = tour->findChildren<QLineEdit *>(QStringLiteral("giroCampo"));
        // Only the freezer, now without a probe, gets an input field in the tour.
        QCOMPARE(fields.size(), 1);
        QVERIFY(tour->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(v.venue.freezer)));
    }

    // A change of theme leaves the floating button room for its whole label.
    void fridgeTourButton_keepsItsWidthAcrossThemes()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        auto *giro = s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"));
        QVERIFY(waitFor([&] { return giro->isVisible(); }));
        const int width = giro->width();
        // The button must be wide enough for its text plus its icon.
        QVERIFY(width >= giro->fontMetrics().horizontalAdvance(giro->text()) + giro->iconSize().width());
        await(v.app.scope().themeMode().set(ThemeMode::Dark));
        // The width is compared only after the dark context is applied and layout has settled.
        QVERIFY(waitFor([&] { return isDarkContext(giro); }));
        settle();
        QCOMPARE(giro->width(), width);
    }

    void failures_showErrorPanel_refreshRecovers_emptyVenueSaysSo()
    {
        Venue v;
        // failing(1) breaks only the next points request. The refresh below therefore succeeds and
        // the panel clears.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), failing(1, QStringLiteral("Guasto del server")));
        TemperatureScreen *s = v.open();
        auto *errore = s->findChild<QFrame *>(QStringLiteral("temperatureErrore"));
        QVERIFY(errore->isVisible());
        // The panel shows the server's own message, and the tour button hides while there are no
        // cards.
        QCOMPARE(text(errore, QStringLiteral("temperatureErroreTesto")), QStringLiteral("Guasto del server"));
        QVERIFY(v.cards(s).isEmpty());
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"))->isVisible());
        await(s->refresh());
        QVERIFY(waitFor([&] { return s->idle() && v.cards(s).size() == 2; }));
        QVERIFY(!errore->isVisible());

        // The agenda failing leaves the cards without chips and no summary.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/attivita"), failing(1));
        // Breaking the agenda reload alone keeps the cards but strips their chips and hides the
        // summary.
        s->agenda().reload();
        QVERIFY(waitFor([&] { return s->idle(); }));
        settle();
        QVERIFY(!s->findChild<temperatura::SintesiTemperature *>()->isVisible());
        QCOMPARE(v.cards(s)[0].chip, temperatura::StatoChip::Nessuno);

        // With both points deleted and the config reloaded, the empty panel replaces the grid and
        // the tour button stays hidden.
        await(v.app.haccp().deleteTemperaturePoint(v.venue.fridge));
        await(v.app.haccp().deleteTemperaturePoint(v.venue.freezer));
        v.app.scope().configRefresh().bump();
        QVERIFY(waitFor([&] { return s->idle() && s->findChild<QFrame *>(QStringLiteral("temperatureVuoto"))->isVisible(); }));
        QCOMPARE(text(s->findChild<QFrame *>(QStringLiteral("temperatureVuoto")), QStringLiteral("temperatureVuotoTesto")),
                 QStringLiteral("Nessun punto temperatura configurato. Vai in Configurazione per aggiungerne uno."));
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"))->isVisible());
    }

    // A card's tooltip shows the point's name as it was written, never as markup.
    void cardTooltip_showsTheNameAsText()
    {
        Venue v;
        // The name holds tags and an ampersand, so a tooltip that renders it as HTML would show
        // different text.
        const QString name = QStringLiteral("<b>Cella</b> & <i>pesce</i>");
        addPoint(v.app, name, 0.0, 4.0);
        TemperatureScreen *s = v.open();
        QVERIFY(s);
        auto *grid = Venue::griglia(s);
        const auto cards = v.cards(s);
        qsizetype index = -1;
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (cards[i].point.name == name)
                index = i;
        }
        QVERIFY(index >= 0);
        const QPoint at = grid->cardRect(index).center();
        // A tooltip help event at the card's centre asks the grid for its tooltip, just as
        // hovering would.
        QHelpEvent help(QEvent::ToolTip, at, grid->mapToGlobal(at));
        QApplication::sendEvent(grid, &help);
        QLabel *tip = nullptr;
        QVERIFY(waitFor([&] {
            const auto tops = QApplication::topLevelWidgets();
            for (QWidget *w : tops) {
                // Qt shows tooltips in a top-level widget of class QTipLabel, so the visible one
                // is looked up by that class name.
                if (w->inherits("QTipLabel") && w->isVisible())
                    tip = qobject_cast<QLabel *>(w);
            }
            return tip != nullptr;
        }));
        // What the label draws: its text read the way it reads it.
        QTextDocument shown;
        // The text is read back the way the label itself interprets it: as HTML when rich text
        // applies, else as plain text. An escaped name then reads back exactly, while raw markup
        // would lose its tags.
        if (tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text())))
            shown.setHtml(tip->text());
        else
            shown.setPlainText(tip->text());
        QCOMPARE(shown.toPlainText(), name);
        // The tooltip is hidden so it does not linger into later tests.
        QToolTip::hideText();
    }

    void cardTap_opensTheDayChart()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        auto *grid = v.griglia(s);
        // Cards go fridge first, then freezer, so card 1 is the freezer.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cardRect(1).center());
        TemperatureChartScreen *chart = nullptr;
        QVERIFY(waitFor([&] { return (chart = v.app.visible<TemperatureChartScreen>(QStringLiteral("TemperatureChartScreen"))) != nullptr; }));
        QCOMPARE(chart->point().id, v.venue.freezer);
        // A click in the gap between cards opens nothing.
        QCOMPARE(grid->cardAt(QPoint(grid->cardRect(0).right() + temperatura::GrigliaPunti::kSpazio / 2, 10)), -1);
    }

    void keyboard_tabWalksTheCards_enterOpens_hoverFollowsTheMouse()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        auto *grid = v.griglia(s);
        // Entering by Tab focuses the first card, and the accessible child reports it as focused.
        grid->setFocus(Qt::TabFocusReason);
        QVERIFY(waitFor([&] { return grid->hasFocus(); }));
        QCOMPARE(grid->current(), 0);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(iface->child(0)->state().focused);
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->current(), 1);
        QVERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Backtab);
        QCOMPARE(grid->current(), 0);
        // Past the last card Tab leaves the grid.
        QTest::keyClick(grid, Qt::Key_Tab);
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());

        QTest::mouseMove(grid, grid->cardRect(1).center());
        QVERIFY(waitFor([&] { return grid->hovered() == 1; }));
        QCOMPARE(grid->cursor().shape(), Qt::PointingHandCursor);

        // Entering backwards focuses the last card. Left then steps to card 0, and Return opens
        // the fridge's chart.
        grid->setFocus(Qt::BacktabFocusReason);
        QCOMPARE(grid->current(), 1);
        QTest::keyClick(grid, Qt::Key_Left);
        QTest::keyClick(grid, Qt::Key_Return);
        TemperatureChartScreen *chart = nullptr;
        QVERIFY(waitFor([&] { return (chart = v.app.visible<TemperatureChartScreen>(QStringLiteral("TemperatureChartScreen"))) != nullptr; }));
        QCOMPARE(chart->point().id, v.venue.fridge);
    }

    void refresh_waitsForBothLoads_whicheverEndsLast()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        // The points answer after today's readings: the wait must not hang on today's alone.
        devserver::DevServer::Scripted slow = failing(1);
        slow.delayMs = 400;
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), slow);
        bool done = false;
        spawn(refreshInto(s, &done));
        QVERIFY(waitFor([&] { return done; }, 10000));
        QVERIFY(!s->points().isLoading() && !s->todayLogs().isLoading());

        // A screen closed during the wait ends the wait (nothing is left waiting on it).
        auto *own = new TemperatureScreen(&v.app.window);
        own->show();
        QVERIFY(waitFor([&] { return own->idle() && !own->points().isLoading(); }));
        // This time the points reply is held rather than delayed, and is released by releaseHeld
        // at the end.
        slow.delayMs = -1;
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), slow);
        done = false;
        const qsizetype asked = v.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"));
        spawn(refreshInto(own, &done));
        // The new request is waited for, so the refresh is known to be pending before the screen
        // is deleted.
        QVERIFY(waitFor([&] { return v.app.requests(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points")) > asked; }));
        QVERIFY(!done);
        // Deleting the screen must still let the awaited refresh finish, instead of leaving it
        // waiting forever.
        delete own;
        QVERIFY(waitFor([&] { return done; }, 10000));
        v.app.server().releaseHeld();
    }

    void narrowWindow_twoColumnsShrinkToFit_noSideScroll()
    {
        // At 660 wide, the grid has room for two columns, but only if the cards shrink.
        Venue v(QSize(660, 800));
        // Two of the widest cards, one in each column: a negative reading with its time, the
        // trend, the bell, a probe, the chip and long limits.
        for (int i = 0; i < 2; ++i) {
            // Each wide card has a long name, negative limits, two readings (one above -18.25, so
            // the bell shows), a probe, and a trend.
            const auto wide = addPoint(v.app, QStringLiteral("Banco frigo del pesce con un nome davvero molto lungo"), -22.5, -18.25,
                                       QStringLiteral("freezer"));
            v.app.server().store().table(QStringLiteral("temperature_points")).update(wide.id, {{QStringLiteral("ha_sonda"), true}});
            v.reading(QTime(8, 0), wide.id, -19.5);
            v.reading(QTime(10, 45), wide.id, -17.25);
        }
        setNow(v.app.api, QDate(2025, 3, 5), QTime(15, 0));
        TemperatureScreen *s = v.open();
        QCOMPARE(s->columns(), 2);
        auto *scroll = s->findChild<QScrollArea *>(QStringLiteral("temperatureLista"));
        QVERIFY(waitFor([&] { return s->idle(); }));
        settle();
        // A zero maximum on the horizontal bar means no sideways scrolling is possible.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        const auto *content = scroll->widget();
        QVERIFY2(content->width() <= scroll->viewport()->width(), qPrintable(QString::number(content->width())));
        auto *grid = v.griglia(s);
        // Card 1's right edge, mapped into the viewport, must lie inside it.
        const QPoint right = grid->mapTo(scroll->viewport(), grid->cardRect(1).topRight());
        QVERIFY(right.x() < scroll->viewport()->width());
        // The two added points are cards 2 and 3, sharing a row at equal width.
        QCOMPARE(grid->cardRect(2).width(), grid->cardRect(3).width());
    }

    void offline_errorPanelOffersRetry_recoversWhenTheBackendIsBack()
    {
        Venue v;
        devserver::DevServer::Scripted dropped;
        // A dropped request behaves like a lost connection, so the error panel shows the
        // no-connection message.
        dropped.drop = true; // every time, until the backend is back
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), dropped);
        TemperatureScreen *s = v.open();
        auto *errore = s->findChild<QFrame *>(QStringLiteral("temperatureErrore"));
        QVERIFY(waitFor([&] { return errore->isVisible(); }));
        QCOMPARE(text(errore, QStringLiteral("temperatureErroreTesto")), QStringLiteral("Nessuna connessione a internet."));
        auto *riprova = errore->findChild<QPushButton *>(QStringLiteral("temperatureRiprova"));
        QVERIFY(riprova && riprova->isVisible());
        QCOMPARE(riprova->text(), QStringLiteral("Riprova"));
        // Clearing the scripts restores normal replies, so Riprova reloads both points.
        v.app.server().clearScripts();
        QTest::mouseClick(riprova, Qt::LeftButton);
        QVERIFY(waitFor([&] { return s->idle() && v.cards(s).size() == 2; }));
        QVERIFY(!errore->isVisible());
    }
};

// QTEST_MAIN supplies main() for this suite, and the .moc include serves its Q_OBJECT class.
QTEST_MAIN(TestTemperatureScreen)
#include "tst_temperature_screen.moc"
