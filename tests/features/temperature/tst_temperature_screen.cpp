#include "core/state/state_scope.h"
#include "features/temperature/giro_frigo_screen.h"
#include "features/temperature/temperature_chart_screen.h"
#include "features/temperature/temperature_screen.h"
#include "features/temperature/temperature_widgets.h"
#include "temperature_test_helpers.h"
#include "widgets/arretrati.h"

#include <QLineEdit>

using namespace haccp;
using namespace haccp::test;

namespace {

struct Venue {
    StandInApp app;
    DailyVenue venue;

    explicit Venue(QSize size = {1280, 800}) : app(ApiFixture::kManager, size)
    {
        setNow(app.api, QDate(2025, 3, 5), QTime(7, 0));
        venue = seedDailyVenue(app.haccp());
    }

    void reading(QTime at, qint64 point, double value)
    {
        setNow(app.api, QDate(2025, 3, 5), at);
        await(app.haccp().saveTemperatureLog(point, value));
    }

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

    QList<temperatura::CardPunto *> cards(TemperatureScreen *s) const
    {
        QList<temperatura::CardPunto *> out;
        const auto all = s->findChildren<temperatura::CardPunto *>();
        for (auto *c : all) {
            if (c->isVisible())
                out.append(c);
        }
        std::sort(out.begin(), out.end(), [](auto *a, auto *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        return out;
    }
};

QString text(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l && l->isVisibleTo(root) ? l->text() : QString();
}

} // namespace

class TestTemperatureScreen : public QObject {
    Q_OBJECT

private slots:
    void cards_showLatestReadingAlarmAndAgenda_summaryCounts()
    {
        Venue v;
        v.reading(QTime(14, 30), v.venue.fridge, 5.0); // out of range: the stand-in opens an alarm
        v.reading(QTime(8, 5), v.venue.fridge, 3.0);
        setNow(v.app.api, QDate(2025, 3, 5), QTime(15, 0));
        TemperatureScreen *s = v.open();
        QVERIFY(s);
        const auto cards = v.cards(s);
        QCOMPARE(cards.size(), 2);
        auto *fridge = cards[0];
        QCOMPARE(text(fridge, QStringLiteral("cardValore")), QStringLiteral("5,0 °C"));
        QCOMPARE(text(fridge, QStringLiteral("cardAlle")), QStringLiteral("alle 14:30"));
        QVERIFY(fridge->findChild<QLabel *>(QStringLiteral("cardAllarme"))->isVisibleTo(fridge));
        QCOMPARE(text(fridge, QStringLiteral("cardChip")), QStringLiteral("Fuori limite"));
        QCOMPARE(text(fridge, QStringLiteral("cardLimiti")), QStringLiteral("Limiti 0° / 4°"));
        QCOMPARE(fridge->dati().trend, (QList<double>{3.0, 5.0})); // oldest first
        auto *freezer = cards[1];
        QCOMPARE(text(freezer, QStringLiteral("cardValore")), QStringLiteral("—"));
        QVERIFY(!freezer->findChild<QLabel *>(QStringLiteral("cardAllarme"))->isVisibleTo(freezer));
        QCOMPARE(text(freezer, QStringLiteral("cardChip")), QStringLiteral("In ritardo"));
        QVERIFY(!freezer->findChild<QWidget *>(QStringLiteral("filoAndamento"))->isVisibleTo(freezer));

        auto *sintesi = s->findChild<temperatura::SintesiTemperature *>();
        QVERIFY(sintesi->isVisible());
        QCOMPARE(text(sintesi, QStringLiteral("sintesiPrima")), QStringLiteral("1 di 2 controlli fatti oggi"));
        QCOMPARE(text(sintesi, QStringLiteral("sintesiSeconda")), QStringLiteral("1 in ritardo • 1 allarme aperto"));
        auto *gestisci = sintesi->findChild<QPushButton *>(QStringLiteral("sintesiAllarmi"));
        QCOMPARE(gestisci->text(), QStringLiteral("Gestisci l'allarme"));
        QTest::mouseClick(gestisci, Qt::LeftButton);
        QVERIFY(waitFor([] { return shownDialog(QStringLiteral("allarmeDialog")) != nullptr; }));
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
        v.reading(QTime(8, 10), third.id, 12.0);
        // An overdue check of yesterday for the freezer.
        setNow(v.app.api, QDate(2025, 3, 6), QTime(10, 0));
        TemperatureScreen *s = v.open();
        auto *sintesi = s->findChild<temperatura::SintesiTemperature *>();
        auto *box = sintesi->findChild<RiquadroArretrati *>();
        QVERIFY(box && box->isVisibleTo(sintesi));
        QVERIFY(!box->items().isEmpty());
        auto *gestisci = sintesi->findChild<QPushButton *>(QStringLiteral("sintesiAllarmi"));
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
        const auto cards = v.cards(s);
        QCOMPARE(cards.size(), 5);
        QCOMPARE(cards[4]->x(), cards[0]->x());
        QVERIFY(cards[4]->y() > cards[2]->y());
        QCOMPARE(cards[0]->width(), cards[1]->width());
        QCOMPARE(cards[4]->width(), cards[0]->width());
        QCOMPARE(cards[0]->height(), cards[1]->height());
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
        QVERIFY(waitFor([&] { return s->idle() && !giro->isVisible(); }));

        points.update(v.venue.freezer, {{QStringLiteral("ha_sonda"), false}});
        v.app.scope().configRefresh().bump();
        QVERIFY(waitFor([&] { return s->idle() && giro->isVisible(); }));
        QTest::mouseClick(giro, Qt::LeftButton);
        GiroFrigoScreen *tour = nullptr;
        QVERIFY(waitFor([&] { return (tour = v.app.visible<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen"))) != nullptr; }));
        const auto fields = tour->findChildren<QLineEdit *>(QStringLiteral("giroCampo"));
        QCOMPARE(fields.size(), 1);
        QVERIFY(tour->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(v.venue.freezer)));
    }

    void failures_showErrorPanel_refreshRecovers_emptyVenueSaysSo()
    {
        Venue v;
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/temperature-points"), failing(1, QStringLiteral("Guasto del server")));
        TemperatureScreen *s = v.open();
        auto *errore = s->findChild<QFrame *>(QStringLiteral("temperatureErrore"));
        QVERIFY(errore->isVisible());
        QCOMPARE(text(errore, QStringLiteral("temperatureErroreTesto")), QStringLiteral("Guasto del server"));
        QVERIFY(v.cards(s).isEmpty());
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"))->isVisible());
        await(s->refresh());
        QVERIFY(waitFor([&] { return s->idle() && v.cards(s).size() == 2; }));
        QVERIFY(!errore->isVisible());

        // The agenda failing leaves the cards without chips and no summary.
        v.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/attivita"), failing(1));
        s->agenda().reload();
        QVERIFY(waitFor([&] { return s->idle(); }));
        settle();
        QVERIFY(!s->findChild<temperatura::SintesiTemperature *>()->isVisible());
        QVERIFY(text(v.cards(s)[0], QStringLiteral("cardChip")).isEmpty());

        await(v.app.haccp().deleteTemperaturePoint(v.venue.fridge));
        await(v.app.haccp().deleteTemperaturePoint(v.venue.freezer));
        v.app.scope().configRefresh().bump();
        QVERIFY(waitFor([&] { return s->idle() && s->findChild<QFrame *>(QStringLiteral("temperatureVuoto"))->isVisible(); }));
        QCOMPARE(text(s->findChild<QFrame *>(QStringLiteral("temperatureVuoto")), QStringLiteral("temperatureVuotoTesto")),
                 QStringLiteral("Nessun punto temperatura configurato. Vai in Configurazione per aggiungerne uno."));
        QVERIFY(!s->findChild<QPushButton *>(QStringLiteral("temperatureGiro"))->isVisible());
    }

    void cardTap_opensTheDayChart()
    {
        Venue v;
        TemperatureScreen *s = v.open();
        QTest::mouseClick(v.cards(s)[1], Qt::LeftButton);
        TemperatureChartScreen *chart = nullptr;
        QVERIFY(waitFor([&] { return (chart = v.app.visible<TemperatureChartScreen>(QStringLiteral("TemperatureChartScreen"))) != nullptr; }));
        QCOMPARE(chart->point().id, v.venue.freezer);
    }
};

QTEST_MAIN(TestTemperatureScreen)
#include "tst_temperature_screen.moc"
