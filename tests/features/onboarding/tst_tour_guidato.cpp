#include "core/router/app_router.h"
#include "features/onboarding/tour_guidato.h"
#include "support/standin_app.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using test::ApiFixture;
using test::settle;
using test::waitFor;

namespace {

struct Giro {
    explicit Giro(const QString &email, QSize size = {1280, 800}) : app(email, size)
    {
        app.router().go(QStringLiteral("/home"));
        settle();
    }
    [[nodiscard]] TourOverlay *overlay() const { return app.window.findChild<TourOverlay *>(QStringLiteral("tourOverlay")); }
    [[nodiscard]] QString text(const QString &name) const { return overlay()->findChild<QLabel *>(name)->text(); }
    void press(const QString &name)
    {
        auto *b = overlay()->findChild<QPushButton *>(name);
        QVERIFY2(b && b->isVisible(), qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    bool measured() { return waitFor([this] { return overlay()->isVisible() && overlay()->bersaglio().has_value(); }); }
    test::StandInApp app;
};

} // namespace

class TourTest : public QObject {
    Q_OBJECT
private slots:
    void tappe_perRuolo_data()
    {
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<QStringList>("titles");
        const QStringList comuni = {QStringLiteral("Home"), QStringLiteral("Pulizie: come si fa"),
                                    QStringLiteral("Temperature: come si registra"), QStringLiteral("Storico"),
                                    QStringLiteral("Il menu")};
        QTest::newRow("titolare") << true << (comuni + QStringList{QStringLiteral("I dipendenti"), QStringLiteral("Configurazione")});
        QTest::newRow("dipendente") << false << comuni;
    }
    void tappe_perRuolo()
    {
        QFETCH(bool, canManage);
        QFETCH(QStringList, titles);
        QStringList got;
        for (const Tappa &t : TourOverlay::tappePer(canManage))
            got.append(t.titolo);
        QCOMPARE(got, titles);
        // The menu step differs between the two.
        const Tappa menu = TourOverlay::tappePer(canManage).at(4);
        QCOMPARE(menu.testo.startsWith(QStringLiteral("Da qui si arriva")), canManage);
    }

    // Walks the whole tour: the counter, the route of each step, "Fine" on the last, the end on "/home".
    void giro_fino_allaFine_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("lastPath");
        QTest::newRow("titolare") << ApiFixture::kManager << 7 << QStringLiteral("/config");
        QTest::newRow("dipendente") << ApiFixture::kEmployee << 5 << QStringLiteral("/history");
    }
    void giro_fino_allaFine()
    {
        QFETCH(QString, email);
        QFETCH(int, steps);
        QFETCH(QString, lastPath);
        Giro giro(email);
        QVERIFY(!giro.overlay()->isVisible());
        avviaTour(giro.app.app);
        settle();
        QVERIFY(giro.overlay()->isVisible());
        QVERIFY(!giro.overlay()->findChild<QPushButton *>(QStringLiteral("tourIndietro"))->isVisible());
        giro.press(QStringLiteral("tourAvanti"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/checklist"); }));
        giro.press(QStringLiteral("tourIndietro"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/home"); }));
        for (int i = 1; i < steps; ++i)
            giro.press(QStringLiteral("tourAvanti"));
        QCOMPARE(giro.text(QStringLiteral("tourContatore")), QStringLiteral("%1 di %1").arg(steps));
        QCOMPARE(giro.overlay()->findChild<QPushButton *>(QStringLiteral("tourAvanti"))->text(), QStringLiteral("Fine"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == lastPath; }));
        giro.press(QStringLiteral("tourAvanti"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/home"); }));
        QVERIFY(!giro.overlay()->isVisible());
        QVERIFY(!TourState::of(giro.app.app)->value());
    }

    // The menu step's target and where the bubble goes, wide and narrow.
    void menu_bersaglio_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::newRow("largo") << QSize(1280, 800) << true;
        QTest::newRow("stretto") << QSize(600, 800) << false;
    }
    void menu_bersaglio()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        Giro giro(ApiFixture::kManager, size);
        TourState::of(giro.app.app)->set(4);
        QVERIFY(giro.measured());
        const QRect target = *giro.overlay()->bersaglio();
        if (wide) {
            auto *menu = giro.app.visible(QStringLiteral("railMenu"));
            QVERIFY(menu);
            QCOMPARE(target, QRect(giro.overlay()->mapFromGlobal(menu->mapToGlobal(QPoint(0, 0))), menu->size()));
            QCOMPARE(giro.overlay()->bubbleGeometry().left(), 120 + (size.width() - 120 - 16 - 440) / 2);
        } else {
            QCOMPARE(target, QRect(QPoint(4, 4), QPoint(56, 52)));
            QCOMPARE(giro.overlay()->bubbleGeometry().left(), 16 + (size.width() - 32 - 440) / 2);
        }
        // A target in the upper half: the bubble goes below it.
        QCOMPARE(giro.overlay()->bubbleGeometry().top(), target.bottom() + 1 + 16);
    }

    // A bottom-bar item on the narrow layout: the bubble stands above it.
    void ramo_inBasso_bollaSopra()
    {
        Giro giro(ApiFixture::kManager, QSize(600, 800));
        TourState::of(giro.app.app)->set(1);
        QVERIFY(giro.measured());
        const QRect target = *giro.overlay()->bersaglio();
        QVERIFY(target.center().y() > 400);
        QCOMPARE(giro.overlay()->bubbleGeometry().bottom() + 1, target.top() - 16);
    }

    // The manager's "I dipendenti" step highlights the invitation on the page it goes to.
    void dipendenti_evidenziaInvitaSullaSuaPagina()
    {
        Giro giro(ApiFixture::kManager);
        TourState::of(giro.app.app)->set(5);
        settle();
        QCOMPARE(giro.text(QStringLiteral("tourTitolo")), QStringLiteral("I dipendenti"));
        QVERIFY(giro.measured());
        QCOMPARE(giro.app.router().path(), QStringLiteral("/admin/users"));
        auto *invita = giro.app.visible(QStringLiteral("usersInvita"));
        QVERIFY(invita);
        QCOMPARE(*giro.overlay()->bersaglio(), QRect(giro.overlay()->mapFromGlobal(invita->mapToGlobal(QPoint(0, 0))), invita->size()));
    }

    // The bubble's buttons answer clicks without taking the keyboard from the page; Tab still
    // reaches them.
    void overlay_lasciaLaTastieraAllaPagina()
    {
        Giro giro(ApiFixture::kManager);
        TourState::of(giro.app.app)->set(1);
        QVERIFY(giro.measured());
        giro.press(QStringLiteral("tourAvanti"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/temperature"); }));
        // The window's focus child, whether or not the window is active.
        QWidget *focus = giro.app.window.focusWidget();
        for (QWidget *w = focus; w; w = w->parentWidget())
            QVERIFY2(w != giro.overlay(), qPrintable(focus->objectName()));
        for (const char *name : {"tourChiudi", "tourIndietro", "tourAvanti"}) {
            const Qt::FocusPolicy policy = giro.overlay()->findChild<QPushButton *>(QLatin1String(name))->focusPolicy();
            QVERIFY(policy & Qt::TabFocus);
            QVERIFY(!(policy & Qt::ClickFocus));
        }
        QCOMPARE(*TourState::of(giro.app.app)->value(), 2);
    }

    // Clicks on the dimmed area and on the highlighted control do nothing.
    void overlay_inghiotteIClic()
    {
        Giro giro(ApiFixture::kManager);
        TourState::of(giro.app.app)->set(1);
        QVERIFY(giro.measured());
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/checklist"); }));
        const QRect home = giro.app.visible(QStringLiteral("railItem0"))->geometry();
        QVERIFY(!home.isEmpty());
        // The home branch's control lies under the backdrop.
        auto *railHome = giro.app.visible(QStringLiteral("railItem0"));
        const QPoint onHome = giro.overlay()->mapFromGlobal(railHome->mapToGlobal(railHome->rect().center()));
        QCOMPARE(giro.overlay()->childAt(onHome), nullptr);
        QTest::mouseClick(giro.overlay(), Qt::LeftButton, {}, onHome);
        const QRect target = *giro.overlay()->bersaglio();
        QTest::mouseClick(giro.overlay(), Qt::LeftButton, {}, target.center());
        settle();
        QCOMPARE(giro.app.router().path(), QStringLiteral("/checklist"));
        QCOMPARE(*TourState::of(giro.app.app)->value(), 1);
        giro.press(QStringLiteral("tourChiudi"));
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/home"); }));
        QVERIFY(!giro.overlay()->isVisible());
    }
};

QTEST_MAIN(TourTest)
#include "tst_tour_guidato.moc"
