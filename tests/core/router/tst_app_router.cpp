/*
 * Exercises the app router against a full AppFixture. It covers per-branch page stacks, address
 * rewrites and normalisation, the back action and its guards, role redirects, the error page, and
 * what signing out or an expired session does to the shell. Each test builds its own fixture, so
 * no router state carries over from one test to the next. Locations are compared as the router
 * reports them after redirects; for example, "/home?nc=3" ends at "/home/non-conformita?nc=3".
 * Branch indices are the router's own: 0 is home, 2 holds /temperature, and 6 holds both
 * /fornitori and /merce.
 */
#include "features/non_conformita/non_conformita_screen.h"
#include "features/expiry/expiry_screen.h"
#include "features/fornitori/fornitore_screen.h"
#include "support/app_fixture.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_shell.h"
#include "widgets/drawer_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using test::AppFixture;
using test::settle;

class AppRouterTest : public QObject {
    Q_OBJECT
private slots:
    // Each branch keeps its own navigator stack, and goBranch restores that branch's last location
    // and the same top widget instead of building a new one.
    void eachBranchKeepsItsPages()
    {
        AppFixture f;
        auto &router = f.router();
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // The nc query is redirected to the child route, so branch 0 holds two pages: the home
        // root and the non-conformita screen, which is preselected with id 3.
        router.go(QStringLiteral("/home?nc=3"));
        QCOMPARE(router.location(), QStringLiteral("/home/non-conformita?nc=3"));
        Navigator *home = router.branchNavigator(0);
        QCOMPARE(home->depth(), 2);
        QWidget *ncPage = home->top();
        auto *ncScreen = qobject_cast<NonConformitaScreen *>(ncPage);
        QVERIFY(ncScreen);
        QCOMPARE(ncScreen->preselezionata(), std::optional<qint64>(3));

        router.go(QStringLiteral("/fornitori/7"));
        QCOMPARE(router.currentBranch(), 6);
        auto *supplier = qobject_cast<FornitoreScreen *>(router.branchNavigator(6)->top());
        QVERIFY(supplier);
        QCOMPARE(supplier->fornitoreId(), 7);
        auto *pushed = new QLabel(QStringLiteral("pagina"));
        // push adds the page to the supplier screen's branch: depth rises to 2, and the location
        // stays /fornitori/7, as the later goBranch(6) shows.
        router.push(pushed, supplier);
        QCOMPARE(router.branchNavigator(6)->depth(), 2);

        router.goBranch(2);
        QCOMPARE(router.location(), QStringLiteral("/temperature"));
        router.goBranch(0);
        QCOMPARE(router.location(), QStringLiteral("/home/non-conformita?nc=3"));
        // Pointer comparison: coming back to branch 0 gives the very same widget that was shown
        // before.
        QCOMPARE(router.branchNavigator(0)->top(), ncPage);
        router.goBranch(6);
        QCOMPARE(router.location(), QStringLiteral("/fornitori/7"));
        QCOMPARE(router.branchNavigator(6)->top(), pushed);

        // Going elsewhere in the branch replaces its pages.
        router.go(QStringLiteral("/merce"));
        // go() to another address within the branch replaces its stack, so the pushed page is gone
        // and depth is back to 1.
        QCOMPARE(router.branchNavigator(6)->depth(), 1);
        QCOMPARE(router.branchNavigator(6)->top()->objectName(), QStringLiteral("MerceScreen"));
    }

    void parameters_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("page");
        // A non-numeric supplier id still opens FornitoreScreen, with id 0 as checked below. A
        // non-numeric nc stays on home, the three label paths are rewritten to /expiry, and /olio
        // opens OlioScreen.
        QTest::newRow("supplier id not a number") << "/fornitori/abc" << "/fornitori/abc" << "FornitoreScreen";
        QTest::newRow("nc not a number") << "/home?nc=x" << "/home?nc=x" << "HomeScreen";
        QTest::newRow("apertura") << "/apertura" << "/expiry" << "ExpiryScreen";
        QTest::newRow("scongelamento") << "/scongelamento" << "/expiry" << "ExpiryScreen";
        QTest::newRow("abbattitura") << "/abbattitura" << "/expiry" << "ExpiryScreen";
        QTest::newRow("olio in the cleaning branch") << "/olio" << "/olio" << "OlioScreen";
    }
    void parameters()
    {
        QFETCH(QString, location);
        QFETCH(QString, final);
        QFETCH(QString, page);
        AppFixture f;
        f.router().go(location);
        QCOMPARE(f.router().location(), final);
        // Looks at the top page of whichever branch the location landed in.
        QWidget *top = f.router().branchNavigator(f.router().currentBranch())->top();
        QCOMPARE(top->objectName(), page);
        if (auto *supplier = qobject_cast<FornitoreScreen *>(top))
            QCOMPARE(supplier->fornitoreId(), 0);
    }

    void back_followsTheGuards()
    {
        AppFixture f(test::makeUser(QStringLiteral("manager")), {600, 900});
        auto &router = f.router();
        // Home: left to the platform.
        QVERIFY(!router.back());
        router.go(QStringLiteral("/temperature"));
        // From another branch's root, back leads to /home and returns true.
        QVERIFY(router.back());
        QCOMPARE(router.location(), QStringLiteral("/home"));
        // A child route pops back to its parent.
        router.go(QStringLiteral("/home?nc=4"));
        // Popping the child route leaves only the home root, depth 1.
        QVERIFY(router.back());
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(router.branchNavigator(0)->depth(), 1);
        // Outside the shell: an open drawer closes first, then the guard's target.
        router.go(QStringLiteral("/config"));
        QVERIFY(!router.inShell());
        auto *scaffold = f.visible<ContentScaffold>(QStringLiteral("contentScaffold"));
        QVERIFY(scaffold && scaffold->hasDrawer());
        scaffold->openDrawer();
        QVERIFY(scaffold->drawer()->isOpen());
        // The first back only closes the drawer and keeps /config; the second back follows the
        // guard to /home.
        QVERIFY(router.back());
        QVERIFY(!scaffold->drawer()->isOpen());
        QCOMPARE(router.location(), QStringLiteral("/config"));
        QVERIFY(router.back());
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void pathVariants_meetTheRoleRules()
    {
        AppFixture f(test::makeUser(QStringLiteral("dipendente")));
        // A trailing slash, a doubled slash and a leading double slash all send the employee home
        // inside the shell, so none of these spellings gets past the role rule.
        for (const QString &location : {QStringLiteral("/config/"), QStringLiteral("/admin//users"), QStringLiteral("//admin")}) {
            f.router().go(location);
            QCOMPARE(f.router().location(), QStringLiteral("/home"));
            QVERIFY(f.router().inShell());
        }
    }

    void back_fromRegistrationGoesToLogin()
    {
        AppFixture f;
        // Clearing the signed-in user and signalling the change makes the router move to /login.
        f.services->signedIn.reset();
        f.services->changed();
        QCOMPARE(f.router().location(), QStringLiteral("/login"));
        f.router().go(QStringLiteral("/registrazione"));
        QCOMPARE(f.router().location(), QStringLiteral("/registrazione"));
        // From /registrazione, back returns true and lands on /login.
        QVERIFY(f.router().back());
        QCOMPARE(f.router().location(), QStringLiteral("/login"));
    }

    void scaffoldBackArrow()
    {
        AppFixture f;
        auto &router = f.router();
        // A lambda, so each check looks the button up again after a navigation.
        const auto leading = [&f] { return f.visible<QToolButton>(QStringLiteral("scaffoldLeading")); };
        // Wide branch root: no arrow and no drawer button.
        QVERIFY(!leading());
        router.go(QStringLiteral("/olio"));
        settle();
        QVERIFY(leading());
        QCOMPARE(leading()->toolTip(), QStringLiteral("Indietro"));
        // Nothing to pop in the branch: the arrow goes Home.
        QTest::mouseClick(leading(), Qt::LeftButton);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        router.go(QStringLiteral("/home?nc=9"));
        settle();
        // With the non-conformita page on top, the arrow pops that page instead of jumping home,
        // which leaves depth 1 at /home.
        QTest::mouseClick(leading(), Qt::LeftButton);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QCOMPARE(router.branchNavigator(0)->depth(), 1);
    }

    void unknownAddress_showsTheErrorPage()
    {
        AppFixture f;
        f.router().go(QStringLiteral("/nessuna-pagina"));
        QVERIFY(f.visible(QStringLiteral("routerErrorPage")));
        QCOMPARE(f.router().errorText(), QStringLiteral("Pagina non trovata"));
        // The error page's home button leads back to /home.
        QTest::mouseClick(f.visible<QPushButton>(QStringLiteral("routerErrorHome")), Qt::LeftButton);
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
    }

    void signOut_leavesTheShell_andReentryBuildsItAgain()
    {
        AppFixture f;
        // QPointer records whether the shell widget is destroyed by signing out.
        QPointer<QWidget> shell = f.window.findChild<AppShell *>();
        QVERIFY(shell);
        f.router().go(QStringLiteral("/temperature"));
        test::await(f.services->logout());
        settle();
        // Pending deferred deletions are flushed here, so the shell check below can see the shell
        // destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.router().location(), QStringLiteral("/login"));
        QVERIFY(!shell);
        f.services->signIn(test::makeUser(QStringLiteral("dipendente")));
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        QVERIFY(f.window.findChild<AppShell *>());
        // The rebuilt shell starts fresh: the temperature branch, visited before logout, now has
        // an empty stack.
        QCOMPARE(f.router().branchNavigator(2)->depth(), 0);
    }

    void sessionExpired_signsOutOnce()
    {
        AppFixture f;
        // The signal does not log out at once: the count stays 0 until settle() runs the event
        // loop.
        emit f.services->sessioneScaduta();
        QCOMPARE(f.services->logoutCalls, 0);
        settle();
        QCOMPARE(f.services->logoutCalls, 1);
        QCOMPARE(f.router().location(), QStringLiteral("/login"));
        // A second expiry after the user is signed out must not log out again, so the count stays
        // at 1.
        emit f.services->sessioneScaduta();
        settle();
        QCOMPARE(f.services->logoutCalls, 1);
    }
};

QTEST_MAIN(AppRouterTest)
#include "tst_app_router.moc"
