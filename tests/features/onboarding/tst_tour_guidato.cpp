#include "core/router/app_router.h"
#include "features/onboarding/tour_guidato.h"
#include "support/anello.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/drawer_overlay.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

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
    [[nodiscard]] QPushButton *button(const char *name) const { return overlay()->findChild<QPushButton *>(QLatin1String(name)); }
    [[nodiscard]] bool drawerAperto() const
    {
        const auto drawers = app.window.findChildren<DrawerOverlay *>();
        return std::any_of(drawers.begin(), drawers.end(), [](const DrawerOverlay *d) { return d->isVisible(); });
    }
    // A key as the keyboard gives it to the window: through its shortcuts, to the focused control.
    void tasto(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(app.window.windowHandle(), key, modifiers);
    }
    // Shown, with the home page's summary read, the window active as under a window manager.
    bool pronta()
    {
        QApplication::setActiveWindow(&app.window);
        return QTest::qWaitForWindowActive(&app.window) && waitFor([this] { return app.visible(QStringLiteral("tesseraOggi")); });
    }
    // "Menu" (the rail's, or the page's own on a narrow window) focused, Return, arrows down to
    // "Guida rapida", Return.
    void avviaDalMenu(QWidget *menu)
    {
        QVERIFY(menu && menu->isVisible());
        menu->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(menu->hasFocus());
        tasto(Qt::Key_Return);
        QVERIFY(waitFor([this] { return app.visible(QStringLiteral("drawerGuidaRapida")) != nullptr; }));
        for (int i = 0; i < 30 && QApplication::focusWidget() != app.visible(QStringLiteral("drawerGuidaRapida")); ++i)
            tasto(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), app.visible(QStringLiteral("drawerGuidaRapida")));
        tasto(Qt::Key_Return);
        QVERIFY(waitFor([this] { return overlay()->isVisible() && !drawerAperto(); }));
    }
    [[nodiscard]] QWidget *menu()
    {
        if (app.window.width() >= 900)
            return app.visible(QStringLiteral("railMenu"));
        const Navigator *nav = app.router().branchNavigator(app.router().currentBranch());
        return nav && nav->top() ? nav->top()->findChild<QWidget *>(QStringLiteral("scaffoldLeading")) : nullptr;
    }
    test::StandInApp app;
};

QString nome(const QWidget *w)
{
    return w ? w->objectName() : QStringLiteral("<none>");
}

// The keyboard's ring as the window shows it on a button of the bubble: a filled button's in the
// window's text colour, a text button's in the accent.
bool anelloVisto(QPushButton *b)
{
    const bool filled = b->property("variant").toString() == QLatin1String("filled");
    const QColor colour = b->window()->palette().color(filled ? QPalette::WindowText : QPalette::Highlight);
    return test::pixelDiAnelloVisto(b, colour) > 0;
}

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

    // Started from the drawer by keys, the tour holds the keyboard: its "Avanti" has the focus,
    // Tab and Shift+Tab go round its own buttons with their ring, Return presses the focused one,
    // no shortcut of the page fires, a page taking the focus gives it back, and Escape closes the
    // tour (not the drawer) and gives the focus back to "Menu". The page behind takes nothing.
    void tastiera_restaNelTour_data()
    {
        QTest::addColumn<int>("larghezza");
        QTest::newRow("largo") << 1280;
        QTest::newRow("stretto") << 560;
    }
    void tastiera_restaNelTour()
    {
        QFETCH(int, larghezza);
        Giro giro(ApiFixture::kManager, QSize(larghezza, 800));
        QVERIFY(giro.pronta());
        QPointer<QWidget> menu = giro.menu();
        giro.avviaDalMenu(menu);
        QPushButton *chiudi = giro.button("tourChiudi");
        QPushButton *indietro = giro.button("tourIndietro");
        QPushButton *avanti = giro.button("tourAvanti");
        // A key, then where the focus is: empty when on `atteso` with its ring, and the drawer shut.
        const auto passo = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, QPushButton *atteso) -> QString {
            giro.tasto(key, modifiers);
            QWidget *focus = QApplication::focusWidget();
            if (focus != atteso)
                return QStringLiteral("focus on ") + nome(focus);
            if (!mostraFuoco(atteso) || !anelloVisto(atteso))
                return QStringLiteral("no ring on ") + nome(atteso);
            return giro.drawerAperto() ? QStringLiteral("drawer open") : QString();
        };
        QCOMPARE(QApplication::focusWidget(), avanti);
        QVERIFY(mostraFuoco(avanti) && anelloVisto(avanti));
        QVERIFY(!anelloVisto(chiudi));
        QCOMPARE(passo(Qt::Key_Tab, {}, chiudi), QString());
        QVERIFY(!anelloVisto(avanti));
        QCOMPARE(passo(Qt::Key_Tab, {}, avanti), QString());
        QCOMPARE(passo(Qt::Key_Tab, {}, chiudi), QString());
        QCOMPARE(passo(Qt::Key_Tab, Qt::ShiftModifier, avanti), QString());
        QCOMPARE(passo(Qt::Key_Tab, Qt::ShiftModifier, chiudi), QString());
        QCOMPARE(passo(Qt::Key_Tab, Qt::ShiftModifier, avanti), QString());
        QCOMPARE(giro.app.router().path(), QStringLiteral("/home"));
        QCOMPARE(*TourState::of(giro.app.app)->value(), 0);

        QCOMPARE(passo(Qt::Key_Return, {}, avanti), QString());
        QCOMPARE(*TourState::of(giro.app.app)->value(), 1);
        QVERIFY(waitFor([&] { return giro.app.visible(QStringLiteral("ChecklistScreen")) != nullptr; }));
        QCOMPARE(giro.app.router().path(), QStringLiteral("/checklist"));
        QCOMPARE(passo(Qt::Key_Tab, {}, chiudi), QString());
        QCOMPARE(passo(Qt::Key_Tab, {}, indietro), QString());
        QCOMPARE(passo(Qt::Key_Tab, {}, avanti), QString());
        QCOMPARE(passo(Qt::Key_Tab, Qt::ShiftModifier, indietro), QString());
        // The page's refresh key and the window's Escape stay silent.
        std::vector<std::unique_ptr<QSignalSpy>> spie;
        for (QShortcut *s : giro.app.window.findChildren<QShortcut *>())
            spie.push_back(std::make_unique<QSignalSpy>(s, &QShortcut::activated));
        QVERIFY(spie.size() >= 2);
        QCOMPARE(passo(Qt::Key_F5, {}, indietro), QString());
        for (const auto &spia : spie)
            QCOMPARE(spia->count(), 0);
        // "Indietro" pressed goes, and the focus with it to "Avanti".
        QCOMPARE(passo(Qt::Key_Return, {}, avanti), QString());
        QCOMPARE(*TourState::of(giro.app.app)->value(), 0);
        QVERIFY(waitFor([&] { return giro.app.router().path() == QStringLiteral("/home"); }));
        QVERIFY(!indietro->isVisible());

        // A control of the page taking the focus gives it back.
        QWidget *pagina = giro.app.visible(QStringLiteral("tesseraOggi"));
        QVERIFY(pagina);
        pagina->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), avanti);

        giro.tasto(Qt::Key_Escape);
        QVERIFY(!giro.overlay()->isVisible());
        QVERIFY(!TourState::of(giro.app.app)->value());
        QVERIFY(!giro.drawerAperto());
        QCOMPARE(giro.app.router().path(), QStringLiteral("/home"));
        QVERIFY(menu);
        QVERIFY2(QApplication::focusWidget() == menu, qPrintable(nome(QApplication::focusWidget())));
        QVERIFY(mostraFuoco(menu));
        for (const auto &spia : spie)
            QCOMPARE(spia->count(), 0);
    }

    // Escape on a later step closes the tour on "/home" with the focus back on "Menu", its ring
    // drawn, and Tab goes on from there: in the shell still shown, or in the one built again after
    // a full page.
    void escape_dopoAltrePagine_ridaIlFuoco_data()
    {
        QTest::addColumn<int>("tappe");
        QTest::addColumn<QString>("pagina");
        QTest::newRow("Storico") << 3 << QStringLiteral("/history");
        QTest::newRow("Configurazione") << 6 << QStringLiteral("/config");
    }
    void escape_dopoAltrePagine_ridaIlFuoco()
    {
        QFETCH(int, tappe);
        QFETCH(QString, pagina);
        Giro giro(ApiFixture::kManager);
        QVERIFY(giro.pronta());
        giro.avviaDalMenu(giro.menu());
        for (int i = 0; i < tappe; ++i)
            giro.tasto(Qt::Key_Return);
        QCOMPARE(*TourState::of(giro.app.app)->value(), tappe);
        QVERIFY(waitFor([&] { return giro.app.router().path() == pagina; }));
        settle();
        QCOMPARE(QApplication::focusWidget(), giro.button("tourAvanti"));
        giro.tasto(Qt::Key_Escape);
        QVERIFY(!giro.overlay()->isVisible());
        QVERIFY(waitFor([&] { return giro.app.visible(QStringLiteral("tesseraOggi")) != nullptr; }));
        settle();
        QCOMPARE(giro.app.router().path(), QStringLiteral("/home"));
        QVERIFY(!giro.drawerAperto());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible() && giro.app.router().rootNavigator()->top()->isAncestorOf(focus));
        QVERIFY2(focus == giro.menu(), qPrintable(nome(focus)));
        QVERIFY2(mostraFuoco(focus), qPrintable(nome(focus)));
        giro.tasto(Qt::Key_Tab);
        QWidget *dopo = QApplication::focusWidget();
        QVERIFY2(dopo && dopo != focus && dopo->isVisible() && !giro.overlay()->isAncestorOf(dopo), qPrintable(nome(dopo)));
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
