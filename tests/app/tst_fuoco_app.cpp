#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/focus.h"
#include "features/home/dashboard.h"
#include "features/olio/olio_fogli.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/temperature/giro_frigo_screen.h"
#include "support/anello.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_shell.h"
#include "widgets/bottom_sheet.h"
#include "widgets/bottone_rotella.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <functional>

using namespace haccp;
using namespace haccp::test;

namespace {

// The focused widget's name and the first named container above it, for the failure messages.
QString dove()
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("<none>");
    QString s = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            return s + QStringLiteral(" in ") + p->objectName();
    }
    return s;
}

bool dentro(const QWidget *container, const QWidget *w)
{
    return container && w && (container == w || container->isAncestorOf(w));
}

StandInApp *attiva(StandInApp &app)
{
    QApplication::setActiveWindow(&app.window);
    return QTest::qWaitForWindowActive(&app.window) ? &app : nullptr;
}

// As a window manager does when something outside the window (a drop-down's list, a dialog, another
// program) took the keyboard and gave it back: the window is made active again, and Qt hands the
// focus back to the window's focused widget, before the program gives it anywhere.
void riattiva(StandInApp &app)
{
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(&app.window);
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
}

// Whether the keyboard's ring shows on `w`: it says so, and it is drawn (the control drawn with the
// focus differs from it drawn without).
bool anelloMostrato(QWidget *w)
{
    if (!w || !mostraFuoco(w))
        return false;
    const QImage con = w->grab().toImage();
    w->clearFocus();
    const QImage senza = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    return con != senza;
}

// The page in front: one pushed over the shell, else the top of the current branch.
QWidget *paginaDavanti(StandInApp &app)
{
    if (app.router().rootNavigator()->depth() > 1)
        return app.router().rootNavigator()->top();
    return app.router().branchNavigator(app.router().currentBranch())->top();
}

// Presses a key on the focused widget, as a person does.
void premi(Qt::Key key)
{
    QWidget *w = QApplication::focusWidget();
    QVERIFY(w);
    QTest::keyClick(w, key);
}

// Opens a card or button with the keyboard: the focus comes to it by Tab, Return presses it.
void apriConIlTasto(QWidget *w)
{
    QVERIFY(w);
    w->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->hasFocus());
    QTest::keyClick(w, Qt::Key_Return);
}

// The controls the focus goes through, by Tab from `primo` round the window and back to it.
// `ognuno` sees each one as the focus reaches it.
QList<QWidget *> giroDiTab(QWidget *primo, const std::function<void(QWidget *)> &ognuno = {})
{
    primo->setFocus(Qt::TabFocusReason);
    QList<QWidget *> giro;
    if (!QTest::qWaitFor([primo] { return primo->hasFocus(); }))
        return giro;
    for (int i = 0; i < 150; ++i) {
        QWidget *w = QApplication::focusWidget();
        if (!w || (i > 0 && w == primo))
            break;
        giro << w;
        if (ognuno)
            ognuno(w);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    return giro;
}

QStringList nomi(std::initializer_list<const char *> testi)
{
    QStringList out;
    for (const char *t : testi)
        out << QString::fromLatin1(t);
    return out;
}

QString nome(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Where `w` lies out of sight in a scroll area holding it; empty when it is all in sight. A
// control taller than the area counts by its keyboard point (a long list's current row).
QString fuoriVista(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(w))
            continue;
        QRect r = w->rect();
        if (r.height() > area->viewport()->height())
            r = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect shown(w->mapTo(area->viewport(), r.topLeft()), r.size());
        if (!area->viewport()->rect().contains(shown))
            return QStringLiteral("%1 at %2..%3 of %4's %5").arg(nome(w)).arg(shown.top()).arg(shown.bottom()).arg(nome(area)).arg(area->viewport()->height());
    }
    return {};
}

void aggiungiNonConformita(StandInApp &app, const QString &title)
{
    app.server().store().table(QStringLiteral("non_conformita"))
        .insert({{QStringLiteral("environment_id"), 1},
                 {QStringLiteral("title"), title},
                 {QStringLiteral("severity"), QStringLiteral("alta")},
                 {QStringLiteral("status"), QStringLiteral("aperta")},
                 {QStringLiteral("created_at"), QStringLiteral("2025-03-04T18:00:00+01:00")}});
}

} // namespace

class FuocoAppTest : public QObject {
    Q_OBJECT
private slots:
    // A sheet or a pushed page closes after its save (or is left), and the list beneath may be
    // built again without the control that opened it. The window is made active again first, as a
    // window manager does. The focus lands on a control of that page that shows its ring, the same
    // record's card, else the one now in its place, and Tab goes on from there inside the page.
    void afterAClose_theRingIsOnAControlOfThePage_data()
    {
        QTest::addColumn<QString>("caso");
        // The focused control as dove() names it; empty: any control of the page.
        QTest::addColumn<QString>("atteso");
        QTest::newRow("non-conformity closed: the next one takes its place") << "nc" << "ncChiudi in ncScheda_1";
        QTest::newRow("last non-conformity closed") << "nc ultima" << "";
        QTest::newRow("cleaning checklist saved from its card") << "checklist" << "checklistScheda_1 in checklistContenuto";
        QTest::newRow("cleaning checklist saved from the home's task") << "checklist da home" << "rigaAttivita in daFareOggi";
        QTest::newRow("printer page left by its back button") << "stampante" << "tesseraOggi in cruscottoTessere";
    }
    void afterAClose_theRingIsOnAControlOfThePage()
    {
        QFETCH(QString, caso);
        QFETCH(QString, atteso);
        StandInApp app(caso == QLatin1String("stampante") ? ApiFixture::kEmployee : ApiFixture::kManager);
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        QWidget *page = nullptr;
        if (caso.startsWith(QLatin1String("nc"))) {
            aggiungiNonConformita(app, QStringLiteral("Pulizia non fatta"));
            if (caso == QLatin1String("nc")) {
                aggiungiNonConformita(app, QStringLiteral("Etichetta mancante"));
                aggiungiNonConformita(app, QStringLiteral("Porta del frigo aperta"));
            }
            app.router().go(QStringLiteral("/home/non-conformita"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ncScheda_1")) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("NonConformitaScreen"));
            const QString chiusa = QStringLiteral("ncScheda_%1").arg(caso == QLatin1String("nc") ? 2 : 1);
            apriConIlTasto(app.visible(chiusa)->findChild<QPushButton *>(QStringLiteral("ncChiudi")));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ncAzione")) != nullptr; }));
            settle();
            auto *azione = app.visible<QComboBox>(QStringLiteral("ncAzione"));
            azione->setFocus(Qt::TabFocusReason);
            QTest::keyClick(azione, Qt::Key_Down);
            QVERIFY(azione->currentIndex() >= 0);
            apriConIlTasto(app.visible<QPushButton>(QStringLiteral("ncChiudiConferma")));
            riattiva(app);
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("foglioChiusuraNc")); }));
            QVERIFY(waitFor([&] { return !app.visible(chiusa); }));
        } else if (caso.startsWith(QLatin1String("checklist"))) {
            const DailyVenue venue = seedDailyVenue(app.haccp());
            const bool daHome = caso == QLatin1String("checklist da home");
            if (daHome) {
                app.router().go(QStringLiteral("/home"));
                app.scope().attivitaRefresh().bump();
                QVERIFY(waitFor([&] {
                    for (QWidget *row : app.window.findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
                        if (row->isVisible() && row->property("orario").toString() == QLatin1String("23:00"))
                            return true;
                    return false;
                }));
                settle();
                page = app.visible(QStringLiteral("HomeScreen"));
                QWidget *cleaning = nullptr;
                for (QWidget *row : app.window.findChildren<QWidget *>(QStringLiteral("rigaAttivita")))
                    if (row->isVisible() && row->property("orario").toString() == QLatin1String("23:00"))
                        cleaning = row;
                apriConIlTasto(cleaning);
            } else {
                app.router().go(QStringLiteral("/checklist"));
                const QString card = QStringLiteral("checklistScheda_%1").arg(venue.cleaning);
                QVERIFY(waitFor([&] { return app.visible(card) != nullptr; }));
                settle();
                page = app.visible(QStringLiteral("ChecklistScreen"));
                apriConIlTasto(app.visible(card));
            }
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistSalva")) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(QStringLiteral("checklistSalva")));
            riattiva(app);
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("ChecklistDetailScreen")); }));
            if (daHome) {
                // The agenda read again after the save.
                QVERIFY(waitFor([&] { return app.visible<Cruscotto>(QStringLiteral("Cruscotto"))->idle(); }));
            }
        } else {
            // The branch chosen with the mouse: its page's body holds the focus, and the drawer is
            // opened from the rail's "Menu" with the mouse too.
            QTest::mouseClick(app.visible(QStringLiteral("railItem0")), Qt::LeftButton);
            app.scope().attivitaRefresh().bump();
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("tesseraOggi")) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("HomeScreen"));
            QTest::mouseClick(app.visible(QStringLiteral("railMenu")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("drawerStampante")) != nullptr; }));
            QTest::mouseClick(app.visible(QStringLiteral("drawerStampante")), Qt::LeftButton);
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ImpostazioniStampantePage")) != nullptr; }));
            settle();
            QWidget *back = app.visible(QStringLiteral("ImpostazioniStampantePage"))->findChild<QWidget *>(QStringLiteral("scaffoldLeading"));
            QVERIFY(back);
            back->setFocus(Qt::TabFocusReason);
            riattiva(app);
            premi(Qt::Key_Return);
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("ImpostazioniStampantePage")); }));
        }
        settle();
        QVERIFY(page);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(dentro(page, focus), qPrintable(dove()));
        if (!atteso.isEmpty())
            QCOMPARE(dove(), atteso);
        if (caso == QLatin1String("checklist da home"))
            QCOMPARE(focus->property("orario").toString(), QStringLiteral("23:00"));
        // A control that Tab stops on, not a box around others, and its ring is drawn.
        QVERIFY2((focus->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollArea *>(focus), qPrintable(dove()));
        QVERIFY2(anelloMostrato(focus), qPrintable(dove()));
        // Tab goes on from it: to the next stop after it, not from somewhere else.
        QWidget *dopo = focus->nextInFocusChain();
        while (dopo != focus && !fermataTab(dopo))
            dopo = dopo->nextInFocusChain();
        premi(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dopo);
        QVERIFY2(anelloMostrato(dopo), qPrintable(dove()));
    }

    // Controls that paint themselves or carry a style sheet of their own, reached by Tab, draw the
    // ring the other controls draw, in either theme, where the window shows them; none once Tab
    // moves on. A tick keeps it while Space ticks it, set off from the box ticked in its colour as
    // from the empty one.
    void ownStyledControls_byTab_drawTheRing_data()
    {
        QTest::addColumn<QString>("controllo");
        QTest::addColumn<bool>("scuro");
        for (const bool scuro : {false, true}) {
            const QString tema = scuro ? QStringLiteral(", dark") : QStringLiteral(", light");
            QTest::newRow(qPrintable(QStringLiteral("Invita") + tema)) << "usersInvita" << scuro;
            QTest::newRow(qPrintable(QStringLiteral("A mano") + tema)) << "usersAMano" << scuro;
            QTest::newRow(qPrintable(QStringLiteral("checklist tick") + tema)) << "checklistSpunta_0" << scuro;
        }
    }
    void ownStyledControls_byTab_drawTheRing()
    {
        QFETCH(QString, controllo);
        QFETCH(bool, scuro);
        StandInApp app;
        QVERIFY(attiva(app));
        await(app.scope().themeMode().set(scuro ? ThemeMode::Dark : ThemeMode::Light));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        if (controllo.startsWith(QLatin1String("users"))) {
            app.router().go(QStringLiteral("/admin/users"));
        } else {
            const DailyVenue venue = seedDailyVenue(app.haccp());
            app.router().go(QStringLiteral("/checklist"));
            const QString card = QStringLiteral("checklistScheda_%1").arg(venue.cleaning);
            QVERIFY(waitFor([&] { return app.visible(card) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(card));
        }
        QVERIFY(waitFor([&] { return app.visible(controllo) != nullptr; }));
        settle();
        QWidget *w = app.visible(controllo);
        QCOMPARE(isDarkContext(w), scuro);
        const ThemeColors &c = themeColors(scuro);
        // On the filled button the ring is in the text's colour, as on the other filled buttons.
        const QColor anello = controllo == QLatin1String("usersInvita") ? c.text : c.accent;
        QWidget *prima = w->previousInFocusChain();
        while (!fermataTab(prima))
            prima = prima->previousInFocusChain();
        prima->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(prima->hasFocus());
        premi(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w);
        int pixel = pixelDiAnelloVisto(w, anello);
        QVERIFY2(pixel > 40, qPrintable(QString::number(pixel)));
        // The gap between the ring and the box, as the window shows them.
        const auto distacco = [&](QWidget *casella) {
            QStyleOptionButton opzione;
            opzione.initFrom(casella);
            const QRect box = casella->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opzione, casella);
            QWidget *window = casella->window();
            return distaccoAnello(window->grab(QRect(casella->mapTo(window, QPoint(0, 0)), casella->size())).toImage(), box, anello);
        };
        auto *spunta = qobject_cast<QCheckBox *>(w);
        if (spunta) {
            QVERIFY(!spunta->isChecked());
            QVERIFY2(distacco(w) >= 2, qPrintable(QString::number(distacco(w))));
            premi(Qt::Key_Space);
            QTRY_VERIFY(app.visible<QCheckBox>(controllo) && app.visible<QCheckBox>(controllo)->isChecked());
            w = app.visible(controllo);
            QCOMPARE(QApplication::focusWidget(), w);
            pixel = pixelDiAnelloVisto(w, anello);
            QVERIFY2(pixel > 40, qPrintable(QString::number(pixel)));
            QVERIFY2(distacco(w) >= 2, qPrintable(QString::number(distacco(w))));
        }
        premi(Qt::Key_Tab);
        QVERIFY(!w->hasFocus());
        QCOMPARE(pixelDiAnelloVisto(w, anello), 0);
    }

    // A full page opened from the drawer takes the shell's place. Left by its back arrow with
    // Return, the shell built again gives the focus where it was when the page opened: on "Menu",
    // which opened the drawer (the rail's, or the page's own on a narrow window), or, when the
    // drawer was opened with the mouse, on the first control of the page's body. Its ring is drawn
    // and Tab goes on from it.
    void backFromAFullPage_theRingIsOnAControl_data()
    {
        QTest::addColumn<QString>("voce");
        QTest::addColumn<QString>("pagina");
        // The configuration's tab to go to first; empty: the one it opens on.
        QTest::addColumn<QString>("scheda");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<int>("larghezza");
        QTest::addColumn<QString>("atteso");
        QTest::newRow("Configurazione") << "drawerConfig" << "ConfigScreen" << "" << false << 1280 << "railMenu in desktopRail";
        QTest::newRow("Configurazione, printer tab") << "drawerConfig" << "ConfigScreen" << "Stampante" << false << 1280
                                                     << "railMenu in desktopRail";
        QTest::newRow("Gestione utenti") << "drawerGestioneUtenti" << "AdminUsersScreen" << "" << false << 1280 << "railMenu in desktopRail";
        QTest::newRow("Gestione utenti, drawer opened with the mouse")
            << "drawerGestioneUtenti" << "AdminUsersScreen" << "" << true << 1280 << "tesseraOggi in cruscottoTessere";
        QTest::newRow("Configurazione, narrow window") << "drawerConfig" << "ConfigScreen" << "" << false << 560 << "scaffoldLeading in appBar";
    }
    void backFromAFullPage_theRingIsOnAControl()
    {
        QFETCH(QString, voce);
        QFETCH(QString, pagina);
        QFETCH(QString, scheda);
        QFETCH(bool, mouse);
        QFETCH(int, larghezza);
        QFETCH(QString, atteso);
        StandInApp app(ApiFixture::kManager, QSize(larghezza, 800));
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        app.router().go(QStringLiteral("/home"));
        app.scope().attivitaRefresh().bump();
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("tesseraOggi")) != nullptr; }));
        settle();
        QWidget *menu = larghezza >= 900 ? app.visible(QStringLiteral("railMenu"))
                                         : paginaDavanti(app)->findChild<QWidget *>(QStringLiteral("scaffoldLeading"));
        QVERIFY(menu && menu->isVisible());
        if (mouse) {
            QTest::mouseClick(app.visible(QStringLiteral("railItem0")), Qt::LeftButton);
            settle();
            QTest::mouseClick(menu, Qt::LeftButton);
            QVERIFY(waitFor([&] { return app.visible(voce) != nullptr; }));
            QTest::mouseClick(app.visible(voce), Qt::LeftButton);
        } else {
            apriConIlTasto(menu);
            QVERIFY(waitFor([&] { return app.visible(voce) != nullptr; }));
            for (int i = 0; i < 30 && QApplication::focusWidget() && QApplication::focusWidget()->objectName() != voce; ++i)
                premi(Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), app.visible(voce));
            premi(Qt::Key_Return);
        }
        QVERIFY(waitFor([&] { return app.visible(pagina) != nullptr; }));
        settle();
        QWidget *page = app.visible(pagina);
        if (!scheda.isEmpty()) {
            auto *schede = page->findChild<QTabBar *>(QStringLiteral("configTabs"));
            QVERIFY(schede);
            schede->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(schede->hasFocus());
            for (int i = 0; i < schede->count() && schede->tabText(schede->currentIndex()) != scheda; ++i)
                premi(Qt::Key_Right);
            QCOMPARE(schede->tabText(schede->currentIndex()), scheda);
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("stampanteScheda")) != nullptr; }));
            settle();
            premi(Qt::Key_Tab);
            QVERIFY2(dentro(page->findChild<QWidget *>(QStringLiteral("PrinterTab")), QApplication::focusWidget()), qPrintable(dove()));
        }
        QWidget *back = page->findChild<QWidget *>(QStringLiteral("scaffoldLeading"));
        QVERIFY(back && back->isVisible());
        back->setFocus(Qt::TabFocusReason);
        riattiva(app);
        premi(Qt::Key_Return);
        QVERIFY(waitFor([&] { return !app.visible(pagina) && app.visible(QStringLiteral("HomeScreen")); }));
        // The home built again has read its summary.
        QVERIFY(waitFor([&] {
            auto *cruscotto = app.visible<Cruscotto>(QStringLiteral("Cruscotto"));
            return cruscotto && cruscotto->idle() && app.visible(QStringLiteral("tesseraOggi"));
        }));
        settle();
        QCOMPARE(dove(), atteso);
        QWidget *focus = QApplication::focusWidget();
        // On the shell shown, not on what is left of the page gone.
        QVERIFY2(focus->isVisible() && dentro(app.router().rootNavigator()->top(), focus), qPrintable(dove()));
        QVERIFY2(anelloMostrato(focus), qPrintable(dove()));
        QWidget *dopo = focus->nextInFocusChain();
        while (dopo != focus && !fermataTab(dopo))
            dopo = dopo->nextInFocusChain();
        premi(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dopo);
        QVERIFY2(anelloMostrato(dopo), qPrintable(dove()));
    }

    // Tab round a page, keyboard only: every stop inside the page is a control whose ring is
    // drawn; none is a box that shows nothing.
    void everyTabStopOfAPage_drawsItsRing_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::newRow("home") << "home";
        QTest::newRow("cleaning page after its back button") << "checklist";
        QTest::newRow("a cleaning checklist") << "scheda checklist";
        QTest::newRow("non-conformities") << "nc";
        QTest::newRow("printer page, staff") << "stampante";
        QTest::newRow("printer page, manager") << "stampante titolare";
        QTest::newRow("fridge tour") << "giro";
    }
    void everyTabStopOfAPage_drawsItsRing()
    {
        QFETCH(QString, caso);
        const bool dipendente = caso == QLatin1String("stampante");
        StandInApp app(dipendente ? ApiFixture::kEmployee : ApiFixture::kManager);
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        const DailyVenue venue = dipendente ? DailyVenue{} : seedDailyVenue(app.haccp());
        aggiungiNonConformita(app, QStringLiteral("Pulizia non fatta"));
        if (caso == QLatin1String("home")) {
            app.router().go(QStringLiteral("/home"));
            app.scope().attivitaRefresh().bump();
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("rigaAttivita")) && app.visible(QStringLiteral("problemiNonConformita")); }));
        } else if (caso == QLatin1String("checklist")) {
            app.router().go(QStringLiteral("/checklist"));
            const QString card = QStringLiteral("checklistScheda_%1").arg(venue.cleaning);
            QVERIFY(waitFor([&] { return app.visible(card) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(card));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistIndietro")) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(QStringLiteral("checklistIndietro")));
            QVERIFY(waitFor([&] { return !app.visible(QStringLiteral("ChecklistDetailScreen")); }));
        } else if (caso == QLatin1String("scheda checklist")) {
            app.router().go(QStringLiteral("/checklist"));
            const QString card = QStringLiteral("checklistScheda_%1").arg(venue.cleaning);
            QVERIFY(waitFor([&] { return app.visible(card) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(card));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("checklistSalva")) != nullptr; }));
        } else if (caso == QLatin1String("giro")) {
            app.router().go(QStringLiteral("/temperature"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("TemperatureScreen")) != nullptr; }));
            const QList<TemperaturePoint> punti = await(app.haccp().listTemperaturePoints());
            app.router().push(new GiroFrigoScreen(punti), app.visible(QStringLiteral("TemperatureScreen")));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("GiroFrigoScreen")) != nullptr; }));
        } else if (caso == QLatin1String("nc")) {
            app.router().go(QStringLiteral("/home/non-conformita"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ncScheda_1")) != nullptr; }));
        } else {
            app.router().pushRoot(new ImpostazioniStampantePage(false));
            QVERIFY(waitFor([&] {
                return app.visible(QStringLiteral("stampanteScheda")) || app.visible(QStringLiteral("NiimbotPanel"));
            }));
        }
        settle();
        QWidget *page = paginaDavanti(app);
        QVERIFY(page);
        // From the page's first stop round the window, back to it.
        QWidget *primo = nullptr;
        for (QWidget *w = app.window.nextInFocusChain(); w != &app.window && !primo; w = w->nextInFocusChain())
            if (dentro(page, w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                primo = w;
        QVERIFY(primo);
        primo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(primo->hasFocus());
        QStringList fermate;
        for (int i = 0; i < 80; ++i) {
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            if (dentro(page, w)) {
                fermate << dove();
                QVERIFY2(anelloMostrato(w), qPrintable(fermate.join(QStringLiteral(", "))));
            }
            premi(Qt::Key_Tab);
            if (QApplication::focusWidget() == primo)
                break;
        }
        QVERIFY2(QApplication::focusWidget() == primo, qPrintable(fermate.join(QStringLiteral(", "))));
        QVERIFY(fermate.size() > 2);
    }

    // Tab goes through a page in the order it is drawn and in one run: nothing of the window (the
    // rail, the bar) comes between its controls, and past the last it leaves the page. Controls
    // built after the page (the supplier's box made again, lines added, overdue checks loaded)
    // take their place.
    void tab_followsTheOrderOnTheScreen_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QStringList>("ordine");
        const QStringList riga = nomi({"rigaSpunta", "rigaProdotto", "rigaTogli", "rigaQuantita", "rigaUnita", "rigaLotto", "rigaScadenza", "rigaRendi"});
        QTest::newRow("goods receiving, two lines")
            << "ricevimento"
            << nomi({"fornitoriIndietro", "ricevimentoScegliFornitore", "ricevimentoNuovoFornitore", "ricevimentoNumero", "ricevimentoData",
                     "ricevimentoAggiungiRiga", "ricevimentoStessaScadenza"})
                   + riga + riga + nomi({"ricevimentoRegistra"});
        // The grid is one stop per card.
        QTest::newRow("temperatures, checks not done")
            << "temperature"
            << nomi({"scaffoldVoce", "scaffoldScanLotto", "arretratiGruppo", "arretratiGruppo", "temperatureGriglia", "temperatureGriglia",
                     "temperatureGiro"});
        QTest::newRow("printer tab, manager")
            << "stampante"
            << nomi({"stampanteHost", "stampantePorta", "stampanteLinguaggio", "stampanteCarta", "stampanteSalva", "stampanteAgent",
                     "stampanteLog", "niimbotAttiva", "niimbotFormato", "niimbotDensita", "niimbotTipo", "niimbotCerca", "niimbotLog"});
    }
    void tab_followsTheOrderOnTheScreen()
    {
        QFETCH(QString, caso);
        QFETCH(QStringList, ordine);
        StandInApp app;
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        seedDailyVenue(app.haccp());
        QWidget *page = nullptr;
        if (caso == QLatin1String("ricevimento")) {
            app.router().go(QStringLiteral("/merce"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("merceRicevimento")) != nullptr; }));
            settle();
            apriConIlTasto(app.visible(QStringLiteral("merceRicevimento")));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("ricevimentoAggiungiRiga")) != nullptr; }));
            settle();
            for (int i = 0; i < 2; ++i) {
                apriConIlTasto(app.visible(QStringLiteral("ricevimentoAggiungiRiga")));
                settle();
            }
            page = app.visible(QStringLiteral("RicevimentoScreen"));
        } else if (caso == QLatin1String("temperature")) {
            // Yesterday's checks not done.
            setNow(app.api, QDate(2025, 3, 6), QTime(10, 0));
            app.router().go(QStringLiteral("/temperature"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("arretratiGruppo")) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("TemperatureScreen"));
        } else {
            app.router().go(QStringLiteral("/config"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("configTabs")) != nullptr; }));
            auto *tabs = app.visible<QTabBar>(QStringLiteral("configTabs"));
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == QLatin1String("Stampante"))
                    tabs->setCurrentIndex(i);
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("stampanteScheda")) != nullptr; }));
            settle();
            page = app.visible(QStringLiteral("PrinterTab"));
        }
        QVERIFY(page);
        // From the page's first control on the screen round the window: the page's controls
        // first, in order, then only others (in brackets in the message).
        QWidget *primo = app.visible(ordine.first());
        QVERIFY(primo && dentro(page, primo));
        QStringList pagina;
        QStringList tutti;
        bool uscito = false;
        for (QWidget *w : giroDiTab(primo)) {
            const bool dellaPagina = dentro(page, w);
            uscito = uscito || !dellaPagina;
            tutti << (dellaPagina ? nome(w) : QStringLiteral("[") + nome(w) + QStringLiteral("]"));
            if (dellaPagina && !uscito)
                pagina << nome(w);
            QVERIFY2(!dellaPagina || !uscito, qPrintable(tutti.join(QStringLiteral(", "))));
        }
        QVERIFY2(uscito, qPrintable(tutti.join(QStringLiteral(", "))));
        QCOMPARE(pagina, ordine);
    }

    // Every control Tab reaches is in sight in the scroll areas holding it, also when Tab comes
    // into a page from the bar or the rail, or goes round the window back to the top.
    void tab_showsEachControlItReaches_data()
    {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("altezza");
        QTest::newRow("home, 600 px high") << "home" << 600;
        QTest::newRow("Configurazione, Stampante, 600 px high") << "stampante" << 600;
        QTest::newRow("temperatures, twenty points, 600 px high") << "temperature" << 600;
    }
    void tab_showsEachControlItReaches()
    {
        QFETCH(QString, caso);
        QFETCH(int, altezza);
        StandInApp app(ApiFixture::kManager, {1280, altezza});
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        seedDailyVenue(app.haccp());
        aggiungiNonConformita(app, QStringLiteral("Pulizia non fatta"));
        QWidget *page = nullptr;
        if (caso == QLatin1String("home")) {
            app.router().go(QStringLiteral("/home"));
            app.scope().attivitaRefresh().bump();
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("rigaAttivita")) && app.visible(QStringLiteral("problemiNonConformita")); }));
            page = app.visible(QStringLiteral("HomeScreen"));
        } else if (caso == QLatin1String("temperature")) {
            for (int i = 0; i < 18; ++i)
                await(app.haccp().saveTemperaturePoint(QStringLiteral("Frigo %1").arg(i), QStringLiteral("fridge"), 0.0, 4.0, std::nullopt,
                                                       QStringLiteral("daily")));
            // Yesterday's checks not done: stops above the grid, in the same scroll area.
            setNow(app.api, QDate(2025, 3, 6), QTime(10, 0));
            app.router().go(QStringLiteral("/temperature"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("arretratiGruppo")) != nullptr; }));
            page = app.visible(QStringLiteral("TemperatureScreen"));
        } else {
            // A label printer: the card shows the label's sizes, and the Niimbot card starts below
            // the fold.
            app.server().store().table(QStringLiteral("printer_config"))
                .insert({{QStringLiteral("environment_id"), 1},
                         {QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("printer_port"), 9100},
                         {QStringLiteral("language"), QStringLiteral("tspl")},
                         {QStringLiteral("label_width_mm"), 40},
                         {QStringLiteral("label_height_mm"), 30},
                         {QStringLiteral("label_gap_mm"), 2}});
            app.router().go(QStringLiteral("/config"));
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("configTabs")) != nullptr; }));
            auto *tabs = app.visible<QTabBar>(QStringLiteral("configTabs"));
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == QLatin1String("Stampante"))
                    tabs->setCurrentIndex(i);
            QVERIFY(waitFor([&] { return app.visible(QStringLiteral("stampanteFormato")) != nullptr; }));
            page = app.visible(QStringLiteral("PrinterTab"));
        }
        settle();
        QVERIFY(page);
        // Twice round, from the window's first control: the second round starts with the page
        // scrolled to its end.
        QWidget *primo = app.window.nextInFocusChain();
        while (primo != &app.window && !fermataTab(primo))
            primo = primo->nextInFocusChain();
        QStringList fuori;
        int nellaPagina = 0;
        for (int giro = 0; giro < 2; ++giro) {
            giroDiTab(primo, [&](QWidget *w) {
                if (!dentro(page, w))
                    return;
                ++nellaPagina;
                if (const QString dove = fuoriVista(w); !dove.isEmpty())
                    fuori << dove;
            });
        }
        QVERIFY(nellaPagina > 10);
        QVERIFY2(fuori.isEmpty(), qPrintable(fuori.join(QStringLiteral("; "))));
    }

    // The two halves of a segmented choice are each a Tab stop, chosen with Space or Return.
    void segments_chosenWithSpaceOrReturn_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("primo");
        QTest::addColumn<QString>("secondo");
        QTest::addColumn<int>("tasto");
        QTest::newRow("non-conformities, Space") << "/home/non-conformita" << "ncAperte" << "ncChiuse" << int(Qt::Key_Space);
        QTest::newRow("non-conformities, Return") << "/home/non-conformita" << "ncAperte" << "ncChiuse" << int(Qt::Key_Return);
        QTest::newRow("to-do card, Space") << "/home" << "daFareOggiSegmento" << "daFareGiorniScorsi" << int(Qt::Key_Space);
        QTest::newRow("to-do card, Return") << "/home" << "daFareOggiSegmento" << "daFareGiorniScorsi" << int(Qt::Key_Return);
    }
    void segments_chosenWithSpaceOrReturn()
    {
        QFETCH(QString, route);
        QFETCH(QString, primo);
        QFETCH(QString, secondo);
        QFETCH(int, tasto);
        StandInApp app;
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        seedDailyVenue(app.haccp());
        app.router().go(route);
        app.scope().attivitaRefresh().bump();
        QVERIFY(waitFor([&] { return app.visible(primo) && app.visible(secondo); }));
        settle();
        auto *a = app.visible<QPushButton>(primo);
        auto *b = app.visible<QPushButton>(secondo);
        QVERIFY(a->isChecked() && !b->isChecked());
        a->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(a->hasFocus());
        premi(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b));
        premi(Qt::Key(tasto));
        QTRY_VERIFY(b->isChecked() && !a->isChecked());
        premi(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a));
        premi(Qt::Key(tasto));
        QTRY_VERIFY(a->isChecked() && !b->isChecked());
    }

    // A painted list built again while a page is pushed over it: the focus goes back to the list,
    // on the row of the same record, else on the row now in its place.
    void aListBuiltAgain_getsTheFocusOnTheRecordsRow_data()
    {
        QTest::addColumn<QList<int>>("dopo");
        QTest::addColumn<int>("riga");
        QTest::newRow("record moved up") << QList<int>{10, 30, 40} << 1;
        QTest::newRow("record gone: the row in its place") << QList<int>{10, 20, 40} << 2;
        QTest::newRow("record gone, list shorter: the last row") << QList<int>{10, 20} << 1;
    }
    void aListBuiltAgain_getsTheFocusOnTheRecordsRow()
    {
        QFETCH(QList<int>, dopo);
        QFETCH(int, riga);
        StandInApp app;
        QVERIFY(attiva(app));
        app.router().go(QStringLiteral("/temperature"));
        settle();
        auto *scaffold = app.visible(QStringLiteral("TemperatureScreen"))->findChild<ContentScaffold *>();
        QStandardItemModel model;
        const auto riempi = [&model](const QList<int> &ids) {
            model.clear();
            for (int id : ids) {
                auto *item = new QStandardItem(QStringLiteral("Record %1").arg(id));
                item->setData(id, kRuoloRecord);
                model.appendRow(item);
            }
        };
        riempi({10, 20, 30});
        auto *view = new QListView(scaffold->body());
        view->setObjectName(QStringLiteral("listaProva"));
        view->setModel(&model);
        view->show();
        view->setCurrentIndex(model.index(2, 0));
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        auto *pushed = new QWidget;
        auto *inside = new QPushButton(QStringLiteral("Dentro"), pushed);
        app.router().pushRoot(pushed);
        settle();
        inside->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inside->hasFocus());
        riempi(dopo);
        app.router().pop(pushed);
        settle();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));
        QCOMPARE(view->currentIndex().row(), riga);
        delete view;
    }

    // A page pushed over the shell goes back to the control that opened it; when that control is
    // gone meanwhile, to the first field of the page beneath.
    void aPushedPage_givesTheFocusBack_data()
    {
        QTest::addColumn<bool>("openerGone");
        QTest::newRow("opener still there") << false;
        QTest::newRow("opener gone") << true;
    }
    void aPushedPage_givesTheFocusBack()
    {
        QFETCH(bool, openerGone);
        StandInApp app;
        QVERIFY(attiva(app));
        app.router().go(QStringLiteral("/temperature"));
        settle();
        QWidget *screen = app.visible(QStringLiteral("TemperatureScreen"));
        QVERIFY(screen);
        auto *scaffold = screen->findChild<ContentScaffold *>();
        // A field and a button of the page's own, the button first in the Tab order.
        auto *field = new QLineEdit(scaffold->body());
        field->setObjectName(QStringLiteral("campoProva"));
        auto *opener = new QPushButton(QStringLiteral("Apri"), scaffold->body());
        opener->setObjectName(QStringLiteral("apriProva"));
        field->show();
        opener->show();
        opener->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        auto *page = new QWidget;
        auto *inside = new QPushButton(QStringLiteral("Dentro"), page);
        app.router().pushRoot(page);
        settle();
        inside->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(inside->hasFocus());
        if (openerGone)
            delete opener;
        app.router().pop(page);
        settle();
        if (openerGone) {
            // The page's first field, wherever it stands in it.
            QVERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()) && dentro(screen, QApplication::focusWidget()),
                     qPrintable(dove()));
        } else {
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(opener));
        }
    }

    // Each branch chosen on the rail with the mouse gives the focus to its page's body: not to the
    // rail, not to the buttons of the page's bar.
    void choosingABranch_focusesItsBody()
    {
        StandInApp app;
        QVERIFY(attiva(app));
        app.router().go(QStringLiteral("/home"));
        settle();
        for (const int branch : {6, 1, 2, 7, 3, 4, 5, 0, 6}) {
            QTest::mouseClick(app.visible(QStringLiteral("railItem%1").arg(branch)), Qt::LeftButton);
            settle();
            QCOMPARE(app.router().currentBranch(), branch);
            QWidget *page = app.router().branchNavigator(branch)->top();
            auto *scaffold = page ? page->findChild<ContentScaffold *>() : nullptr;
            QVERIFY(scaffold);
            QVERIFY2(dentro(scaffold->body(), QApplication::focusWidget()),
                     qPrintable(QStringLiteral("branch %1: %2").arg(branch).arg(dove())));
        }
    }

    // Tab from an oil sheet's main button goes round the sheet's controls only: never onto the
    // sheet's own scroll area, which shows nothing.
    void oilSheet_tabNeverStopsOnTheScrollArea()
    {
        StandInApp app;
        QVERIFY(attiva(app));
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        await(app.haccp().nuovaFriggitrice(10.0, QStringLiteral("Grande"), std::nullopt, QStringLiteral("girasole"), {}));
        app.router().go(QStringLiteral("/olio"));
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("olioCambio")) != nullptr; }));
        settle();
        QTest::mouseClick(app.visible(QStringLiteral("olioCambio")), Qt::LeftButton);
        settle();
        FoglioCambio *sheet = nullptr;
        for (auto *s : app.window.findChildren<FoglioCambio *>())
            if (s->isVisible())
                sheet = s;
        QVERIFY(sheet);
        sheet->principale()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(sheet->principale()->hasFocus());
        QStringList seen;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            seen << dove();
            QVERIFY2(!qobject_cast<QScrollArea *>(w), qPrintable(seen.join(QStringLiteral(", "))));
            QVERIFY2(BottomSheet::of(w), qPrintable(seen.join(QStringLiteral(", "))));
        }
    }
};

QTEST_MAIN(FuocoAppTest)
#include "tst_fuoco_app.moc"
