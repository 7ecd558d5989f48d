/*
 * Tests for AuthController that run it against the in-process DevServer through ApiFixture. Each
 * test builds its own fixture and may script, drop or hold a server route. It awaits one
 * controller coroutine, then checks three things: what the server received, what AuthStorage and
 * Preferences now hold, and what StateScope publishes. Sessione compares as {user id, environment
 * id, generation}. The generation counts sessions started since the fixture was built, so tests
 * use it to tell whether a transition started a new session. In the data-driven cases a Scripted
 * with status 0 means the real server route answers.
 */
#include "core/api/haccp_api.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/platform/preferences.h"
#include "support/api_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;

// Registering Scripted as a metatype lets the _data functions use it as a QTest column and lets
// QFETCH read it back.
Q_DECLARE_METATYPE(devserver::DevServer::Scripted)

namespace {

// Gives a scripted answer with drop set. The failure tables below expect it to end in the
// no-connection message rather than in any HTTP status text.
DevServer::Scripted dropped()
{
    DevServer::Scripted s;
    s.drop = true;
    return s;
}

// Calls the backend and gives the environment tick that its own failure handling sees.
QCoro::Task<int> envTickSeenByCaller(std::shared_ptr<ApiClient> client, AuthController *auth)
{
    try {
        co_await client->getJson(QStringLiteral("/auth/me"));
    } catch (const ApiError &e) {
        // envTick is read inside the catch, before control returns to the event loop. The result
        // is therefore the tick as it stood when the caller handled the failure. Any other outcome
        // gives -1, which fails the caller's comparison.
        if (e.code() == QLatin1String("ENVIRONMENT_GONE"))
            co_return auth->state().envTick;
    }
    co_return -1;
}

// The same route strings are used both to script answers and to look up received requests, so the
// two always name the same route.
const QString kLogin = QStringLiteral("/auth/login");
const QString kMe = QStringLiteral("/auth/me");
const QString kRegistrazione = QStringLiteral("/auth/registrazione");

} // namespace

class AuthControllerTest : public QObject {
    Q_OBJECT
private slots:
    // Login trims the email, stores a token the server recognises, and writes the manager's own
    // environment as the selected one. It replaces the HaccpApi exactly once. Logging in again as
    // the same user still moves the generation from 1 to 2.
    void login_manager_storesUserAndEnvironment_andStartsASessionEachTime()
    {
        ApiFixture f;
        auto &auth = f.scope().authController();
        QSignalSpy apiChanged(&f.scope(), &StateScope::haccpApiChanged);
        const auto firstApi = f.scope().haccpApi();

        QVERIFY(await(auth.login(QStringLiteral("  ") + ApiFixture::kManager + QStringLiteral(" "), ApiFixture::kPassword)));

        const QJsonObject sent = f.server().received(QStringLiteral("POST"), kLogin).last().jsonObject();
        QCOMPARE(sent.value(QStringLiteral("email")).toString(), ApiFixture::kManager);
        QCOMPARE(sent.value(QStringLiteral("password")).toString(), ApiFixture::kPassword);
        QVERIFY(!auth.state().isLoading);
        QCOMPARE(auth.state().user->email, ApiFixture::kManager);
        QCOMPARE(auth.state().error, std::nullopt);
        // userForToken succeeding means the stored token was actually issued by the server's
        // store, not made up on the client.
        QVERIFY(f.server().store().userForToken(*f.storage().token()));
        QCOMPARE(f.storage().user(), auth.state().user);
        QCOMPARE(f.prefs().getInt(AuthStorage::kSelectedEnvId), std::optional<qint64>(1));
        QCOMPARE(f.scope().sessione().value(), (Sessione{10, 1, 1}));
        QCOMPARE(f.scope().currentEnvId().value(), std::optional<qint64>(1));
        QCOMPARE(apiChanged.size(), 1);
        QVERIFY(f.scope().haccpApi() != firstApi);

        // Same user and environment as before, yet Sessione becomes {10, 1, 2}: every successful
        // login starts a session.
        QVERIFY(await(auth.login(ApiFixture::kManager, ApiFixture::kPassword)));
        QCOMPARE(f.scope().sessione().value(), (Sessione{10, 1, 2}));
    }

    // For an admin, login keeps a pre-set selection of 2 in the preferences. The session carries
    // environment 2, and ambienteScelto stays false.
    void login_admin_leavesTheChosenEnvironmentAlone()
    {
        ApiFixture f;
        await(f.prefs().setInt(AuthStorage::kSelectedEnvId, 2));
        QVERIFY(await(f.scope().authController().login(ApiFixture::kAdmin, ApiFixture::kPassword)));
        QCOMPARE(f.prefs().getInt(AuthStorage::kSelectedEnvId), std::optional<qint64>(2));
        QCOMPARE(f.scope().sessione().value(), (Sessione{12, 2, 1}));
        QVERIFY(!f.scope().ambienteScelto().value());
    }

    // Each row gives the password sent, the answer scripted for the login route, and the error
    // text the controller must show. The rows cover the server's own message, a fallback when ok
    // is false with no error, and a numeric error turned into the text "12". They also cover a
    // token that is not text, a bare 429, and a dropped connection.
    void login_failures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<DevServer::Scripted>("scripted"); // status 0: the real route answers
        QTest::addColumn<QString>("error");
        // status 0 makes login_failures leave the route unscripted, so the DevServer itself
        // rejects the wrong password.
        DevServer::Scripted real;
        real.status = 0;
        QTest::newRow("wrong password, server text") << "sbagliata" << real << QStringLiteral("Email o password non corretti.");
        QTest::newRow("ok false without error") << "x" << answer(200, QJsonObject{{QStringLiteral("ok"), false}})
                                                << QStringLiteral("Login fallito");
        QTest::newRow("ok false with a numeric error")
            << "x" << answer(200, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), 12}}) << QStringLiteral("12");
        QTest::newRow("token not a text")
            << "x" << answer(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("token"), 5}, {QStringLiteral("user"), QJsonObject{}}})
            << QStringLiteral("Risposta del server non leggibile: il campo \"token\" non è un testo");
        QTest::newRow("refused with a status only") << "x" << answer(429) << QStringLiteral("Troppi tentativi: aspetta un momento e riprova.");
        QTest::newRow("connection dropped") << "x" << dropped() << QStringLiteral("Nessuna connessione a internet.");
    }
    void login_failures()
    {
        QFETCH(QString, password);
        QFETCH(DevServer::Scripted, scripted);
        QFETCH(QString, error);
        ApiFixture f;
        // Only rows with a real scripted answer replace the login route.
        if (scripted.status != 0)
            f.server().script(QStringLiteral("POST"), kLogin, scripted);
        auto &auth = f.scope().authController();

        QVERIFY(!await(auth.login(ApiFixture::kManager, password)));

        QVERIFY(!auth.state().isLoading);
        QCOMPARE(auth.state().error, error);
        QVERIFY(!auth.state().user);
        QVERIFY(!f.storage().token());
        // Generation 0 means the failed login started no session at all.
        QCOMPARE(f.scope().sessione().value().generation, 0);

        // The next transition that sets no error clears it.
        f.server().clearScripts();
        // With the scripts cleared, the real route accepts the right password. The earlier error
        // must then be gone.
        QVERIFY(await(auth.login(ApiFixture::kManager, ApiFixture::kPassword)));
        QCOMPARE(auth.state().error, std::nullopt);
    }

    void registra_signsTheNewManagerIn()
    {
        ApiFixture f;
        test::LogCapture log;
        auto &auth = f.scope().authController();

        QVERIFY(await(auth.registra(QStringLiteral(" nuova@prova.it "), QStringLiteral("Osteria Nuova"),
                                    QStringLiteral("Anna"), QStringLiteral("password-lunga"))));

        // The log must carry both the "[AUTH] " tag and the registration text.
        QVERIFY(log.contains(QStringLiteral("[AUTH] ")) && log.contains(QStringLiteral(" registrazione locale")));
        const QJsonObject sent = f.server().received(QStringLiteral("POST"), kRegistrazione).last().jsonObject();
        // Comparing the whole object fails on any extra or missing key. The email arrives trimmed,
        // and the other three fields arrive verbatim.
        QCOMPARE(sent, (QJsonObject{{QStringLiteral("locale"), QStringLiteral("Osteria Nuova")},
                                    {QStringLiteral("nome"), QStringLiteral("Anna")},
                                    {QStringLiteral("email"), QStringLiteral("nuova@prova.it")},
                                    {QStringLiteral("password"), QStringLiteral("password-lunga")}}));
        const User user = *auth.state().user;
        // The new account comes back as a manager whose environmentName is the name given for the
        // locale.
        QVERIFY(user.isManager());
        QCOMPARE(user.environmentName, QStringLiteral("Osteria Nuova"));
        test::settle();
        QCOMPARE(f.storage().user(), user);
        QCOMPARE(f.storage().selectedEnvironmentId(), user.environmentId);
        // The session is built from the id and environment of the user the server returned, as the
        // first session of this fixture.
        QCOMPARE(f.scope().sessione().value(), (Sessione{user.id, user.environmentId, 1}));
        // The new token works at once.
        await(f.scope().apiClient()->getJson(kMe));
    }

    // The first row goes through the real route with kEmployee, an address the store already
    // holds. The other two are scripted: ok false without an error, and a 200 with no body. Both
    // end in the same fallback text.
    void registra_failures_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<DevServer::Scripted>("scripted");
        QTest::addColumn<QString>("error");
        DevServer::Scripted real;
        real.status = 0;
        QTest::newRow("e-mail already used") << ApiFixture::kEmployee << real
                                             << QStringLiteral("Esiste già un account con questa email.");
        QTest::newRow("ok false without error") << "a@b.it" << answer(200, QJsonObject{{QStringLiteral("ok"), false}})
                                                << QStringLiteral("Registrazione fallita");
        QTest::newRow("no body") << "a@b.it" << answer(200) << QStringLiteral("Registrazione fallita");
    }
    void registra_failures()
    {
        QFETCH(QString, email);
        QFETCH(DevServer::Scripted, scripted);
        QFETCH(QString, error);
        ApiFixture f;
        if (scripted.status != 0)
            f.server().script(QStringLiteral("POST"), kRegistrazione, scripted);
        auto &auth = f.scope().authController();
        // Every failing registration must leave no token behind, whatever the server answered.
        QVERIFY(!await(auth.registra(email, QStringLiteral("Locale"), QStringLiteral("Nome"), QStringLiteral("password-lunga"))));
        QCOMPARE(auth.state().error, error);
        QVERIFY(!auth.state().isLoading);
        QVERIFY(!f.storage().token());
    }

    // applyExternalJwt sends the candidate to /auth/me first. It stores the token, the user and
    // the user's environment only after that check succeeds, and then starts session {11, 1, 1}.
    void applyExternalJwt_checksTheCandidateBeforeStoringIt()
    {
        ApiFixture f;
        auto &auth = f.scope().authController();
        // The store mints a valid token for the employee directly, without any login request.
        const QString candidate = f.server().store().issueToken(f.userId(ApiFixture::kEmployee));

        QVERIFY(await(auth.applyExternalJwt(candidate)));

        // The check must authenticate with the candidate itself, not with any token already
        // stored.
        QCOMPARE(f.server().received(QStringLiteral("GET"), kMe).last().header("Authorization"), "Bearer " + candidate.toUtf8());
        QCOMPARE(f.storage().token(), candidate);
        QCOMPARE(f.storage().user()->email, ApiFixture::kEmployee);
        QCOMPARE(f.prefs().getInt(AuthStorage::kSelectedEnvId), std::optional<qint64>(1));
        QCOMPARE(auth.state().user->email, ApiFixture::kEmployee);
        QCOMPARE(f.scope().sessione().value(), (Sessione{11, 1, 1}));
    }

    void applyExternalJwt_candidateCheckCarriesNoEnvironment()
    {
        // Another user, of another environment, is still stored from an earlier run.
        ApiFixture f(ApiFixture::kAdmin);
        // The admin's choice of environment 2 now sits in storage. The check below must not send
        // it.
        await(f.scope().authController().selectEnvironment(2));
        const QString candidate = f.server().store().issueToken(f.userId(ApiFixture::kEmployee));

        QVERIFY(await(f.scope().authController().applyExternalJwt(candidate)));

        const auto check = f.server().received(QStringLiteral("GET"), kMe).last();
        QCOMPARE(check.header("Authorization"), "Bearer " + candidate.toUtf8());
        // No environment header goes with the check, even though a selection is stored.
        QVERIFY(check.header("x-environment-id").isEmpty());
        // After success the stored selection follows the new user's environment 1 and replaces the
        // admin's 2.
        QCOMPARE(f.storage().selectedEnvironmentId(), std::optional<qint64>(1));
    }

    // The rows cover a token the real route rejects, an ok answer without a user, ok false even
    // with a user, a dropped connection, and a 503. Each maps to its own message.
    void applyExternalJwt_failuresLeaveNothingStored_data()
    {
        QTest::addColumn<DevServer::Scripted>("scripted");
        QTest::addColumn<QString>("error");
        DevServer::Scripted real;
        real.status = 0;
        QTest::newRow("token refused") << real << QStringLiteral("Sessione scaduta: accedi di nuovo.");
        QTest::newRow("answer without a user") << answer(200, QJsonObject{{QStringLiteral("ok"), true}})
                                               << QStringLiteral("Token non valido");
        QTest::newRow("ok false") << answer(200, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("user"), QJsonObject{}}})
                                  << QStringLiteral("Token non valido");
        QTest::newRow("connection dropped") << dropped() << QStringLiteral("Nessuna connessione a internet.");
        QTest::newRow("server error") << answer(503) << QStringLiteral("Il server non risponde, riprova fra poco.");
    }
    void applyExternalJwt_failuresLeaveNothingStored()
    {
        QFETCH(DevServer::Scripted, scripted);
        QFETCH(QString, error);
        ApiFixture f;
        if (scripted.status != 0)
            f.server().script(QStringLiteral("GET"), kMe, scripted);
        auto &auth = f.scope().authController();

        // "sconosciuto" was never issued by the store, so the unscripted real route refuses it.
        QVERIFY(!await(auth.applyExternalJwt(QStringLiteral("sconosciuto"))));
        test::settle();

        QCOMPARE(auth.state().error, error);
        QVERIFY(!auth.state().isLoading);
        QVERIFY(!auth.state().user);
        QVERIFY(!f.prefs().contains(AuthStorage::kJwtToken));
        QVERIFY(!f.prefs().contains(AuthStorage::kCurrentUser));
        QVERIFY(f.platform().secrets().values.isEmpty());
        QCOMPARE(f.scope().sessione().value().generation, 0);
        // sessioneScaduta stays 0 here, while a refused refreshMe raises it to 1. A rejected
        // candidate is not reported as an expired session.
        QCOMPARE(f.scope().sessioneScaduta().value(), 0);
    }

    // A fixture built with an email starts with that user already stored, as session {10, 1, 0}.
    void refreshMe_sameUserAndEnvironment_keepsTheSession()
    {
        ApiFixture f(ApiFixture::kManager);
        auto &auth = f.scope().authController();
        QSignalSpy apiChanged(&f.scope(), &StateScope::haccpApiChanged);
        const Sessione before = f.scope().sessione().value();
        QCOMPARE(before, (Sessione{10, 1, 0}));
        // Only the name changes on the server. The user id and environment stay the same, so the
        // refresh must not start a session.
        f.server().store().userByEmail(ApiFixture::kManager)->name = QStringLiteral("Nome Nuovo");

        await(auth.refreshMe());

        QCOMPARE(auth.state().user->name, QStringLiteral("Nome Nuovo"));
        QCOMPARE(f.storage().user()->name, QStringLiteral("Nome Nuovo"));
        QCOMPARE(f.scope().sessione().value(), before);
        // No haccpApiChanged: the existing API object stays in use when the user and environment
        // are unchanged.
        QCOMPARE(apiChanged.size(), 0);
    }

    void refreshMe_anotherEnvironment_startsASession()
    {
        ApiFixture f(ApiFixture::kManager);
        // Moving the user to environment 2 on the server makes the refresh start a session
        // carrying that environment.
        f.server().store().userByEmail(ApiFixture::kManager)->environmentId = 2;
        await(f.scope().authController().refreshMe());
        QCOMPARE(f.scope().sessione().value(), (Sessione{10, 2, 1}));
        QCOMPARE(f.scope().currentEnvId().value(), std::optional<qint64>(2));
    }

    void refreshMe_rejectedToken_signsOut()
    {
        ApiFixture f(ApiFixture::kManager);
        // Revoking the token on the server makes the next /auth/me refuse it.
        f.server().store().revokeToken(*f.storage().token());
        auto &auth = f.scope().authController();

        await(auth.refreshMe());

        QVERIFY(!auth.state().user);
        QVERIFY(!f.storage().token());
        QVERIFY(!f.storage().user());
        QCOMPARE(f.scope().sessioneScaduta().value(), 1);
        // Sign-out is itself a session change. Generation 1 comes with no user and no environment.
        QCOMPARE(f.scope().sessione().value(), (Sessione{std::nullopt, std::nullopt, 1}));
    }

    // The sign-in form says the session ended only when the server ended it, until the next
    // attempt.
    void signedOut_saysWhenTheServerRefusedTheSession_data()
    {
        // Each row gives how the user ends up signed out and the error expected afterwards. A null
        // QString means no error, compared through value_or.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        const QString scaduta = QStringLiteral("Sessione scaduta: accedi di nuovo.");
        QTest::newRow("refused during a call, then signed out") << "call" << scaduta;
        QTest::newRow("refused at the check of the user") << "refreshMe" << scaduta;
        QTest::newRow("the person signs out") << "logout" << QString();
    }
    void signedOut_saysWhenTheServerRefusedTheSession()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        ApiFixture f(ApiFixture::kManager);
        auto &auth = f.scope().authController();
        // Both refusal paths need the token revoked on the server. A plain logout keeps it valid.
        if (how != QLatin1String("logout"))
            f.server().store().revokeToken(*f.storage().token());
        if (how == QLatin1String("call")) {
            try {
                // This call fails because the token was revoked. The ApiError is swallowed because
                // only the state after the logout is checked.
                await(f.scope().haccpApi()->listTemperaturePoints());
            } catch (const ApiError &) {
            }
            // As the router does once the session is refused.
            await(auth.logout());
        } else if (how == QLatin1String("refreshMe")) {
            await(auth.refreshMe());
        } else {
            await(auth.logout());
        }
        QVERIFY(!auth.state().user);
        // value_or maps "no error" to empty text, so one comparison covers all three rows.
        QCOMPARE(auth.state().error.value_or(QString()), error);

        DevServer::Scripted held = answer(200, QJsonObject{{QStringLiteral("ok"), false}});
        // delayMs -1 holds the answer until releaseHeld. This lets the test look at the controller
        // while the login is still in flight.
        held.delayMs = -1;
        f.server().script(QStringLiteral("POST"), kLogin, held);
        auto attempt = auth.login(ApiFixture::kManager, ApiFixture::kPassword);
        // Waiting until the server has the request ensures the controller has already entered its
        // loading state.
        QVERIFY(test::waitFor([&] { return f.server().received(QStringLiteral("POST"), kLogin).size() == 1; }));
        QVERIFY(auth.state().isLoading);
        // Starting a new attempt clears the session-ended message before any answer arrives.
        QVERIFY(!auth.state().error);
        f.server().releaseHeld();
        QVERIFY(!await(std::move(attempt)));
        // The released ok-false answer then sets the generic login failure text.
        QCOMPARE(auth.state().error.value_or(QString()), QStringLiteral("Login fallito"));
    }

    void refreshMe_offline_keepsTheUserSignedIn()
    {
        ApiFixture f(ApiFixture::kManager);
        // A dropped /auth/me counts as offline, not as a refusal. The user, the token and
        // generation 0 must all survive it.
        f.server().script(QStringLiteral("GET"), kMe, dropped());
        auto &auth = f.scope().authController();
        await(auth.refreshMe());
        QCOMPARE(auth.state().user->email, ApiFixture::kManager);
        QVERIFY(f.storage().token());
        QCOMPARE(f.scope().sessione().value().generation, 0);
    }

    void refreshMe_withoutToken_asksNothing()
    {
        ApiFixture f;
        await(f.scope().authController().refreshMe());
        // With no stored token, refreshMe sends no request at all.
        QVERIFY(f.server().received().isEmpty());
    }

    void refreshMe_answerArrivingAfterSignOut_isDropped()
    {
        ApiFixture f(ApiFixture::kManager);
        const auto user = f.server().store().userByEmail(ApiFixture::kManager);
        // The delayed answer carries a valid user, so only the order of events can keep it from
        // being applied.
        DevServer::Scripted late = answer(200, QJsonObject{{QStringLiteral("ok"), true},
                                                           {QStringLiteral("user"), f.server().store().userJson(*user)}});
        late.delayMs = -1;
        f.server().script(QStringLiteral("GET"), kMe, late);
        auto &auth = f.scope().authController();
        auto refresh = auth.refreshMe();
        // Waiting for the request guarantees that the logout below happens while the refresh is
        // still in flight.
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));

        await(auth.logout());
        f.server().releaseHeld();
        // The refresh completes after sign-out, and its user must not be written back into state
        // or storage.
        await(std::move(refresh));

        QVERIFY(!f.storage().user());
        QVERIFY(!auth.state().user);
    }

    // An admin's selection updates storage, envTick, ambienteScelto, the Sessione and currentEnvId
    // together. It replaces the HaccpApi once.
    void selectEnvironment_byAnAdmin()
    {
        ApiFixture f(ApiFixture::kAdmin);
        auto &auth = f.scope().authController();
        QSignalSpy apiChanged(&f.scope(), &StateScope::haccpApiChanged);

        await(auth.selectEnvironment(2));

        QCOMPARE(f.storage().selectedEnvironmentId(), std::optional<qint64>(2));
        // One selection leaves envTick at 1.
        QCOMPARE(auth.state().envTick, 1);
        QVERIFY(f.scope().ambienteScelto().value());
        QCOMPARE(f.scope().sessione().value(), (Sessione{12, 2, 1}));
        QCOMPARE(f.scope().currentEnvId().value(), std::optional<qint64>(2));
        QCOMPARE(apiChanged.size(), 1);
        await(f.scope().apiClient()->getJson(kMe));
        // Later requests carry the chosen environment as the x-environment-id header value "2".
        QCOMPARE(f.server().received().last().header("x-environment-id"), QByteArray("2"));
    }

    void environmentGone_forAnAdmin_dropsTheChoiceAndStartsASession()
    {
        ApiFixture f(ApiFixture::kAdmin);
        auto &auth = f.scope().authController();
        await(auth.selectEnvironment(2));
        // With environment 2 removed, the next request, which still sends environment 2, fails
        // with ENVIRONMENT_GONE.
        f.server().store().removeEnvironment(2);

        // The caller handles the failure before the controller reacts.
        QCOMPARE(await(envTickSeenByCaller(f.scope().apiClient(), &auth)), 1);
        // settle runs the controller's own reaction. It clears the choice and starts session {12,
        // nullopt, 2}, so the tick rises to 2.
        test::settle();

        QCOMPARE(f.storage().selectedEnvironmentId(), std::nullopt);
        QCOMPARE(f.scope().sessione().value(), (Sessione{12, std::nullopt, 2}));
        QCOMPARE(f.scope().currentEnvId().value(), std::nullopt);
        QCOMPARE(auth.state().envTick, 2);
        QVERIFY(!f.scope().ambienteScelto().value());
        // The admin stays signed in; only the choice of environment is dropped.
        QCOMPARE(auth.state().user->email, ApiFixture::kAdmin);
    }

    void environmentGone_forAnEmployee_changesNothing()
    {
        ApiFixture f(ApiFixture::kEmployee);
        auto &auth = f.scope().authController();
        // A scripted 409 with the ENVIRONMENT_GONE code stands for the failure an employee would
        // see.
        f.server().script(QStringLiteral("GET"), kMe,
                          answer(409, QJsonObject{{QStringLiteral("code"), QStringLiteral("ENVIRONMENT_GONE")}}));
        const Sessione before = f.scope().sessione().value();
        const AuthState state = auth.state();

        QVERIFY_THROWS_EXCEPTION(ApiError, await(f.scope().apiClient()->getJson(kMe)));
        test::settle();

        QCOMPARE(f.scope().ambienteSparito().value(), 1);
        QCOMPARE(f.scope().sessione().value(), before);
        // Only the ambienteSparito counter moves. The whole AuthState, envTick included, and the
        // Sessione stay exactly as before.
        QCOMPARE(auth.state(), state);
    }

    void passwordScelta_storesTheUserWithoutTheFlag()
    {
        ApiFixture f(ApiFixture::kEmployee);
        // The flag is set on the server, so refreshMe brings it into the controller's state.
        f.server().store().userByEmail(ApiFixture::kEmployee)->deveCambiarePassword = true;
        auto &auth = f.scope().authController();
        await(auth.refreshMe());
        QVERIFY(auth.state().user->deveCambiarePassword);

        await(auth.passwordScelta());

        QVERIFY(!auth.state().user->deveCambiarePassword);
        QVERIFY(!f.storage().user()->deveCambiarePassword);
        // Clearing the flag updates the state and storage without starting a session.
        QCOMPARE(f.scope().sessione().value().generation, 0);
    }

    // Every user listed in devserver/demo_data.json must be able to sign in against a DevServer
    // loaded from that same file.
    void demoData_signsEveryDemoUserIn()
    {
        const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../devserver/demo_data.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray users = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("users")).toArray();
        QVERIFY(users.size() >= 3);
        for (const QJsonValue &value : users) {
            // Each user gets a fresh fixture and its own demo server, so no state carries over
            // between users.
            ApiFixture f;
            DevServer demo;
            QCOMPARE(demo.store().loadFile(path), QString());
            QVERIFY(demo.listen() != 0);
            // Pointing the storage's server base at the demo server makes the login go there
            // instead of to the fixture's own server.
            await(f.storage().setServerBase(demo.baseUrl()));
            const QJsonObject user = value.toObject();
            auto &auth = f.scope().authController();
            QVERIFY2(await(auth.login(user.value(QStringLiteral("email")).toString(),
                                      user.value(QStringLiteral("password")).toString())),
                     qPrintable(auth.state().error.value_or(QString())));
            QCOMPARE(auth.state().user->role, user.value(QStringLiteral("role")).toString());
            // A super admin selects environment 2 before the /auth/me call below.
            if (auth.state().user->isSuperAdmin())
                await(auth.selectEnvironment(2));
            await(f.scope().apiClient()->getJson(kMe));
        }
    }

    void logout_forgetsUserTokenAndEnvironment()
    {
        ApiFixture f(ApiFixture::kAdmin);
        auto &auth = f.scope().authController();
        // The selection starts generation 1. The logout below brings it to 2.
        await(auth.selectEnvironment(1));

        await(auth.logout());

        QCOMPARE(auth.state(), AuthState::signedOut());
        QVERIFY(!f.prefs().contains(AuthStorage::kJwtToken));
        QVERIFY(!f.prefs().contains(AuthStorage::kCurrentUser));
        // Unlike AuthStorage::clearToken, which keeps the selected environment, logout removes
        // that key as well.
        QVERIFY(!f.prefs().contains(AuthStorage::kSelectedEnvId));
        QVERIFY(f.platform().secrets().values.isEmpty());
        QVERIFY(!f.scope().ambienteScelto().value());
        QCOMPARE(f.scope().sessione().value(), (Sessione{std::nullopt, std::nullopt, 2}));
        try {
            // The request only serves to capture headers. Its ApiError is ignored because the
            // client must now send no Authorization header.
            await(f.scope().apiClient()->postJson(kLogin, QJsonObject{}));
        } catch (const ApiError &) {
        }
        QVERIFY(f.server().received().last().header("Authorization").isEmpty());
    }

    void logout_tokenTheCredentialStoreKeeps_signsNobodyInAtTheNextStart()
    {
        ApiFixture f(ApiFixture::kManager);
        // The credential store refuses removals, so the token stays in it after logout.
        f.platform().secrets().failRemoves = true;

        await(f.scope().authController().logout());

        QCOMPARE(f.scope().authController().state(), AuthState::signedOut());
        QVERIFY(f.platform().secrets().values.contains(AuthStorage::kJwtToken));
        auto nextStart = f.platform().openPreferences();
        // A new Preferences over the same platform stands for the next start. It must not hand the
        // leftover token to AuthStorage.
        QVERIFY(!AuthStorage(*nextStart).token());
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(AuthControllerTest)
#include "tst_auth_controller.moc"
