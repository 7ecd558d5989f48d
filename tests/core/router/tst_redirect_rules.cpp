/*
 * Tests the redirect rules on two levels. redirectRule makes one decision from a path, a query and
 * the router inputs. resolveRedirects applies a rule repeatedly from a starting location and
 * reports the final location, the number of redirects and whether the chain was cut off. The
 * single-step rows follow the rule order, so each group shows which rule wins over the ones after
 * it. The chain rows show how a location reaches its end, including path normalisation, and a
 * custom rule checks the limit: five redirects pass, while a sixth or an endless loop sets
 * tooMany.
 */
#include "core/router/redirect_rules.h"

#include <QTest>

using namespace haccp;

namespace {

// Builds a user with id 1 and the given role; by default onboarding is done and no password change
// is forced. It returns an optional so the result fits the user column as is.
std::optional<User> as(const QString &role, bool onboardingDone = true, bool mustChange = false)
{
    User user;
    user.id = 1;
    user.role = role;
    user.onboardingDone = onboardingDone;
    user.deveCambiarePassword = mustChange;
    return user;
}

} // namespace

// Registers std::optional<User> so it can be used as a QTest data column.
Q_DECLARE_METATYPE(std::optional<haccp::User>)

class RedirectRulesTest : public QObject {
    Q_OBJECT
private slots:
    // One row per rule, in the order they are looked at; "stay" when no redirect happens.
    void singleStep_data()
    {
        QTest::addColumn<std::optional<User>>("user");
        // The scelto flag: the administrator rows show that with it false they are sent to
        // /ambiente, and with it true /ambiente sends them home.
        QTest::addColumn<bool>("scelto");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        const auto none = std::optional<User>();
        const auto emp = as(QStringLiteral("dipendente"));
        const auto mgr = as(QStringLiteral("manager"));
        const auto admin = as(QStringLiteral("super_admin"));
        const QString stay = QStringLiteral("stay");
        // 2: signed out.
        QTest::newRow("out: /login stays") << none << false << "/login" << stay;
        QTest::newRow("out: /registrazione stays") << none << false << "/registrazione" << stay;
        // While signed out, /login and /registrazione stay, and other paths go to /login;
        // /home?nc=3 is caught here before the nc rule.
        QTest::newRow("out: /home?nc=3 to login") << none << false << "/home?nc=3" << "/login";
        QTest::newRow("out: /admin to login") << none << false << "/admin" << "/login";
        // 3: signed in on a signing-in page.
        QTest::newRow("in: /login to home") << emp << false << "/login" << "/home";
        QTest::newRow("in: /registrazione to home") << mgr << false << "/registrazione" << "/home";
        // 4 before 8 and 10: the forced password change wins over everything after it.
        QTest::newRow("must change: /home") << as(QStringLiteral("dipendente"), true, true) << false << "/home" << "/cambia-password";
        QTest::newRow("must change: stays") << as(QStringLiteral("manager"), false, true) << false << "/cambia-password" << stay;
        // The forced change also applies to a super_admin and to a manager whose onboarding is
        // still pending.
        QTest::newRow("must change: not /ambiente") << as(QStringLiteral("super_admin"), true, true) << false << "/ambiente"
                                                    << "/cambia-password";
        QTest::newRow("must change: not /benvenuto") << as(QStringLiteral("manager"), false, true) << false << "/benvenuto"
                                                     << "/cambia-password";
        // 5.
        QTest::newRow("changed: /cambia-password to home") << emp << false << "/cambia-password" << "/home";
        // 6.
        QTest::newRow("employee: /config") << emp << false << "/config" << "/home";
        QTest::newRow("employee: /admin/users") << emp << false << "/admin/users" << "/home";
        QTest::newRow("manager: /config stays") << mgr << false << "/config" << stay;
        QTest::newRow("manager: /admin/users stays") << mgr << false << "/admin/users" << stay;
        // 7.
        QTest::newRow("manager: /admin") << mgr << false << "/admin" << "/home";
        QTest::newRow("admin: /admin stays") << admin << true << "/admin" << stay;
        QTest::newRow("admin: /config stays") << admin << true << "/config" << stay;
        // 8 holds even where 6 and 7 let an administrator through.
        QTest::newRow("admin, no environment: /admin") << admin << false << "/admin" << "/ambiente";
        // 8.
        QTest::newRow("admin, no environment: /home") << admin << false << "/home" << "/ambiente";
        // With scelto false the administrator is sent to /ambiente from /home and /admin, but may
        // stay on /ambiente itself.
        QTest::newRow("admin, no environment: /ambiente stays") << admin << false << "/ambiente" << stay;
        // 9.
        QTest::newRow("admin chose: /ambiente to home") << admin << true << "/ambiente" << "/home";
        QTest::newRow("employee: /ambiente to home") << emp << false << "/ambiente" << "/home";
        // 10.
        QTest::newRow("onboarding due") << as(QStringLiteral("manager"), false) << false << "/temperature" << "/benvenuto";
        QTest::newRow("onboarding due: stays") << as(QStringLiteral("manager"), false) << false << "/benvenuto" << stay;
        QTest::newRow("onboarding done: /benvenuto") << mgr << false << "/benvenuto" << "/home";
        // With onboardingDone false, only the manager row goes to /benvenuto; the administrator
        // and the employee stay where they are.
        QTest::newRow("admin never onboards") << as(QStringLiteral("super_admin"), false) << true << "/home" << stay;
        QTest::newRow("employee never onboards") << as(QStringLiteral("dipendente"), false) << false << "/home" << stay;
        // 11.
        QTest::newRow("nc=12") << emp << false << "/home?nc=12" << "/home/non-conformita?nc=12";
        // "%2B7" is the encoded "+7": the rule reads it as the number 7 and writes the plain
        // number into the new location.
        QTest::newRow("nc=+7") << emp << false << "/home?nc=%2B7" << "/home/non-conformita?nc=7";
        QTest::newRow("nc text") << emp << false << "/home?nc=abc" << stay;
        QTest::newRow("nc empty") << emp << false << "/home?nc=" << stay;
        QTest::newRow("nc on another path") << emp << false << "/temperature?nc=3" << stay;
        // 12.
        QTest::newRow("plain stay") << emp << false << "/fornitori/7" << stay;
    }
    void singleStep()
    {
        QFETCH(std::optional<User>, user);
        QFETCH(bool, scelto);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        const RouterInputs inputs{user, scelto};
        // The location is split into its path and its query before the single rule is applied.
        const auto next = redirectRule(locationPath(location), locationQuery(location), inputs);
        QCOMPARE(next.value_or(QStringLiteral("stay")), expected);
    }

    void chains_data()
    {
        QTest::addColumn<std::optional<User>>("user");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("redirects");
        // Manager with pending onboarding: /login goes to /home, then /home goes to /benvenuto,
        // which counts as two redirects.
        QTest::newRow("manager to onboarding: two steps")
            << as(QStringLiteral("manager"), false) << "/login" << "/benvenuto" << 2;
        // The administrator with scelto false goes from /login to /home, then from /home to
        // /ambiente.
        QTest::newRow("administrator to choice: two steps") << as(QStringLiteral("super_admin")) << "/login" << "/ambiente" << 2;
        QTest::newRow("process label path") << as(QStringLiteral("dipendente")) << "/apertura" << "/expiry" << 1;
        QTest::newRow("scongelamento") << as(QStringLiteral("dipendente")) << "/scongelamento" << "/expiry" << 1;
        QTest::newRow("abbattitura") << as(QStringLiteral("dipendente")) << "/abbattitura" << "/expiry" << 1;
        // While signed out, the login rule wins before the label path is rewritten.
        QTest::newRow("signed out before the label path") << std::optional<User>() << "/apertura" << "/login" << 1;
        // The path is read in one form, so a trailing "/" or an empty segment passes no role rule.
        QTest::newRow("employee, /config/") << as(QStringLiteral("dipendente")) << "/config/" << "/home" << 1;
        QTest::newRow("employee, /admin//users") << as(QStringLiteral("dipendente")) << "/admin//users" << "/home" << 1;
        QTest::newRow("manager, //admin/") << as(QStringLiteral("manager")) << "//admin/" << "/home" << 1;
        QTest::newRow("signed out, /home/") << std::optional<User>() << "/home/?nc=3" << "/login" << 1;
        // The manager may stay on /config, and the result is still "/config" with zero redirects,
        // so removing the trailing slash does not count as a redirect.
        QTest::newRow("manager, /config/ stays, normalised") << as(QStringLiteral("manager")) << "/config/" << "/config" << 0;
        // "/home/?nc=5" is read as /home, so the nc rule applies and counts as one redirect.
        QTest::newRow("nc after a trailing /") << as(QStringLiteral("dipendente")) << "/home/?nc=5" << "/home/non-conformita?nc=5" << 1;
        QTest::newRow("nc, one step") << as(QStringLiteral("dipendente")) << "/home?nc=5" << "/home/non-conformita?nc=5" << 1;
    }
    void chains()
    {
        QFETCH(std::optional<User>, user);
        QFETCH(QString, location);
        QFETCH(QString, expected);
        QFETCH(int, redirects);
        // Every chain row runs with scelto false.
        const auto outcome = resolveRedirects(location, RouterInputs{user, false});
        QCOMPARE(outcome.location, expected);
        QCOMPARE(outcome.redirects, redirects);
        QVERIFY(!outcome.tooMany);
    }

    void fiveRedirectsAllowed_sixthIsAnError()
    {
        // A rule that keeps sending on: /a0 → /a1 → ... ; it stops by itself at /aN.
        const auto chainTo = [](int last) {
            // Reads the number after "/a" and sends the location on to the next one; for example
            // "/a3" gives mid(2) "3" and returns "/a4". When the number reaches last, it returns
            // nullopt and the chain stops.
            return [last](const QString &path, const QUrlQuery &, const RouterInputs &) -> std::optional<QString> {
                const int n = path.mid(2).toInt();
                if (n >= last)
                    return std::nullopt;
                return QStringLiteral("/a%1").arg(n + 1);
            };
        };
        // chainTo(5) needs exactly five redirects, /a0 to /a5, and that is within the limit.
        const auto five = resolveRedirects(QStringLiteral("/a0"), {}, chainTo(5));
        QVERIFY(!five.tooMany);
        QCOMPARE(five.location, QStringLiteral("/a5"));
        QCOMPARE(five.redirects, 5);
        // chainTo(6) needs six redirects, one over the limit, so the result sets tooMany.
        const auto six = resolveRedirects(QStringLiteral("/a0"), {}, chainTo(6));
        QVERIFY(six.tooMany);
        // A rule that sends /a0 and /a1 back and forth forever; resolveRedirects must stop it and
        // report tooMany.
        const auto loop = resolveRedirects(QStringLiteral("/a0"), {}, [](const QString &path, const QUrlQuery &, const RouterInputs &) {
            return std::optional<QString>(path == QLatin1String("/a0") ? QStringLiteral("/a1") : QStringLiteral("/a0"));
        });
        QVERIFY(loop.tooMany);
    }
};

QTEST_GUILESS_MAIN(RedirectRulesTest)
#include "tst_redirect_rules.moc"
