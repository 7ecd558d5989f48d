#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/constants/moduli.h"
#include "core/platform/system_scheme.h"
#include "core/state/moduli_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/expiry/lots_screen.h"
#include "features/guida/guide_video.h"
#include "features/onboarding/tour_guidato.h"
#include "support/anello.h"
#include "support/app_fixture.h"
#include "support/contrast.h"
#include "support/standin_app.h"
#include "widgets/app_drawer.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_shell.h"
#include "widgets/bottom_sheet.h"
#include "widgets/drawer_overlay.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/menu_utente.h"
#include "widgets/riga_menu.h"
#include "widgets/abitudini.h"
#include "widgets/rotella_attesa.h"

#include <QApplication>
#include <QFontInfo>
#include <QHash>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace haccp;
using test::AppFixture;
using test::makeUser;
using test::settle;

namespace {

AppShell *shellOf(AppFixture &f)
{
    // `findChild` searches every descendant and returns the first match, or null if the window
    // holds no shell.
    return f.window.findChild<AppShell *>();
}

AppDrawer *openShellDrawer(AppFixture &f)
{
    // `settle()` runs between opening and the lookup, so the search sees the drawer's content as
    // it stands once open.
    shellOf(f)->openDrawer();
    settle();
    return shellOf(f)->drawer()->findChild<AppDrawer *>();
}

QWidget *drawerChild(AppDrawer *drawer, const QString &name)
{
    // Several widgets can share an object name, so the first visible one is chosen. Returning null
    // when none is visible lets tests treat a hidden entry as absent.
    const auto found = drawer->findChildren<QWidget *>(name);
    for (QWidget *w : found) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// The tooltip shown, if any.
QLabel *suggerimentoMostrato()
{
    // Qt shows tooltips in a top-level widget of its private class `QTipLabel`, which derives from
    // QLabel. `inherits` matches it by class name, since the type cannot be named directly.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return qobject_cast<QLabel *>(w);
    }
    return nullptr;
}

// The colour most pixels of `image` have.
QColor coloreDiFondo(const QImage &image)
{
    // Counts every pixel of the image, so the cost grows with its area. Ties go to whichever
    // colour the hash visits first. An empty image leaves `fondo` at 0, which becomes transparent
    // black.
    QHash<QRgb, int> conta;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++conta[image.pixel(x, y)];
    QRgb fondo = 0;
    int piu = 0;
    for (auto it = conta.cbegin(); it != conta.cend(); ++it) {
        if (it.value() > piu) {
            piu = it.value();
            fondo = it.key();
        }
    }
    return QColor::fromRgba(fondo);
}

QString focusName()
{
    QWidget *w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("<none>");
}

// The focused control is `name`, and it shows its ring (white over the header's band).
bool fuocoMostrato(const QString &name, QString *why)
{
    QWidget *w = QApplication::focusWidget();
    // The drawer header sits on a coloured band, so its ring is white there. Every other control
    // is checked for its accent colour. With no focus widget, no pixels are counted.
    const QColor ring = name == QLatin1String("drawerHeader") ? QColor(Qt::white) : accentOf(w);
    const int pixels = w ? test::pixelDiAnello(w, ring) : 0;
    *why = QStringLiteral("%1 focused, %2 ring pixels, keyboard mark %3").arg(focusName()).arg(pixels).arg(mostraFuoco(w));
    // All three conditions must hold: the right control, its keyboard-focus mark set, and more
    // than 20 pixels of ring colour painted.
    return w && w->objectName() == name && mostraFuoco(w) && pixels > 20;
}

// The window active, "Menu" of the rail focused by Tab and pressed with Return.
bool apriDallaTastiera(AppFixture &f)
{
    // Keys only reach the focus widget of the active window. If activation does not arrive within
    // the wait's timeout, the function returns false instead of pressing keys into nothing.
    QApplication::setActiveWindow(&f.window);
    if (!QTest::qWaitForWindowActive(&f.window))
        return false;
    auto *menu = f.visible<QToolButton>(QStringLiteral("railMenu"));
    // `TabFocusReason` makes the focus count as arriving from the keyboard, the state the ring
    // checks expect.
    menu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu, Qt::Key_Return);
    settle();
    return shellOf(f)->drawer()->isOpen();
}

// Presses `key` until `name` has the focus, each stop showing its ring.
bool raggiungi(const QString &name, Qt::Key key, QString *why)
{
    // Makes at most 30 presses, so a focus chain that loops without reaching `name` ends with a
    // message. Every stop, the starting one included, must show its ring. For example, going Down
    // from drawerHome to drawerModulo_olio checks each entry in between.
    for (int i = 0; i < 30; ++i) {
        const QString stop = focusName();
        if (!fuocoMostrato(stop, why))
            return false;
        if (stop == name)
            return true;
        // The key goes to whichever control has the focus now, as a real keypress would.
        QTest::keyClick(QApplication::focusWidget(), key);
        settle();
    }
    *why = name + QStringLiteral(" never reached");
    return false;
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void railFrom900_barBelow_contentKept()
    {
        // A manager at 900 px wide sits exactly on the wide side of the layout switch. At 899 px
        // it flips to the narrow layout.
        AppFixture f(makeUser(QStringLiteral("manager")), {900, 700});
        f.router().go(QStringLiteral("/home?nc=2"));
        // The branch's top page is captured before resizing, so identity comparisons later show
        // that no page is rebuilt when the layout changes.
        QWidget *page = f.router().branchNavigator(0)->top();
        QVERIFY(f.visible(QStringLiteral("desktopRail")));
        QVERIFY(!f.visible(QStringLiteral("mobileBottomBar")));
        QVERIFY(f.visible<QLabel>(QStringLiteral("scaffoldTitle")));
        // In the wide layout the rail gives navigation, so the content scaffold has no drawer of
        // its own. In the narrow one it does.
        QVERIFY(!f.visible<ContentScaffold>(QStringLiteral("contentScaffold"))->hasDrawer());

        f.resize(899, 700);
        QVERIFY(!f.visible(QStringLiteral("desktopRail")));
        QVERIFY(f.visible(QStringLiteral("mobileBottomBar")));
        QVERIFY(!f.visible<QLabel>(QStringLiteral("scaffoldTitle")));
        QVERIFY(f.visible<ContentScaffold>(QStringLiteral("contentScaffold"))->hasDrawer());
        QCOMPARE(f.router().branchNavigator(0)->top(), page);
        // With `?nc=2` the home branch shows its non-conformity page, so the location reads the
        // nested path. Resizing keeps both the page object and that location.
        QCOMPARE(f.router().location(), QStringLiteral("/home/non-conformita?nc=2"));

        f.resize(1280, 700);
        QVERIFY(f.visible(QStringLiteral("desktopRail")));
        QCOMPARE(f.router().branchNavigator(0)->top(), page);
    }

    void pageTitle_showsOnWideWindows_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Home") << QStringLiteral("/home");
        QTest::newRow("Pulizie") << QStringLiteral("/checklist");
        QTest::newRow("Configurazione") << QStringLiteral("/config");
    }
    // The title is given the free width of the bar and shows whole.
    void pageTitle_showsOnWideWindows()
    {
        QFETCH(QString, path);
        AppFixture f(makeUser(QStringLiteral("manager")), {1600, 900});
        f.router().go(path);
        settle();
        auto *title = f.visible<EtichettaTroncata>(QStringLiteral("scaffoldTitle"));
        QVERIFY(title);
        QVERIFY(!title->fullText().isEmpty());
        // QTRY waits for the layout to give the title its final width. The label must be at least
        // as wide as its full text's advance, and its shown text must then be the full text,
        // uncut.
        QTRY_VERIFY2(title->width() >= title->fontMetrics().horizontalAdvance(title->fullText()),
                     qPrintable(QStringLiteral("%1 px for \"%2\"").arg(title->width()).arg(title->fullText())));
        QCOMPARE(title->text(), title->fullText());
    }

    // A long title is cut with an ellipsis and never widens the window.
    void longPageTitle_isCutWithoutWideningTheWindow()
    {
        // Fills a bare window through `ContentScaffold::riempi`, without the shell. A title
        // repeated eight times is far wider than 1000 px.
        QWidget window;
        window.resize(1000, 600);
        ScaffoldArgs args;
        args.title = QStringLiteral("Mozzarella di bufala campana ").repeated(8);
        args.voceEScansione = false;
        ContentScaffold::riempi(&window, new QWidget, args);
        window.show();
        settle();
        auto *title = window.findChild<EtichettaTroncata *>(QStringLiteral("scaffoldTitle"));
        QVERIFY(title->isVisible());
        // Four checks together: the window keeps its 1000 px, the title takes a large share of the
        // bar, it ends inside the window's right edge, and the shown text is elided.
        QCOMPARE(window.width(), 1000);
        QVERIFY(title->width() > 400);
        QVERIFY(title->geometry().right() < window.width());
        QVERIFY(title->text().endsWith(QStringLiteral("…")));
    }

    // The faded icon shows over an opaque body, in the bottom right corner, and clicks pass through.
    void backgroundIcon_showsAndLetsClicksThrough()
    {
        QWidget window;
        window.resize(1000, 700);
        auto *body = new QPushButton(QStringLiteral("Sotto"));
        // The body is a borderless white button that expands, so any pixel of the window that
        // differs from the body's own grab must come from the icon painted over it.
        body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        body->setStyleSheet(QStringLiteral("background: #ffffff; border: none;"));
        int clicks = 0;
        connect(body, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        ScaffoldArgs args;
        args.backgroundIcon = QStringLiteral("cleaning_services");
        args.voceEScansione = false;
        ContentScaffold::riempi(&window, body, args);
        window.show();
        settle();
        const QImage image = body->grab().toImage();
        const QPoint inBody = body->mapTo(&window, QPoint(0, 0));
        const QImage shown = window.grab().toImage();
        int tinted = 0;
        // Samples the bottom-right 200×200 square every 4 px, giving 50×50 = 2500 points. More
        // than 50 of them must differ from the bare body.
        for (int y = body->height() - 200; y < body->height(); y += 4)
            for (int x = body->width() - 200; x < body->width(); x += 4)
                tinted += shown.pixelColor(inBody + QPoint(x, y)) != image.pixelColor(x, y);
        QVERIFY2(tinted > 50, qPrintable(QString::number(tinted)));
        // The top left stays clear of it.
        QCOMPARE(shown.pixelColor(inBody + QPoint(20, 20)), image.pixelColor(20, 20));
        // The click lands 60 px inside the bottom-right corner, in the icon's area. One click
        // reaching the button shows that the icon lets mouse events through.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, inBody + QPoint(body->width() - 60, body->height() - 60));
        QCOMPARE(clicks, 1);
    }

    // At 1600 px the rail's labels show whole in the theme's font, the selected (bold) one too, and
    // its "Menu" asks for 10.5 px: what is painted spans the label's whole width, not an elided cut.
    void rail_showsItsLabelsWhole()
    {
        AppFixture f(makeUser(QStringLiteral("manager")), {1600, 900});
        settle();
        auto *menu = f.visible<QToolButton>(QStringLiteral("railMenu"));
        QVERIFY(menu);
        // Converts the point size to pixels: at 96 dpi, 7.875 pt × 96 / 72 gives 10.5 px.
        // QFontInfo reports the resolved font at 11 px.
        const double menuPx = menu->font().pointSizeF() * menu->logicalDpiY() / 72.0;
        QVERIFY2(std::abs(menuPx - 10.5) < 0.01, qPrintable(QStringLiteral("\"Menu\" at %1 px").arg(menuPx)));
        QCOMPARE(QFontInfo(menu->font()).pixelSize(), 11);
        // Collects the rail tiles by the "railItem" name prefix. The manager's rail is expected to
        // hold eight.
        const QList<NavTile *> tiles = shellOf(f)->findChildren<NavTile *>(QRegularExpression(QStringLiteral("^railItem")));
        QCOMPARE(tiles.size(), 8);
        for (NavTile *tile : tiles) {
            // Each tile is selected for the grab so it paints in bold, its widest state, and its
            // previous selection is restored afterwards.
            const bool was = tile->isSelected();
            tile->setSelected(true);
            QFont bold = tile->font();
            bold.setPixelSize(11);
            bold.setWeight(QFont::Bold);
            QCOMPARE(QFontInfo(bold).family(), QStringLiteral("Inter"));
            // `full` is the advance of the label in bold Inter at 11 px, the width the label needs
            // uncut.
            const int full = QFontMetrics(bold).horizontalAdvance(tile->text());
            const QImage image = tile->grab().toImage();
            tile->setSelected(was);
            // The background is sampled at (centre, 59), below the label rows. Any pixel in rows
            // 40–54 contrasting with it by more than 1.5 counts as painted text.
            const QColor fill = image.pixelColor(tile->width() / 2, 59);
            int from = image.width();
            int to = -1;
            for (int y = 40; y <= 54; ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (test::contrast(image.pixelColor(x, y), fill) > 1.5) {
                        from = std::min(from, x);
                        to = std::max(to, x);
                    }
            // The painted span from the leftmost to the rightmost text pixel must reach the full
            // width within 2 px. An elided label would paint a visibly shorter span.
            QVERIFY2(to - from + 1 >= full - 2,
                     qPrintable(QStringLiteral("\"%1\": %2 px painted of %3").arg(tile->text()).arg(to - from + 1).arg(full)));
        }
    }

    void navItems_switchBranch_selectedDoesNothing()
    {
        AppFixture f;
        f.router().go(QStringLiteral("/home?nc=2"));
        // railItem2 leads to `/temperature` and becomes the only selected tile.
        QTest::mouseClick(f.visible<NavTile>(QStringLiteral("railItem2")), Qt::LeftButton);
        QCOMPARE(f.router().location(), QStringLiteral("/temperature"));
        QVERIFY(f.visible<NavTile>(QStringLiteral("railItem2"))->isSelected());
        QVERIFY(!f.visible<NavTile>(QStringLiteral("railItem0"))->isSelected());
        QTest::mouseClick(f.visible<NavTile>(QStringLiteral("railItem0")), Qt::LeftButton);
        // Returning to branch 0 restores that branch exactly as it was, nested page and query
        // included. A second click on the already selected tile leaves the location unchanged.
        QCOMPARE(f.router().location(), QStringLiteral("/home/non-conformita?nc=2"));
        QTest::mouseClick(f.visible<NavTile>(QStringLiteral("railItem0")), Qt::LeftButton);
        QCOMPARE(f.router().location(), QStringLiteral("/home/non-conformita?nc=2"));
        QVERIFY(f.visible<NavTile>(QStringLiteral("railItem0"))->isSelected());
    }

    // From the keyboard: Tab reaches a destination, Enter or Space opens it.
    void navItems_keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void navItems_keyboard()
    {
        QFETCH(int, key);
        AppFixture f;
        f.router().go(QStringLiteral("/home"));
        auto *tile = f.visible<NavTile>(QStringLiteral("railItem2"));
        // The tile must accept Tab focus, or the keyboard could never reach it.
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key(key));
        QCOMPARE(f.router().location(), QStringLiteral("/temperature"));
    }

    // A branch chosen from the rail or the bar, by mouse or keyboard, answers F5 at once.
    void f5_afterChoosingABranch_reloadsTheShownScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("branch");
        QTest::addColumn<bool>("mouse");
        QTest::newRow("rail, mouse") << 1280 << "railItem6" << 6 << true;
        QTest::newRow("rail, keyboard") << 1280 << "railItem6" << 6 << false;
        QTest::newRow("bar, mouse") << 600 << "barItem5" << 5 << true;
        QTest::newRow("bar, keyboard") << 600 << "barItem5" << 5 << false;
    }
    void f5_afterChoosingABranch_reloadsTheShownScreen()
    {
        QFETCH(int, width);
        QFETCH(QString, tile);
        QFETCH(int, branch);
        QFETCH(bool, mouse);
        AppFixture f(makeUser(QStringLiteral("manager")), {width, 800});
        // QShortcut's default window context fires only in the active window, so activation is
        // awaited before anything is pressed.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.router().go(QStringLiteral("/home"));
        settle();
        auto *item = f.visible<NavTile>(tile);
        QVERIFY(item);
        if (mouse) {
            QTest::mouseClick(item, Qt::LeftButton);
        } else {
            item->setFocus(Qt::TabFocusReason);
            QTest::keyClick(item, Qt::Key_Space);
        }
        QCOMPARE(f.router().currentBranch(), branch);
        QWidget *page = f.router().branchNavigator(branch)->top();
        QVERIFY(page);
        QList<QSignalSpy *> spies;
        // Collects every shortcut on the shown page bound to the platform's Refresh sequence,
        // which the test presses as F5.
        for (QShortcut *key : page->findChildren<QShortcut *>()) {
            if (key->key() == QKeySequence(QKeySequence::Refresh))
                spies.append(new QSignalSpy(key, &QShortcut::activated));
        }
        QVERIFY(!spies.isEmpty());
        QWidget *focus = QApplication::focusWidget();
        // Choosing a branch must leave the focus on the shown page or inside it. Otherwise F5
        // would not reach that page's shortcut.
        QVERIFY(focus && (focus == page || page->isAncestorOf(focus)));
        QTest::keyClick(focus, Qt::Key_F5);
        int fired = 0;
        for (QSignalSpy *spy : std::as_const(spies))
            fired += int(spy->count());
        // The spies are deleted before the comparison, so a failure does not leak them. Exactly
        // one activation is required: two enabled shortcuts on one key would emit
        // `activatedAmbiguously` instead.
        qDeleteAll(spies);
        QCOMPARE(fired, 1);
    }

    // A screen reloading when the session ends goes with it, and so does the wait for its answers:
    // nothing of the reload stays in memory (the sanitized build checks at the program's end).
    void signingOutDuringAReload_leavesNothingBehind_data()
    {
        // `held` is the request path the reload waits on. `%1` is filled with the created item's
        // id. `dividi` decides whether the answer is scripted before the lots screen opens.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("dividi");
        QTest::newRow("Pulizie") << "/checklist" << "ChecklistScreen" << "/haccp/checklist-templates" << false;
        QTest::newRow("processes in progress") << "/expiry" << "ExpiryScreen" << "/haccp/processi/abbattimento" << false;
        QTest::newRow("Documenti") << "/documents" << "DocumentsScreen" << "/documents" << false;
        QTest::newRow("lots") << "" << "LotsScreen" << "/haccp/lots/tree/%1" << false;
        QTest::newRow("lots, split waiting for them") << "" << "LotsScreen" << "/haccp/lots/tree/%1" << true;
    }
    void signingOutDuringAReload_leavesNothingBehind()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QString, held);
        QFETCH(bool, dividi);
        test::StandInApp app;
        // The screen counts as loaded once no `RotellaAttesa` spinner in the window is visible.
        // Each poll settles events first.
        const auto loaded = [&app] {
            return test::waitFor([&app] {
                settle();
                const auto spinners = app.window.findChildren<RotellaAttesa *>();
                return std::none_of(spinners.begin(), spinners.end(), [](const RotellaAttesa *r) { return r->isVisible(); });
            });
        };
        // An empty route means the lots screen, which is reached from an expiry item, so the app
        // first goes to `/expiry`.
        app.router().go(route.isEmpty() ? QStringLiteral("/expiry") : route);
        QVERIFY(loaded());
        QPointer<QWidget> shown;
        if (route.isEmpty()) {
            HaccpApi::NewExpiryItem product;
            product.productName = QStringLiteral("Lasagne");
            // Creates a product that expires in three days, and uses its id to build the lots
            // path.
            product.expiryDate = QDate::currentDate().addDays(3);
            const ExpiryItem item = test::await(app.haccp().createExpiryItem(product));
            held = held.arg(item.id);
            if (dividi)
                app.server().script(QStringLiteral("GET"), held, test::answer(200, QJsonValue(), 0, -1));
            shown = apriLotti(app.app, item, dividi);
            QVERIFY(shown);
        } else {
            shown = app.visible(screen);
        }
        QVERIFY(shown && shown->objectName() == screen);
        if (!dividi) {
            QVERIFY(loaded());
            // Otherwise the screen loads normally first. Then the answer for `held` is scripted
            // and the received list is cleared, so only the F5 reload counts as a request.
            app.server().script(QStringLiteral("GET"), held, test::answer(200, QJsonValue(), 0, -1));
            app.server().clearReceived();
            shown->setFocus();
            QTest::keyClick(shown, Qt::Key_F5);
        }
        // The request must have reached the server before signing out, so the logout really
        // happens while the reload is still waiting.
        QVERIFY(test::waitFor([&] { return app.requests(QStringLiteral("GET"), held) > 0; }));
        settle();

        test::await(app.scope().authController().logout());
        QVERIFY(test::waitFor([&] { return app.visible(QStringLiteral("loginEmail")) != nullptr; }));
        // QPointer becomes null when its widget is deleted, so this proves the reloading screen
        // was destroyed with the session.
        QTRY_VERIFY(shown.isNull());
    }

    void hiddenEntries_leaveRailAndBar()
    {
        // The hidden list removes branch 4 from both the rail and the bar. The entry "5" removes
        // nothing, since branch 5 is still checked as present.
        AppFixture f(makeUser(QStringLiteral("manager")), {1280, 720},
                     {QStringLiteral("storico"), QStringLiteral("olio"), QStringLiteral("5")});
        QVERIFY(!f.window.findChild<NavTile *>(QStringLiteral("railItem4")));
        QVERIFY(!f.window.findChild<NavTile *>(QStringLiteral("barItem4")));
        for (int branch : {0, 1, 2, 3, 5, 6, 7})
            QVERIFY2(f.window.findChild<NavTile *>(QStringLiteral("railItem%1").arg(branch)), qPrintable(QString::number(branch)));
        // The drawer keeps listing hidden areas, with the crossed-out eye.
        AppDrawer *drawer = openShellDrawer(f);
        QVERIFY(drawerChild(drawer, QStringLiteral("drawerModulo_storico")));
        auto *eye = static_cast<QToolButton *>(drawerChild(drawer, QStringLiteral("drawerEye_storico")));
        // A hidden module's eye carries the `nascosto` property, and its tooltip offers to put the
        // module back. A shown module's eye offers to take it away.
        QVERIFY(eye->property("nascosto").toBool());
        QCOMPARE(eye->toolTip(), QStringLiteral("Rimetti Registri e storico nella barra"));
        QCOMPARE(static_cast<QToolButton *>(drawerChild(drawer, QStringLiteral("drawerEye_merce")))->toolTip(),
                 QStringLiteral("Togli Merce dalla barra"));
    }

    void eyeButtons_waitForTheSaveInProgress()
    {
        AppFixture f;
        // `holdSaves` keeps the first save pending, so the drawer can be checked mid-save.
        f.services->holdSaves = true;
        AppDrawer *drawer = openShellDrawer(f);
        QTest::mouseClick(drawerChild(drawer, QStringLiteral("drawerEye_storico")), Qt::LeftButton);
        settle();
        QCOMPARE(f.services->saved.size(), 1);
        QVERIFY(drawer->salvataggioInCorso());
        auto *olio = static_cast<QToolButton *>(drawerChild(drawer, QStringLiteral("drawerEye_olio")));
        // While a save runs, the other eyes are disabled, and a click on one records no second
        // save.
        QVERIFY(!olio->isEnabled());
        QTest::mouseClick(olio, Qt::LeftButton);
        settle();
        QCOMPARE(f.services->saved.size(), 1);

        f.services->releaseSaves();
        settle();
        QVERIFY(!drawer->salvataggioInCorso());
        // Releasing the save keeps the drawer open and applies the hidden list, which removes
        // branch 4.
        QVERIFY(shellOf(f)->drawer()->isOpen());
        QVERIFY(!f.window.findChild<NavTile *>(QStringLiteral("railItem4")));
        // Looked up again, because the drawer's rows may have been built anew after the save.
        olio = static_cast<QToolButton *>(drawerChild(drawer, QStringLiteral("drawerEye_olio")));
        QVERIFY(olio->isEnabled());
        f.services->holdSaves = false;
        QTest::mouseClick(olio, Qt::LeftButton);
        settle();
        // The second change is computed from the list the first save left.
        QCOMPARE(f.services->saved.last(), (QStringList{QStringLiteral("storico"), QStringLiteral("olio")}));
    }

    void eyeSaveFails_closesDrawerWithError()
    {
        AppFixture f;
        // Every save fails with this message.
        f.services->saveError = QStringLiteral("Server non raggiungibile");
        AppDrawer *drawer = openShellDrawer(f);
        QTest::mouseClick(drawerChild(drawer, QStringLiteral("drawerEye_storico")), Qt::LeftButton);
        settle();
        // On failure the drawer closes and an error snack shows the message prefixed with "Non
        // salvato: ". Branch 4 stays, since nothing was saved.
        QVERIFY(!shellOf(f)->drawer()->isOpen());
        auto *snack = f.window.findChild<QFrame *>(QStringLiteral("appSnack"));
        QVERIFY(snack && snack->property("error").toBool());
        QCOMPARE(snack->findChild<QLabel *>(QStringLiteral("appSnackText"))->text(),
                 QStringLiteral("Non salvato: Server non raggiungibile"));
        QVERIFY(f.window.findChild<NavTile *>(QStringLiteral("railItem4")));
    }

    void drawerAndMenuEntries_byRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("drawerHas");
        QTest::addColumn<QStringList>("drawerLacks");
        QTest::addColumn<QStringList>("menuHas");
        QTest::addColumn<QStringList>("menuLacks");
        // Each row gives the entries that must and must not appear in the drawer and in the user
        // menu for that role.
        QTest::newRow("dipendente") << "dipendente" << QStringList{"drawerStampante"}
                                    << QStringList{"drawerConfig", "drawerAdmin", "drawerGestioneUtenti"}
                                    << QStringList{"menuEsci", "menuEliminaAccount"}
                                    << QStringList{"menuCambiaAmbiente", "menuAdmin", "menuGestioneUtenti"};
        QTest::newRow("manager") << "manager" << QStringList{"drawerGestioneUtenti", "drawerConfig"}
                                 << QStringList{"drawerStampante", "drawerAdmin"} << QStringList{"menuGestioneUtenti"}
                                 << QStringList{"menuCambiaAmbiente", "menuAdmin"};
        QTest::newRow("super_admin") << "super_admin" << QStringList{"drawerAdmin", "drawerConfig"}
                                     << QStringList{"drawerStampante", "drawerGestioneUtenti"}
                                     << QStringList{"menuCambiaAmbiente", "menuAdmin"} << QStringList{"menuGestioneUtenti"};
    }
    void drawerAndMenuEntries_byRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, drawerHas);
        QFETCH(QStringList, drawerLacks);
        QFETCH(QStringList, menuHas);
        QFETCH(QStringList, menuLacks);
        AppFixture f(makeUser(role));
        AppDrawer *drawer = openShellDrawer(f);
        for (const auto &name : drawerHas)
            QVERIFY2(drawerChild(drawer, name), qPrintable(name));
        for (const auto &name : drawerLacks)
            QVERIFY2(!drawerChild(drawer, name), qPrintable(name));
        // Without published guides, the guide-video entry is never listed.
        QVERIFY(!drawerChild(drawer, QStringLiteral("drawerGuideVideo")));

        // The header closes the drawer and opens the user menu.
        QTest::mouseClick(drawerChild(drawer, QStringLiteral("drawerHeader")), Qt::LeftButton);
        settle();
        QVERIFY(!shellOf(f)->drawer()->isOpen());
        auto *menu = f.visible(QStringLiteral("menuUtente"));
        QVERIFY(menu);
        for (const auto &name : menuHas)
            QVERIFY2(menu->findChild<QWidget *>(name), qPrintable(name));
        for (const auto &name : menuLacks)
            QVERIFY2(!menu->findChild<QWidget *>(name), qPrintable(name));
        QCOMPARE(menu->findChild<QLabel *>(QStringLiteral("menuUtenteIdentitaSottotitolo"))->text(),
                 QStringLiteral("giulia@esempio.it  •  ") + etichettaRuolo(role));
        // Each row as high as the others, with a subtitle, with the theme's selector or a title alone.
        int righe = 0;
        // Only direct children that are `RigaMenu` rows count. Every row must be 52 px high,
        // whatever its content.
        for (QWidget *w : menu->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!dynamic_cast<RigaMenu *>(w))
                continue;
            ++righe;
            QVERIFY2(w->height() == 52, qPrintable(w->objectName() + QStringLiteral(": ") + QString::number(w->height())));
        }
        // Identity, venue, theme, account deletion and sign-out at least.
        QVERIFY2(righe >= 5, qPrintable(QString::number(righe)));
    }

    // Keyboard only: "Menu" opens the drawer on its first entry, the arrows go from entry to entry
    // (the ring on each), and Return or Space opens the one reached.
    void drawerEntries_byKeyboard_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // `expected` is a path, or a marker: "stampante" for the printer page, "esci" for a logout
        // call.
        QTest::newRow("Home, Return") << "manager" << "drawerHome" << int(Qt::Key_Return) << "/home";
        QTest::newRow("Olio di frittura, Space") << "manager" << "drawerModulo_olio" << int(Qt::Key_Space) << "/olio";
        QTest::newRow("Gestione utenti, Return") << "manager" << "drawerGestioneUtenti" << int(Qt::Key_Return) << "/admin/users";
        QTest::newRow("Configurazione, Space") << "manager" << "drawerConfig" << int(Qt::Key_Space) << "/config";
        QTest::newRow("Ambienti & Utenti, Enter") << "super_admin" << "drawerAdmin" << int(Qt::Key_Enter) << "/admin";
        QTest::newRow("Stampante Bluetooth, Return") << "dipendente" << "drawerStampante" << int(Qt::Key_Return) << "stampante";
        QTest::newRow("Esci, Space") << "dipendente" << "drawerEsci" << int(Qt::Key_Space) << "esci";
    }
    void drawerEntries_byKeyboard()
    {
        QFETCH(QString, role);
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(QString, expected);
        AppFixture f(makeUser(role));
        // Starts away from Home, so opening drawerHome really navigates.
        f.router().go(QStringLiteral("/temperature"));
        settle();
        QVERIFY(apriDallaTastiera(f));
        // Opening by keyboard must put the focus on the drawer's first entry.
        QCOMPARE(focusName(), QStringLiteral("drawerHome"));
        QString why;
        QVERIFY2(raggiungi(entry, Qt::Key_Down, &why), qPrintable(why));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        settle();
        // Activating any entry closes the drawer.
        QVERIFY(!shellOf(f)->drawer()->isOpen());
        if (expected == QLatin1String("stampante"))
            QVERIFY(f.visible(QStringLiteral("ImpostazioniStampantePage")));
        else if (expected == QLatin1String("esci"))
            QTRY_COMPARE(f.services->logoutCalls, 1);
        else
            QCOMPARE(f.router().path(), expected);
    }

    // Tab goes from an entry to its eye, Space hides the area, and the focus stays on the eye
    // while the drawer's rows are built again.
    void drawerEye_byKeyboard_keepsTheFocus()
    {
        AppFixture f;
        QVERIFY(apriDallaTastiera(f));
        QString why;
        // Walks down to the oil entry with a ring at each stop. Tab then moves from the entry to
        // its eye.
        QVERIFY2(raggiungi(QStringLiteral("drawerModulo_olio"), Qt::Key_Down, &why), qPrintable(why));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(fuocoMostrato(QStringLiteral("drawerEye_olio"), &why), qPrintable(why));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // Space on the eye saves a hidden list holding only "olio".
        QTRY_COMPARE(f.services->saved, QList<QStringList>{QStringList{QStringLiteral("olio")}});
        // The focused widget must end up as a hidden eye, the eye shown after the rows are
        // rebuilt, and still show its ring.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->property("nascosto").toBool());
        QVERIFY2(fuocoMostrato(QStringLiteral("drawerEye_olio"), &why), qPrintable(why));
    }

    // Up from the first entry reaches the header, which opens the user menu on its first control;
    // Tab goes through the menu's controls, the ring on each, and Return or Space acts.
    void userMenu_byKeyboard_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // Markers: "scuro" for the theme change, "ambiente" for the venue choice, "pagina" for the
        // browser opening. Any other value is a path.
        QTest::newRow("dark theme, Space") << "manager" << "menuTemaScuro" << int(Qt::Key_Space) << "scuro";
        QTest::newRow("Gestione utenti, Return") << "manager" << "menuGestioneUtenti" << int(Qt::Key_Return) << "/admin/users";
        QTest::newRow("Ambienti & Utenti, Space") << "super_admin" << "menuAdmin" << int(Qt::Key_Space) << "/admin";
        QTest::newRow("Cambia ambiente, Return") << "super_admin" << "menuCambiaAmbiente" << int(Qt::Key_Return) << "ambiente";
        QTest::newRow("Cancella il mio account, Space") << "dipendente" << "menuEliminaAccount" << int(Qt::Key_Space) << "pagina";
        QTest::newRow("Esci, Return") << "dipendente" << "menuEsci" << int(Qt::Key_Return) << "esci";
    }
    void userMenu_byKeyboard()
    {
        QFETCH(QString, role);
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(QString, expected);
        AppFixture f(makeUser(role));
        // An https base gives the account-deletion entry an address to open. The deletion-page
        // test shows how non-https bases are handled.
        test::await(f.scope->authStorage().setServerBase(QStringLiteral("https://app.esempio.it")));
        QVERIFY(apriDallaTastiera(f));
        // Up from drawerHome reaches the header, where the ring is white on the band.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QString why;
        QVERIFY2(fuocoMostrato(QStringLiteral("drawerHeader"), &why), qPrintable(why));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        QVERIFY(!shellOf(f)->drawer()->isOpen());
        QWidget *menu = f.visible(QStringLiteral("menuUtente"));
        QVERIFY(menu);
        // The menu opens with the focus on its first control, the automatic theme segment.
        QCOMPARE(focusName(), QStringLiteral("menuTemaAuto"));
        QVERIFY2(raggiungi(entry, Qt::Key_Tab, &why), qPrintable(why));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        settle();
        if (expected == QLatin1String("scuro")) {
            // Changing the theme keeps the menu open. Every other entry closes it.
            QCOMPARE(f.scope->themeMode().mode(), ThemeMode::Dark);
            QVERIFY(f.visible(QStringLiteral("menuUtente")));
            return;
        }
        QVERIFY(!f.visible(QStringLiteral("menuUtente")));
        if (expected == QLatin1String("esci"))
            QTRY_COMPARE(f.services->logoutCalls, 1);
        else if (expected == QLatin1String("ambiente"))
            QVERIFY(!f.services->scelto);
        else if (expected == QLatin1String("pagina"))
            QCOMPARE(f.platform.urlOpener().opened.size(), 1);
        else
            QCOMPARE(f.router().path(), expected);
    }

    // Escape closes the drawer or the user menu, opened by key or by click, and the focus is back on
    // "Menu" of the rail, with its ring: Escape is a key.
    void escape_givesTheFocusBackToTheOpener_data()
    {
        QTest::addColumn<bool>("userMenu");
        QTest::addColumn<bool>("mouse");
        QTest::newRow("drawer, opened by key") << false << false;
        QTest::newRow("drawer, opened by click") << false << true;
        QTest::newRow("user menu, opened by key") << true << false;
        QTest::newRow("user menu, opened by click") << true << true;
    }
    void escape_givesTheFocusBackToTheOpener()
    {
        QFETCH(bool, userMenu);
        QFETCH(bool, mouse);
        AppFixture f;
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        auto *opener = f.visible<QToolButton>(QStringLiteral("railMenu"));
        // The opener is focused as if by Tab in both cases, so it is the control the focus should
        // return to.
        opener->setFocus(Qt::TabFocusReason);
        if (mouse)
            QTest::mouseClick(opener, Qt::LeftButton);
        else
            QTest::keyClick(opener, Qt::Key_Return);
        settle();
        QVERIFY(shellOf(f)->drawer()->isOpen());
        // Once open, the drawer must hold the focus, whichever way it was opened.
        QVERIFY(shellOf(f)->drawer()->isAncestorOf(QApplication::focusWidget()));
        if (userMenu) {
            auto *header = drawerChild(shellOf(f)->drawer()->findChild<AppDrawer *>(), QStringLiteral("drawerHeader"));
            // The header is clicked or pressed with Space, and the user menu must then hold the
            // focus.
            if (mouse)
                QTest::mouseClick(header, Qt::LeftButton);
            else
                QTest::keyClick(header, Qt::Key_Space);
            settle();
            QWidget *menu = f.visible(QStringLiteral("menuUtente"));
            QVERIFY(menu && menu->isAncestorOf(QApplication::focusWidget()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        QVERIFY(!shellOf(f)->drawer()->isOpen());
        QVERIFY(!f.visible(QStringLiteral("menuUtente")));
        QString why;
        // Escape is a key, so the returned focus shows its ring even when the drawer was opened
        // with the mouse.
        QVERIFY2(fuocoMostrato(QStringLiteral("railMenu"), &why), qPrintable(why));
    }

    // After the keyboard, a click on the rail, the drawer or the user menu takes the ring away:
    // from the control that keeps the focus, or with the focus.
    void aClickOnTheRailDrawerOrMenu_hidesTheRing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("the selected rail item") << "rail";
        QTest::newRow("an eye of the drawer") << "drawer";
        QTest::newRow("a theme segment of the user menu") << "menu";
    }
    void aClickOnTheRailDrawerOrMenu_hidesTheRing()
    {
        QFETCH(QString, where);
        AppFixture f;
        QVERIFY(apriDallaTastiera(f));
        QWidget *target = nullptr;
        if (where == QLatin1String("rail")) {
            // Escape closes the drawer and returns the focus to railMenu. The target is then the
            // selected rail tile.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            settle();
            target = f.visible<NavTile>(QStringLiteral("railItem0"));
        } else if (where == QLatin1String("drawer")) {
            // The drawer stays as it is while the save runs.
            f.services->holdSaves = true;
            target = f.visible(QStringLiteral("drawerEye_olio"));
        } else {
            // Up to the header, then Return, opens the user menu with the focus on its first
            // control.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            settle();
            target = f.visible(QStringLiteral("menuTemaScuro"));
        }
        QVERIFY(target);
        QWidget *focus = QApplication::focusWidget();
        QString why;
        // Before the click, the focused control shows its ring, proving the keyboard state is set.
        QVERIFY2(fuocoMostrato(focus->objectName(), &why), qPrintable(why));
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
        QVERIFY(QApplication::focusWidget());
        QVERIFY(!mostraFuoco(QApplication::focusWidget()));
        // After the click, no control carries the keyboard mark, and the control focused before
        // the click paints no ring pixels.
        QCOMPARE(test::pixelDiAnello(focus, accentOf(focus)), 0);
        if (where == QLatin1String("rail"))
            QCOMPARE(QApplication::focusWidget(), focus);
        // Releases the save held in the drawer case, so it does not stay pending.
        f.services->releaseSaves();
        settle();
    }

    // A name longer than the header's line is cut with an ellipsis, whole in the tooltip.
    void longName_isCutWithAnEllipsis()
    {
        User user = makeUser(QStringLiteral("super_admin"));
        user.name = QStringLiteral("Amministratore Piattaforma");
        AppFixture f(user);
        AppDrawer *drawer = openShellDrawer(f);
        auto *name = qobject_cast<QLabel *>(drawerChild(drawer, QStringLiteral("drawerNome")));
        QVERIFY(name);
        // First checks that the full name really overflows the line, or the ellipsis check would
        // prove nothing.
        QVERIFY2(name->fontMetrics().horizontalAdvance(user.name) > name->contentsRect().width(), "the name fits: no cut to see");
        QVERIFY2(name->text().endsWith(QStringLiteral("…")), qPrintable(name->text()));
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->contentsRect().width());
        QCOMPARE(name->toolTip(), user.name);
    }

    // A line of the header cut for its length shows whole in a tooltip that reads in either
    // theme, whatever colour the line has on the band.
    void headerTooltip_readsInBothThemes_data()
    {
        QTest::addColumn<QString>("riga");
        QTest::addColumn<bool>("scuro");
        // An empty `prima` means no tooltip is shown beforehand.
        QTest::addColumn<QString>("prima"); // the line whose tooltip shows before, if any
        for (const bool scuro : {false, true}) {
            const QString tema = scuro ? QStringLiteral(", dark") : QStringLiteral(", light");
            QTest::newRow(qPrintable(QStringLiteral("user's name") + tema)) << "drawerNome" << scuro << "";
            QTest::newRow(qPrintable(QStringLiteral("e-mail") + tema)) << "drawerEmail" << scuro << "";
            QTest::newRow(qPrintable(QStringLiteral("venue") + tema)) << "drawerAmbiente" << scuro << "";
        }
        // The tooltip still shown moves to the next line, as the mouse goes down the header.
        QTest::newRow("venue after the name's, light") << "drawerAmbiente" << false << "drawerNome";
    }
    void headerTooltip_readsInBothThemes()
    {
        QFETCH(QString, riga);
        QFETCH(bool, scuro);
        QFETCH(QString, prima);
        User user = makeUser(QStringLiteral("manager"));
        user.name = QStringLiteral("Giulia Maria Conti Bellavista di Montecatini");
        user.email = QStringLiteral("giulia.maria.conti.bellavista@ristorazione-esempio.it");
        user.environmentName = QStringLiteral("Trattoria e Pizzeria da Mario al Porto Vecchio di Livorno");
        AppFixture f(user);
        // The theme is set before the drawer opens. The drawer's dark context must then match the
        // chosen theme.
        test::await(f.scope->themeMode().set(scuro ? ThemeMode::Dark : ThemeMode::Light));
        AppDrawer *drawer = openShellDrawer(f);
        QCOMPARE(isDarkContext(drawer), scuro);
        // A `ToolTip` help event at the line's centre is how Qt asks a widget to show its tooltip.
        const auto mostra = [&](const QString &name) {
            QWidget *line = drawerChild(drawer, name);
            const QPoint at = line->rect().center();
            QHelpEvent help(QEvent::ToolTip, at, line->mapToGlobal(at));
            QApplication::sendEvent(line, &help);
        };
        QLabel *tip = nullptr;
        if (!prima.isEmpty()) {
            mostra(prima);
            // With `prima`, another line's tooltip is shown first. The target's tooltip must then
            // replace it, as happens when the mouse moves down the header.
            QTRY_VERIFY((tip = suggerimentoMostrato()) != nullptr);
        }
        auto *line = qobject_cast<QLabel *>(drawerChild(drawer, riga));
        QVERIFY(line);
        QVERIFY(!line->toolTip().isEmpty());
        mostra(riga);
        QTRY_VERIFY((tip = suggerimentoMostrato()) != nullptr && tip->text() == line->toolTip());
        const QImage image = tip->grab().toImage();
        // The most frequent colour of the tooltip's grab is taken as its background.
        const QColor fondo = coloreDiFondo(image);
        // The strongest contrast inside the grab, 2 px in from its edge, must reach 4.5, the WCAG
        // AA threshold for normal text. The tooltip is hidden before the checks, so a failing row
        // leaves none shown for the next.
        const double leggibile = test::strongest(image, image.rect().adjusted(2, 2, -2, -2), fondo);
        QToolTip::hideText();
        QVERIFY2(leggibile >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(tip->palette().color(QPalette::WindowText).name(), fondo.name()).arg(leggibile)));
        // In both themes, the tooltip's background must be the theme's surface colour.
        QCOMPARE(fondo, themeColors(scuro).surface);
    }

    void avatarLetter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("name") << "giulia" << "G";
        QTest::newRow("leading blanks") << "   anna" << "A";
        // Leading blanks are skipped, and an empty name gives "U".
        QTest::newRow("empty") << "" << "U";
    }
    void avatarLetter()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        User user = makeUser(QStringLiteral("dipendente"));
        user.name = name;
        AppFixture f(user);
        AppDrawer *drawer = openShellDrawer(f);
        QCOMPARE(drawerChild(drawer, QStringLiteral("drawerAvatar"))->accessibleName(), letter);
    }

    void guideVideo_onlyWithPublishedGuides()
    {
        AppFixture f;
        f.services->guide = {QStringLiteral("temperature")};
        // The guide list is reloaded after the service's guides change. Only then does the drawer
        // list the video entry.
        f.window.findChild<GuidePubblicate *>()->reload();
        settle();
        AppDrawer *drawer = openShellDrawer(f);
        QVERIFY(drawerChild(drawer, QStringLiteral("drawerGuideVideo")));
    }

    void cambiaAmbiente_leadsAdministratorToChoice()
    {
        AppFixture f(makeUser(QStringLiteral("super_admin")));
        // A super_admin starts on `/home`. "Cambia ambiente" sends them to the venue choice at
        // `/ambiente`.
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        mostraMenuUtente(&f.window);
        settle();
        QTest::mouseClick(f.visible(QStringLiteral("menuCambiaAmbiente")), Qt::LeftButton);
        settle();
        QCOMPARE(f.router().location(), QStringLiteral("/ambiente"));
    }

    void deletionPage_withoutDoubledSlash_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("opened");
        // The page is joined to the base with a single slash, whether or not the base ends in one.
        // Unusable bases open nothing.
        QTest::newRow("trailing slash") << "https://haccp.test/" << "https://haccp.test/elimina-dati";
        QTest::newRow("no trailing slash") << "https://haccp.test:8443" << "https://haccp.test:8443/elimina-dati";
        QTest::newRow("not an address") << "non è un indirizzo" << "";
        // Only https leaves for the browser; plain http only to a stand-in on this machine.
        QTest::newRow("loopback stand-in") << "http://127.0.0.1:8787" << "http://127.0.0.1:8787/elimina-dati";
        QTest::newRow("localhost stand-in") << "http://localhost:8787/" << "http://localhost:8787/elimina-dati";
        QTest::newRow("http elsewhere") << "http://haccp.test/" << "";
        QTest::newRow("other scheme") << "ftp://haccp.test" << "";
        QTest::newRow("file") << "file://server/share" << "";
    }
    void deletionPage_withoutDoubledSlash()
    {
        QFETCH(QString, base);
        QFETCH(QString, opened);
        AppFixture f;
        test::await(f.scope->authStorage().setServerBase(base));
        mostraMenuUtente(&f.window);
        settle();
        QTest::mouseClick(f.visible(QStringLiteral("menuEliminaAccount")), Qt::LeftButton);
        settle();
        const auto &sink = f.platform.urlOpener();
        QCOMPARE(sink.opened.isEmpty() ? QString() : sink.opened.first().toString(), opened);
        // Afterwards no bottom sheet may be left visible.
        QVERIFY(!f.window.findChild<BottomSheet *>() || !f.window.findChild<BottomSheet *>()->isVisible());
    }

    void themeSegment_switchesAtOnce()
    {
        AppFixture f;
        mostraMenuUtente(&f.window);
        settle();
        QTest::mouseClick(f.visible(QStringLiteral("menuTemaScuro")), Qt::LeftButton);
        settle();
        // One click stores "dark", turns the application dark and restyles the shell at once,
        // while the menu stays open.
        QCOMPARE(f.scope->authStorage().darkMode(), QStringLiteral("dark"));
        QVERIFY(f.app->temaScuro());
        QVERIFY(isDarkContext(f.visible(QStringLiteral("appShell"))));
        QVERIFY(f.visible(QStringLiteral("menuUtente")));
    }

    void automatico_afterScuro_followsThePlatformsOwnScheme()
    {
        // The platform's real scheme (light here), read beneath the palette the application sets.
        PlatformSystemScheme system;
        // Injects the platform's real scheme into the scope before the shell is built, so System
        // mode reads it.
        AppFixture f(makeUser(QStringLiteral("manager")), {1280, 720}, {},
                     [&system](StateScope &scope) { scope.platform().systemScheme = &system; });
        test::await(f.scope->themeMode().set(ThemeMode::Dark));
        QVERIFY(f.app->temaScuro());
        test::await(f.scope->themeMode().set(ThemeMode::System));
        // Going from Dark back to System follows the platform, which is light here.
        QVERIFY(!f.app->temaScuro());
        QVERIFY(!isDarkContext(f.visible(QStringLiteral("appShell"))));
        QVERIFY(!system.dark());
    }

    void automatico_followsTheSystemWhileRunning()
    {
        AppFixture f;
        QCOMPARE(int(f.scope->themeMode().mode()), int(ThemeMode::System));
        // The fixture starts in System mode, so each scheme change is reflected at once, with no
        // settle.
        f.platform.systemScheme().setDark(true);
        QVERIFY(isDarkContext(f.visible(QStringLiteral("appShell"))));
        f.platform.systemScheme().setDark(false);
        QVERIFY(!isDarkContext(f.visible(QStringLiteral("appShell"))));
        // A chosen theme stays whatever the system does.
        test::await(f.scope->themeMode().set(ThemeMode::Light));
        // Once Light is chosen, the system turning dark leaves the application light.
        f.platform.systemScheme().setDark(true);
        QVERIFY(!f.app->temaScuro());
    }

    void darkTheme_reachesOpenMenuAndDrawer()
    {
        AppFixture f;
        mostraMenuUtente(&f.window);
        settle();
        QTest::mouseClick(f.visible(QStringLiteral("menuTemaScuro")), Qt::LeftButton);
        settle();
        const auto &dark = themeColors(true);
        // The menu left open takes the dark colours at once.
        QVERIFY2(f.visible(QStringLiteral("menuUtenteIdentitaTitolo"))->styleSheet().contains(dark.text.name()), qPrintable(f.visible(QStringLiteral("menuUtenteIdentitaTitolo"))->styleSheet()));
        QVERIFY(f.visible(QStringLiteral("menuUtenteIdentitaSottotitolo"))->styleSheet().contains(dark.muted.name()));
        QVERIFY(f.visible(QStringLiteral("menuEsciTitolo"))->styleSheet().contains(dark.danger.name()));
        BottomSheet::closeWith(f.visible(QStringLiteral("menuUtente")));
        settle();

        AppDrawer *drawer = openShellDrawer(f);
        // A drawer opened after the switch is built with the dark surface, text and muted colours.
        QVERIFY(drawer->styleSheet().contains(dark.surface.name()));
        QVERIFY(drawerChild(drawer, QStringLiteral("drawerModulo_pulizieLabel"))->styleSheet().contains(dark.text.name()));
        QVERIFY(drawerChild(drawer, QStringLiteral("drawerVersione"))->styleSheet().contains(dark.muted.name()));
    }

    void escape_closesTheTopmostSheetOrDrawer()
    {
        AppFixture f;
        // Escape reaches only the focus widget of the active window.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        const auto pressEscape = [] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            settle();
        };

        AppDrawer *drawer = openShellDrawer(f);
        QVERIFY(drawer->isVisible());
        pressEscape();
        QVERIFY(!shellOf(f)->drawer()->isOpen());

        // A sheet whose text field holds the focus.
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("foglioProva"));
        auto *field = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(field);
        // The coroutine takes the window and content as parameters rather than captures. Its frame
        // copies parameters, while a lambda coroutine's captures die with the temporary lambda.
        spawn([](QWidget *where, QWidget *c) -> QCoro::Task<> { co_await BottomSheet::open(where, c); }(&f.window, content));
        settle();
        field->setFocus();
        settle();
        // Escape must close the sheet whose field holds the focus.
        QCOMPARE(QApplication::focusWidget(), field);
        pressEscape();
        QVERIFY(!f.visible(QStringLiteral("foglioProva")));

        // The focus left behind on the page: Escape still closes the drawer.
        auto *page = f.router().branchNavigator(0)->top();
        // The page gets a focus policy so it can take the focus while the drawer is open.
        page->setFocusPolicy(Qt::StrongFocus);
        shellOf(f)->openDrawer();
        settle();
        page->setFocus();
        pressEscape();
        // With the focus left outside the drawer, Escape still closes the drawer.
        QVERIFY(!shellOf(f)->drawer()->isOpen());
    }

    void bottomBar_keepsSelectedItemInView()
    {
        // At 600 px the narrow layout shows the bottom bar.
        AppFixture f(makeUser(QStringLiteral("manager")), {600, 900});
        f.router().goBranch(5);
        settle();
        AppShell *shell = shellOf(f);
        auto *scroll = f.visible<QWidget>(QStringLiteral("mobileBottomBarScroll"));
        QVERIFY(scroll);
        // Documenti is the last of eight items: the list scrolls to its end.
        const int max = 8 * AppShell::kBarItemWidth + 8 - scroll->width();
        QCOMPARE(shell->barScrollTarget(), max);
        f.router().goBranch(0);
        settle();
        // Selecting the first branch scrolls the bar back to its start.
        QCOMPARE(shell->barScrollTarget(), 0);
    }

    void bottomBar_scrollsWithTheMouseWheel()
    {
        AppFixture f(makeUser(QStringLiteral("manager")), {420, 900});
        settle();
        auto *scroll = f.visible<QScrollArea>(QStringLiteral("mobileBottomBarScroll"));
        QVERIFY(scroll);
        QScrollBar *bar = scroll->horizontalScrollBar();
        // At 420 px the bar overflows and starts scrolled to 0.
        QCOMPARE(bar->value(), 0);
        const QPointF at(scroll->viewport()->rect().center());
        QWheelEvent down(at, scroll->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &down);
        // One notch down (-120) moves the horizontal bar by one item width.
        QCOMPARE(bar->value(), AppShell::kBarItemWidth);
        QWheelEvent up(at, scroll->viewport()->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &up);
        // Two notches up (+240) would go two items back from one, but the bar stops at its
        // minimum, 0.
        QCOMPARE(bar->value(), 0);
    }

    void bottomBar_afterNarrowing_scrollsToTheSelectedItem()
    {
        AppFixture f(makeUser(QStringLiteral("manager")), {1280, 900});
        f.router().goBranch(5);
        settle();
        AppShell *shell = shellOf(f);
        // In the wide layout there is no bar to scroll, so the target stays 0.
        QCOMPARE(shell->barScrollTarget(), 0);
        f.resize(600, 900);
        settle();
        auto *scroll = f.visible<QWidget>(QStringLiteral("mobileBottomBarScroll"));
        QVERIFY(scroll);
        // Narrowing shows the bar already scrolled so the selected branch 5 is in view.
        QCOMPARE(shell->barScrollTarget(), 8 * AppShell::kBarItemWidth + 8 - scroll->width());
    }

    void tourDue_startsOnce_andClearsTheFlag()
    {
        AppFixture f(makeUser(QStringLiteral("manager")), {1280, 720}, {},
                     [](StateScope &scope) { test::await(scope.authStorage().setTourDaFare(true)); });
        settle();
        auto *tour = f.window.findChild<TourState *>();
        // The shell starts the tour at step 0 and clears the stored flag, so the tour does not
        // start again.
        QCOMPARE(tour->value(), std::optional<int>(0));
        QVERIFY(!f.scope->authStorage().tourDaFare());
    }
};

QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
