/*
 * Tests ApiClient against a scripted local server reached through ApiFixture, and against raw HTTP
 * servers where the test must control the bytes on the wire. The data-driven tests check how
 * ApiClient::errMessage turns each kind of failure into an Italian sentence for the user. The
 * other tests check request headers and bodies, server-address changes, 401 and 409 handling,
 * token renewal, redirects, time limits on the fixture's injected clock, response-size caps, the
 * wait for the first frame, and the count of writes in flight. The helper functions turn a failed
 * task into an ApiError, build ApiErrors without any network, and make scripted answers that the
 * server holds back.
 */
#include "core/api/api_client.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/utils/app_log.h"
#include "core/utils/primo_frame.h"
#include "support/api_fixture.h"
#include "support/raw_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <stdexcept>

using namespace haccp;
using devserver::DevServer;
using test::answer;
using test::ApiFixture;
using test::await;

using Thrower = std::function<void()>;
// Registers the callable type with the meta-type system so that a QTest data column can hold a
// lambda that throws.
Q_DECLARE_METATYPE(Thrower)

namespace {

// Runs the task to its end and returns what it threw, or a null pointer when it succeeded, so a
// test can check a failure without its own try block.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Turns a failure captured by failureOf back into the ApiError it carried. A null pointer skips
// the rethrow and reaches the second qFatal. A standard exception of another type reaches the
// first one. Either way the test run stops instead of comparing against a made-up error.
ApiError apiError(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError &e) {
        return e;
    } catch (const std::exception &e) {
        qFatal("not an ApiError: %s", e.what());
    }
    qFatal("the call did not fail");
}

// Builds an ApiError directly, with no request made, so errMessage can be tested case by case. A
// status of zero or less means no response was received at all. A body that is not a JSON object
// still gives an ApiResponse, with the raw bytes kept and data filled from whatever object Qt
// manages to parse.
ApiError httpFailure(ApiErrorKind kind, int status, const QByteArray &body, bool socketCause = false)
{
    std::optional<ApiResponse> response;
    if (status > 0) {
        ApiResponse r;
        r.status = status;
        r.bytes = body;
        // An empty body leaves data unset rather than holding an empty object, which is how a
        // reply without a body looks to the client.
        if (!body.isEmpty())
            r.data = QJsonDocument::fromJson(body).object();
        response = r;
    }
    // The method and URL are fixed because errMessage is expected to depend only on the kind, the
    // response and the socket cause.
    return ApiError(kind, "GET", QStringLiteral("http://x/api/y"), {}, response, {}, socketCause);
}

// Makes a scripted answer with a delay of -1. Tests that use it either end it with releaseHeld or
// let the client's own time limit run out first.
DevServer::Scripted held(int status = 200, QJsonValue body = QJsonObject{})
{
    DevServer::Scripted s = answer(status, std::move(body));
    s.delayMs = -1;
    return s;
}

// The API path shared by most tests. Requests reach the server under the client's "/api" base,
// which is why the log checks below spell "/api/haccp/prova".
const QString kPath = QStringLiteral("/haccp/prova");

} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT
private slots:
    // The numeric prefix of each row name groups the cases by the rule that decides the sentence.
    // A server "error" text comes first, then the time-outs, connection errors, certificate
    // problems, cancellation, HTTP statuses, a socket cause, and finally a generic fallback.
    void errMessage_httpFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("socketCause");
        QTest::addColumn<QString>("sentence");
        const int bad = int(ApiErrorKind::BadResponse);
        const QString slow = QStringLiteral("La connessione è lenta o il server non risponde: riprova fra poco.");
        const QString offline = QStringLiteral("Nessuna connessione a internet.");
        // The server's text is returned untrimmed, with its leading and trailing spaces kept.
        QTest::newRow("1 server error text, as it comes") << bad << 400 << QByteArray("{\"error\":\"  Lotto già chiuso \"}")
                                                           << false << QStringLiteral("  Lotto già chiuso ");
        // A non-blank error text wins even over a time-out kind and a 500 status, so the text is
        // checked before the kind.
        QTest::newRow("1 error text beats the kind") << int(ApiErrorKind::ReceiveTimeout) << 500
                                                     << QByteArray("{\"error\":\"Riprova\"}") << false << QStringLiteral("Riprova");
        // A whitespace-only text counts as absent, so the sentence falls back to the status rule:
        // 400 gives the generic sentence carrying the code.
        QTest::newRow("1 blank error gives the status") << bad << 400 << QByteArray("{\"error\":\"   \"}") << false
                                                        << QStringLiteral("Operazione non riuscita (codice 400).");
        // A non-string "error" is ignored, so 403 gives its usual permission sentence.
        QTest::newRow("1 numeric error gives the status") << bad << 403 << QByteArray("{\"error\":12}") << false
                                                          << QStringLiteral("Non hai il permesso per farlo.");
        QTest::newRow("2 connection time-out") << int(ApiErrorKind::ConnectionTimeout) << 0 << QByteArray() << false << slow;
        QTest::newRow("2 receive time-out") << int(ApiErrorKind::ReceiveTimeout) << 0 << QByteArray() << false << slow;
        QTest::newRow("2 send time-out") << int(ApiErrorKind::SendTimeout) << 0 << QByteArray() << false << slow;
        QTest::newRow("3 connection error") << int(ApiErrorKind::ConnectionError) << 0 << QByteArray() << true << offline;
        QTest::newRow("4 certificate") << int(ApiErrorKind::BadCertificate) << 0 << QByteArray() << false
                                       << QStringLiteral("Connessione non sicura: controlla l'indirizzo del server.");
        QTest::newRow("5 cancelled") << int(ApiErrorKind::Cancel) << 0 << QByteArray() << false
                                     << QStringLiteral("Operazione annullata.");
        QTest::newRow("6 401") << bad << 401 << QByteArray() << false << QStringLiteral("Sessione scaduta: accedi di nuovo.");
        QTest::newRow("6 403") << bad << 403 << QByteArray("{}") << false << QStringLiteral("Non hai il permesso per farlo.");
        QTest::newRow("6 404") << bad << 404 << QByteArray() << false << QStringLiteral("Non trovato: forse è stato eliminato.");
        QTest::newRow("6 413") << bad << 413 << QByteArray() << false << QStringLiteral("File troppo grande.");
        QTest::newRow("6 429") << bad << 429 << QByteArray() << false
                               << QStringLiteral("Troppi tentativi: aspetta un momento e riprova.");
        // 502, 503 and 504 share a "server not answering" sentence. Other 5xx codes such as 500
        // and 507 get the general server-error sentence, and 4xx codes without their own sentence
        // (400, 418) give one with the number in it.
        for (int status : {502, 503, 504})
            QTest::addRow("6 %d", status) << bad << status << QByteArray() << false
                                          << QStringLiteral("Il server non risponde, riprova fra poco.");
        QTest::newRow("6 500") << bad << 500 << QByteArray() << false << QStringLiteral("Errore del server, riprova.");
        QTest::newRow("6 507") << bad << 507 << QByteArray() << false << QStringLiteral("Errore del server, riprova.");
        QTest::newRow("6 400") << bad << 400 << QByteArray() << false << QStringLiteral("Operazione non riuscita (codice 400).");
        QTest::newRow("6 418") << bad << 418 << QByteArray() << false << QStringLiteral("Operazione non riuscita (codice 418).");
        // With no status and kind Unknown, the socket cause alone is enough to give the "no
        // internet" sentence. Without it, row 8 falls to the generic one.
        QTest::newRow("7 socket cause") << int(ApiErrorKind::Unknown) << 0 << QByteArray() << true << offline;
        QTest::newRow("8 anything else") << int(ApiErrorKind::Unknown) << 0 << QByteArray() << false
                                         << QStringLiteral("Operazione non riuscita: riprova.");
    }
    void errMessage_httpFailures()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, socketCause);
        QFETCH(QString, sentence);
        // The ApiError is built directly, so no fixture or server is needed for this table.
        const ApiError error = httpFailure(ApiErrorKind(kind), status, body, socketCause);
        QCOMPARE(ApiClient::errMessage(error), sentence);
        // The exception_ptr overload has to give the same sentence as the ApiError overload.
        QCOMPARE(ApiClient::errMessage(std::make_exception_ptr(error)), sentence);
    }

    // Each row throws a different failure type, so errMessage can be checked on errors that do not
    // come from an HTTP call. The final row throws an int to reach the fallback for values that
    // are not exceptions.
    void errMessage_otherFailures_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("sentence");
        // A raw SocketError gets a device-on-the-same-network sentence, unlike ApiError's
        // ConnectionError, which gets "no internet".
        QTest::newRow("1 socket") << Thrower([] { throw SocketError(QStringLiteral("rifiutata")); })
                                  << QStringLiteral("Collegamento non riuscito: controlla che il dispositivo sia acceso e sulla stessa rete.");
        QTest::newRow("2 time-out") << Thrower([] { throw TimeoutError(QStringLiteral("scaduto")); })
                                    << QStringLiteral("Nessuna risposta in tempo: riprova.");
        // A leading "Exception:" is stripped from the message, along with a name joined to it and
        // the whitespace after the colon. "Format_1Exception:\t dato errato" therefore gives "dato
        // errato".
        QTest::newRow("3 Exception: prefix removed") << Thrower([] { throw AppError(QStringLiteral("Exception: Stampante non trovata")); })
                                                     << QStringLiteral("Stampante non trovata");
        QTest::newRow("3 named exception prefix") << Thrower([] { throw AppError(QStringLiteral("Format_1Exception:\t dato errato")); })
                                                  << QStringLiteral("dato errato");
        // The same word in the middle of the text is left alone.
        QTest::newRow("3 prefix only at the start") << Thrower([] { throw AppError(QStringLiteral("Errore Exception: x")); })
                                                    << QStringLiteral("Errore Exception: x");
        QTest::newRow("3 plain text") << Thrower([] { throw ParseError(QStringLiteral("Risposta non leggibile")); })
                                      << QStringLiteral("Risposta non leggibile");
        // A std::runtime_error's what() text is stripped the same way as an AppError message.
        QTest::newRow("3 standard exception") << Thrower([] { throw std::runtime_error("Exception: rotto"); })
                                              << QStringLiteral("rotto");
        // The two permission codes differ in case and form but map to the same sentence.
        QTest::newRow("4 permission") << Thrower([] { throw PlatformError(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("x")); })
                                      << QStringLiteral("Permesso negato: consenti l'accesso dalle impostazioni del telefono.");
        QTest::newRow("4 denied") << Thrower([] { throw PlatformError(QStringLiteral("accessDenied"), std::nullopt); })
                                  << QStringLiteral("Permesso negato: consenti l'accesso dalle impostazioni del telefono.");
        QTest::newRow("5 camera") << Thrower([] { throw PlatformError(QStringLiteral("no_Camera"), QStringLiteral("x")); })
                                  << QStringLiteral("Fotocamera non disponibile su questo dispositivo.");
        // An unrecognised platform code falls back to the platform error's message, or to a fixed
        // sentence when it has none.
        QTest::newRow("6 plug-in message") << Thrower([] { throw PlatformError(QStringLiteral("io"), QStringLiteral("Disco pieno")); })
                                           << QStringLiteral("Disco pieno");
        QTest::newRow("6 plug-in without message") << Thrower([] { throw PlatformError(QStringLiteral("io"), std::nullopt); })
                                                   << QStringLiteral("Operazione non riuscita.");
        QTest::newRow("not an exception") << Thrower([] { throw 42; }) << QStringLiteral("Operazione non riuscita: riprova.");
    }
    // Runs the row's thrower and checks the sentence for whatever it threw.
    void errMessage_otherFailures()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, sentence);
        try {
            thrower();
            // QFAIL returns from the test function rather than throwing, so a thrower that throws
            // nothing ends the row here as a failure.
            QFAIL("nothing thrown");
        } catch (...) {
            QCOMPARE(ApiClient::errMessage(std::current_exception()), sentence);
        }
    }

    // Checks that the auth and environment headers are read from the store on each request, not
    // fixed when the client is created.
    void requestHeaders_followTheStore()
    {
        ApiFixture f;
        f.server().script(QStringLiteral("GET"), kPath, answer(200, QJsonObject{}));
        auto client = f.scope().apiClient();

        // The fixture starts signed out, so this first request must carry neither header.
        await(client->getJson(kPath));
        const auto anonymous = f.server().received().last();
        QVERIFY(anonymous.header("Authorization").isEmpty());
        QVERIFY(anonymous.header("x-environment-id").isEmpty());

        // Signing in after the client was created must still affect its next request.
        const QString token = f.storeSignedIn(ApiFixture::kManager);
        // The year 987 checks that dates are written with four zero-padded year digits, giving
        // "0987-03-05".
        await(client->getJson(kPath, ApiQuery().add(QStringLiteral("dal"), QDate(987, 3, 5))
                                         .add(QStringLiteral("q"), QStringLiteral("a b&c=d+è"))));
        const auto signedIn = f.server().received().last();
        QCOMPARE(signedIn.header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(signedIn.header("x-environment-id"), QByteArray("1"));
        QCOMPARE(signedIn.queryValue(QStringLiteral("dal")), QStringLiteral("0987-03-05"));
        // The value comes back unchanged, so the client must percent-encode space, '&', '=', '+'
        // and non-ASCII letters rather than let them split or change the query.
        QCOMPARE(signedIn.queryValue(QStringLiteral("q")), QStringLiteral("a b&c=d+è"));
    }

    // Checks which methods send a JSON body and with what Content-Type.
    void jsonBodies_andTheirAbsence()
    {
        ApiFixture f;
        for (const char *method : {"POST", "PUT", "DELETE"})
            f.server().script(QString::fromLatin1(method), kPath, answer(200, QJsonObject{{QStringLiteral("ok"), true}}));
        auto client = f.scope().apiClient();
        const QJsonObject body{{QStringLiteral("id"), 7}, {QStringLiteral("nota"), QStringLiteral("x")}};

        QCOMPARE(await(client->postJson(kPath, body)).data.toObject().value(QStringLiteral("ok")), QJsonValue(true));
        QCOMPARE(f.server().received().last().jsonObject(), body);
        QCOMPARE(f.server().received().last().header("Content-Type"), QByteArray("application/json"));
        // postJson without a body sends an empty body, not a JSON "null" or "{}".
        await(client->postJson(kPath));
        QVERIFY(f.server().received().last().body.isEmpty());
        await(client->putJson(kPath, body));
        QCOMPARE(f.server().received().last().method, QStringLiteral("PUT"));
        QCOMPARE(f.server().received().last().jsonObject(), body);
        // DELETE goes out without a body.
        await(client->deleteJson(kPath));
        QCOMPARE(f.server().received().last().method, QStringLiteral("DELETE"));
        QVERIFY(f.server().received().last().body.isEmpty());
    }

    // Checks how the stored server base is normalised, and that a change reaches a client created
    // earlier.
    void serverAddress_trailingSlashDropped_andChangesApplyAtOnce()
    {
        ApiFixture f;
        DevServer other;
        // A second server on its own port, so a request that still went to the first one can be
        // told apart.
        QVERIFY(other.listen() != 0);
        f.server().script(QStringLiteral("GET"), kPath, answer(200, QJsonObject{}));
        other.script(QStringLiteral("GET"), kPath, answer(200, QJsonObject{}));
        auto client = f.scope().apiClient();

        // Both trailing slashes are dropped before "/api" is added, so the resulting URLs never
        // contain "//api".
        await(f.storage().setServerBase(f.server().baseUrl() + QStringLiteral("//")));
        QCOMPARE(client->baseUrl(), f.server().baseUrl() + QStringLiteral("/api"));
        await(client->getJson(kPath));
        QCOMPARE(f.server().received(QStringLiteral("GET"), kPath).size(), 1);

        // The same client object follows the new base without being recreated.
        await(f.storage().setServerBase(other.baseUrl()));
        await(client->getJson(kPath));
        QCOMPARE(other.received(QStringLiteral("GET"), kPath).size(), 1);
        // The first server still has only the earlier request.
        QCOMPARE(f.server().received().size(), 1);
    }

    // A 401 ends the session only when the rejected request carried the token that is stored now.
    void unauthorized_clearsOnlyTheTokenThatWasSent_data()
    {
        QTest::addColumn<QString>("sentWith"); // "none", "stored" or "other"
        QTest::addColumn<bool>("clears");
        QTest::newRow("no token stored") << "none" << false;
        QTest::newRow("the stored token") << "stored" << true;
        QTest::newRow("another token") << "other" << false;
    }
    void unauthorized_clearsOnlyTheTokenThatWasSent()
    {
        QFETCH(QString, sentWith);
        QFETCH(bool, clears);
        // A null QString builds a signed-out fixture. The other two rows sign in as the manager.
        ApiFixture f(sentWith == QLatin1String("none") ? QString() : ApiFixture::kManager);
        f.server().script(QStringLiteral("GET"), kPath, answer(401));
        const auto tokenBefore = f.storage().token();
        const auto userBefore = f.storage().user();
        auto client = f.scope().apiClient();

        // The third argument sends "vecchio" instead of the stored token, so the 401 applies to a
        // token the store does not hold.
        const auto failure = failureOf(client->getJson(
            kPath, {}, sentWith == QLatin1String("other") ? std::optional<QString>(QStringLiteral("vecchio")) : std::nullopt));
        test::settle();

        QCOMPARE(apiError(failure).status(), 401);
        QCOMPARE(ApiClient::errMessage(failure), QStringLiteral("Sessione scaduta: accedi di nuovo."));
        // The session-expired signal counts one event only when the stored session was cleared.
        QCOMPARE(f.scope().sessioneScaduta().value(), clears ? 1 : 0);
        if (clears) {
            QVERIFY(!f.storage().token());
            QVERIFY(!f.storage().user());
            QVERIFY(!f.prefs().contains(AuthStorage::kCurrentUser));
        } else {
            QCOMPARE(f.storage().token(), tokenBefore);
            QCOMPARE(f.storage().user(), userBefore);
        }
        if (sentWith == QLatin1String("none"))
            QVERIFY(f.server().received().last().header("Authorization").isEmpty());

        // A session the server refused sends nothing more from its client, without a token or
        // with the next one.
        const qsizetype sent = f.server().received().size();
        const auto next = failureOf(client->postJson(QStringLiteral("/haccp/temperature-logs"), QJsonObject{}));
        // After a clearing 401 the client sends nothing more, so the count stays at "sent".
        // Otherwise this POST reaches the server and the count grows by one.
        QCOMPARE(f.server().received().size(), sent + (clears ? 0 : 1));
        // The client remembers that its session ended, which is what stops later requests before
        // they go out.
        QCOMPARE(client->sessionEnded(), clears);
        if (clears)
            QCOMPARE(ApiClient::errMessage(next), QStringLiteral("Sessione scaduta: accedi di nuovo."));
    }

    // The client of a session that a new one replaced sends nothing more; the new one does.
    void newSession_theOldClientSendsNothingMore()
    {
        // The client is taken before logout and login, so it belongs to the replaced session.
        ApiFixture f(ApiFixture::kManager);
        auto old = f.scope().apiClient();
        await(f.scope().authController().logout());
        QVERIFY(await(f.scope().authController().login(ApiFixture::kEmployee, ApiFixture::kPassword)));
        // Drops the login traffic, so the empty check below is about the old client's POST alone.
        f.server().clearReceived();
        test::LogCapture log;

        const auto failure = failureOf(old->postJson(QStringLiteral("/haccp/temperature-logs"), QJsonObject{}));

        QCOMPARE(ApiClient::errMessage(failure), QStringLiteral("Sessione scaduta: accedi di nuovo."));
        QVERIFY(f.server().received().isEmpty());
        // The refused call is logged with the arrow form used for real results, ending in
        // "cancel".
        QVERIFY(log.contains(QStringLiteral("POST ") + f.server().baseUrl() + QStringLiteral("/api/haccp/temperature-logs → cancel")));
        // The scope's current client belongs to the new session and still reaches the server.
        await(f.scope().apiClient()->getJson(QStringLiteral("/auth/me")));
        QCOMPARE(f.server().received().size(), 1);
    }

    // Only the conflict code ENVIRONMENT_GONE clears the selected environment. Any other 409 code
    // is passed through unchanged.
    void conflict_onlyEnvironmentGoneDropsTheChoice_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("gone");
        QTest::newRow("environment gone") << "ENVIRONMENT_GONE" << true;
        QTest::newRow("other conflict") << "COMPILAZIONE_CAMBIATA" << false;
    }
    void conflict_onlyEnvironmentGoneDropsTheChoice()
    {
        QFETCH(QString, code);
        QFETCH(bool, gone);
        ApiFixture f(ApiFixture::kAdmin);
        // Environment 2 is chosen first, so the test can see whether the 409 cleared the choice.
        await(f.storage().setSelectedEnvironmentId(2));
        f.server().script(QStringLiteral("POST"), kPath,
                          answer(409, QJsonObject{{QStringLiteral("error"), QStringLiteral("Conflitto")}, {QStringLiteral("code"), code}}));
        test::LogCapture log;

        const auto failure = failureOf(f.scope().apiClient()->postJson(kPath, QJsonObject{}));

        QCOMPARE(apiError(failure).code(), code);
        // errMessage shows the server's "error" text for a 409, whatever the code.
        QCOMPARE(ApiClient::errMessage(failure), QStringLiteral("Conflitto"));
        QCOMPARE(f.scope().ambienteSparito().value(), gone ? 1 : 0);
        QCOMPARE(f.storage().selectedEnvironmentId(), gone ? std::nullopt : std::optional<qint64>(2));
        // Neither conflict signs the user out.
        QVERIFY(f.storage().token());
        // Network lines in the log carry the "[RETE] " tag, and a failure with server text ends in
        // "→ status — text".
        QVERIFY(log.contains(QStringLiteral("[RETE] ")));
        QVERIFY(log.contains(QStringLiteral("POST ") + f.server().baseUrl() + QStringLiteral("/api/haccp/prova → 409 — Conflitto")));
    }

    // Here the DevServer itself answers ENVIRONMENT_GONE, because the selected environment was
    // removed from its store.
    void environmentGone_reportedByTheServerForARemovedEnvironment()
    {
        ApiFixture f(ApiFixture::kAdmin);
        await(f.storage().setSelectedEnvironmentId(2));
        f.server().store().removeEnvironment(2);

        const auto failure = failureOf(f.scope().apiClient()->getJson(QStringLiteral("/auth/me")));

        QCOMPARE(apiError(failure).code(), QStringLiteral("ENVIRONMENT_GONE"));
        QCOMPARE(f.scope().ambienteSparito().value(), 1);
        // The choice is removed from the saved preferences as well, not only from memory.
        QVERIFY(!f.prefs().contains(AuthStorage::kSelectedEnvId));
    }

    // Checks that a token sent back in the x-token-rinnovato header replaces the stored one only
    // when the request carried that stored token.
    void renewedToken_replacesOnlyTheTokenThatWasSent()
    {
        ApiFixture f(ApiFixture::kManager);
        auto client = f.scope().apiClient();
        const QString first = *f.storage().token();

        // Makes the server attach a fresh token to its answers.
        f.server().setTokenRenewal(true);
        const ApiResponse renewed = await(client->getJson(QStringLiteral("/auth/me")));
        const QString second = QString::fromUtf8(renewed.header("x-token-rinnovato"));
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(f.storage().token(), second);

        // Sent with another token: the renewal is dropped.
        auto *user = f.server().store().userByEmail(ApiFixture::kEmployee);
        // The request uses the employee's token, so the renewal that comes back belongs to another
        // session and must not change the store.
        await(client->getJson(QStringLiteral("/auth/me"), {}, f.server().store().issueToken(user->id)));
        QCOMPARE(f.storage().token(), second);

        // An empty header changes nothing.
        f.server().setTokenRenewal(false);
        // A renewal header present with an empty value must be ignored.
        DevServer::Scripted empty = answer(200, QJsonObject{});
        empty.headers = {{QByteArrayLiteral("x-token-rinnovato"), QByteArray()}};
        f.server().script(QStringLiteral("GET"), kPath, empty);
        await(client->getJson(kPath));
        QCOMPARE(f.storage().token(), second);
    }

    // Answers to requests made under a session that has since ended must change neither the newer
    // token nor the session-expired count.
    void answersAfterSignOut_cannotTouchTheNewerToken()
    {
        ApiFixture f(ApiFixture::kManager);
        // A held GET answer carrying a renewal, and a held POST answer with 401, both for the
        // manager's token.
        DevServer::Scripted renewal = held(200, QJsonObject{});
        renewal.headers = {{QByteArrayLiteral("x-token-rinnovato"), QByteArrayLiteral("rinnovo-vecchio")}};
        f.server().script(QStringLiteral("GET"), kPath, renewal);
        f.server().script(QStringLiteral("POST"), kPath, held(401));
        auto client = f.scope().apiClient();
        auto renewalCall = client->getJson(kPath);
        auto rejectedCall = client->postJson(kPath);
        // Both requests must have reached the server before the session changes, so their answers
        // arrive only afterwards.
        QVERIFY(test::waitFor([&] { return f.server().received().size() == 2; }));

        await(f.scope().authController().logout());
        QVERIFY(await(f.scope().authController().login(ApiFixture::kEmployee, ApiFixture::kPassword)));
        const auto newer = f.storage().token();
        QVERIFY(newer);
        // The two held answers now arrive after the employee's login.
        f.server().releaseHeld();

        await(std::move(renewalCall));
        // The 401 still fails its own call.
        QCOMPARE(apiError(failureOf(std::move(rejectedCall))).status(), 401);
        test::settle();
        QCOMPARE(f.storage().token(), newer);
        QCOMPARE(f.storage().user()->email, ApiFixture::kEmployee);
        // The 401 was for the replaced token, so it was not counted as an expiry of the current
        // session.
        QCOMPARE(f.scope().sessioneScaduta().value(), 0);
    }

    void slowAnswer_timesOutWithTheInjectedClock_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("GET") << "GET";
        QTest::newRow("POST with a body") << "POST";
    }
    // The fake clock controls the receive limit. The test waits until that timer is running before
    // moving the clock, because moving it sooner would not affect a timer that has not started
    // yet.
    void slowAnswer_timesOutWithTheInjectedClock()
    {
        QFETCH(QString, method);
        ApiFixture f;
        f.server().script(method, kPath, held());
        test::LogCapture log;
        auto client = f.scope().apiClient();
        auto call = method == QLatin1String("GET") ? client->getJson(kPath)
                                                   : client->postJson(kPath, QJsonObject{{QStringLiteral("a"), 1}});
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));
        // The network thread tells the client the request is out a little after the server has it.
        QVERIFY(test::waitFor([&] { return f.clock().hasActiveTimer(ApiTimeouts{}.receiveMs); }));

        // Together the two steps make 30 000 ms. One millisecond before that the call must still
        // be pending.
        f.clock().advance(29'999);
        test::settle();
        QVERIFY(!call.isReady());
        // The last millisecond ends the call, and failureOf collects its time-out.
        f.clock().advance(1);
        const auto failure = failureOf(std::move(call));

        QCOMPARE(apiError(failure).kind(), ApiErrorKind::ReceiveTimeout);
        QCOMPARE(ApiClient::errMessage(failure),
                 QStringLiteral("La connessione è lenta o il server non risponde: riprova fra poco."));
        // The log names the failure kind after the arrow, followed by the method from the row.
        QVERIFY(log.contains(method + u' ' + f.server().baseUrl() + QStringLiteral("/api/haccp/prova → receiveTimeout")));
    }

    // 15 000 ms of fake time pass before the client has learned that the request went out, so the
    // connection-phase limit fires instead of the receive one.
    void nothingHeardAtAll_isAConnectionTimeout()
    {
        ApiFixture f;
        f.server().script(QStringLiteral("GET"), kPath, held());
        auto call = f.scope().apiClient()->getJson(kPath);
        // Before the loop runs the client has heard nothing of the connection.
        f.clock().advance(15'000);
        const auto failure = failureOf(std::move(call));
        QCOMPARE(apiError(failure).kind(), ApiErrorKind::ConnectionTimeout);
        QCOMPARE(ApiClient::errMessage(failure),
                 QStringLiteral("La connessione è lenta o il server non risponde: riprova fra poco."));
    }

    // Malformed or cut-off answers: each row gives the error kind, the word logged after the
    // arrow, and the sentence shown to the user.
    void brokenAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("sentence");
        // A 200 whose body is not JSON becomes an Unknown error with the generic sentence, not a
        // BadResponse.
        QTest::newRow("success that is not JSON") << 200 << QByteArray("{non json") << false << int(ApiErrorKind::Unknown)
                                                  << "unknown" << QStringLiteral("Operazione non riuscita: riprova.");
        // A failing status keeps its own sentence even when the body cannot be parsed.
        QTest::newRow("server error that is not JSON") << 500 << QByteArray("<html>") << false << int(ApiErrorKind::BadResponse)
                                                       << "500" << QStringLiteral("Errore del server, riprova.");
        QTest::newRow("not found without a body") << 404 << QByteArray() << false << int(ApiErrorKind::BadResponse) << "404"
                                                  << QStringLiteral("Non trovato: forse è stato eliminato.");
        // The server closes the connection without answering, which counts as a connection error.
        QTest::newRow("dropped connection") << 200 << QByteArray() << true << int(ApiErrorKind::ConnectionError)
                                            << "connectionError" << QStringLiteral("Nessuna connessione a internet.");
    }
    void brokenAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, raw);
        QFETCH(bool, drop);
        QFETCH(int, kind);
        QFETCH(QString, logged);
        QFETCH(QString, sentence);
        ApiFixture f;
        DevServer::Scripted s = answer(status);
        // An empty raw column keeps the default body of answer(status).
        if (!raw.isEmpty())
            s.rawBody = raw;
        s.drop = drop;
        f.server().script(QStringLiteral("GET"), kPath, s);
        test::LogCapture log;

        const auto failure = failureOf(f.scope().apiClient()->getJson(kPath));

        QCOMPARE(int(apiError(failure).kind()), kind);
        QCOMPARE(ApiClient::errMessage(failure), sentence);
        QVERIFY(log.contains(QStringLiteral("GET ") + f.server().baseUrl() + QStringLiteral("/api/haccp/prova → ") + logged));
    }

    // Nothing listens on the port the fixture now points at, so the connect attempt fails at once.
    void unreachableServer_isAConnectionError()
    {
        ApiFixture f;
        f.pointAtClosedPort();
        const auto failure = failureOf(f.scope().apiClient()->getJson(kPath));
        QCOMPARE(apiError(failure).kind(), ApiErrorKind::ConnectionError);
        QCOMPARE(ApiClient::errMessage(failure), QStringLiteral("Nessuna connessione a internet."));
    }

    // Checks how multipart uploads are encoded and that downloads return the body bytes untouched.
    void upload_sendsMultipartParts_andDownloadGivesRawBytes()
    {
        ApiFixture f(ApiFixture::kManager);
        f.server().script(QStringLiteral("POST"), QStringLiteral("/haccp/upload-photo"),
                          answer(200, QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/1.jpg")}}));
        // Binary bytes with an explicit length, so the part has to be copied byte for byte.
        const QByteArray jpeg("\xff\xd8\xff\xe0 foto", 10);
        const ApiResponse uploaded = await(f.scope().apiClient()->upload(
            QStringLiteral("/haccp/upload-photo"),
            {{QStringLiteral("photo"), jpeg, QStringLiteral("frigo \"1\".jpg"), QByteArrayLiteral("image/jpeg")},
             {QStringLiteral("nota"), QByteArrayLiteral("ciao"), {}, {}}}));
        QCOMPARE(uploaded.data.toObject().value(QStringLiteral("url")).toString(), QStringLiteral("/media/1.jpg"));
        const auto request = f.server().received().last();
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        // The quotes in the file name reach the Content-Disposition header as %22 and do not end
        // the quoted value.
        QVERIFY(request.body.contains("name=\"photo\"; filename=\"frigo %221%22.jpg\""));
        QVERIFY(request.body.contains(jpeg));
        // A part with no file name or type is sent as a plain form field.
        QVERIFY(request.body.contains("name=\"nota\""));
        QCOMPARE(request.header("Authorization"), "Bearer " + f.storage().token()->toUtf8());

        DevServer::Scripted pdf = answer(200);
        // The explicit length keeps the embedded zero byte, which a C-string constructor would cut
        // off.
        pdf.rawBody = QByteArray("%PDF-1.4 \x00\x01", 11);
        pdf.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/pdf")}};
        f.server().script(QStringLiteral("GET"), QStringLiteral("/documents/3/download"), pdf);
        const ApiResponse downloaded = await(f.scope().apiClient()->downloadBytes(QStringLiteral("/documents/3/download")));
        // The bytes come back exactly as sent, with no JSON parsing applied.
        QCOMPARE(downloaded.bytes, *pdf.rawBody);
    }

    // Runs the same cross-origin redirect check on both the JSON path and the byte-download path.
    void redirects_neverCarryTheTokenToAnotherOrigin_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("JSON call") << false;
        QTest::newRow("byte download") << true;
    }
    void redirects_neverCarryTheTokenToAnotherOrigin()
    {
        QFETCH(bool, download);
        ApiFixture f(ApiFixture::kManager);
        const QString token = *f.storage().token();
        test::RawHttpServer elsewhere;
        // Whatever answers at the other address would offer a renewal header. That header must
        // never reach the store.
        elsewhere.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nx-token-rinnovato: straniero\r\nContent-Length: 2";
        DevServer::Scripted moved = answer(302);
        // The absolute Location points at a different port, which counts as a different origin.
        moved.headers = {{QByteArrayLiteral("Location"), (elsewhere.baseUrl() + QStringLiteral("/api/haccp/prova")).toUtf8()}};
        f.server().script(QStringLiteral("GET"), kPath, moved);
        test::LogCapture log;

        auto client = f.scope().apiClient();
        auto call = download ? client->downloadBytes(kPath) : client->getJson(kPath);
        const auto failure = failureOf(std::move(call));

        QVERIFY(failure);
        QCOMPARE(ApiClient::errMessage(failure),
                 QStringLiteral("Il server ha rimandato la richiesta a un altro indirizzo: per sicurezza l'operazione è "
                                "stata bloccata. Controlla l'indirizzo del server."));
        // The redirect is logged as the result of the original request.
        QVERIFY(log.contains(QStringLiteral("GET ") + f.server().baseUrl() + QStringLiteral("/api/haccp/prova → 302")));
        test::settle();
        // The other server never received a request, so the Authorization header never left the
        // original origin.
        QVERIFY(elsewhere.heads().isEmpty());
        // The token is unchanged and there was no session expiry, so a blocked redirect is neither
        // a renewal nor a sign-out.
        QCOMPARE(f.storage().token(), token);
        QCOMPARE(f.scope().sessioneScaduta().value(), 0);
    }

    // A relative Location stays on the same origin and is followed with the original headers.
    void sameOriginRedirect_isFollowedWithItsHeaders()
    {
        ApiFixture f(ApiFixture::kManager);
        DevServer::Scripted moved = answer(307);
        moved.headers = {{QByteArrayLiteral("Location"), QByteArrayLiteral("/api/haccp/nuova")}};
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/vecchia"), moved);
        DevServer::Scripted there = answer(200, QJsonObject{{QStringLiteral("n"), 2}});
        there.headers = {{QByteArrayLiteral("x-token-rinnovato"), QByteArrayLiteral("rinnovato")}};
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/nuova"), there);
        const QString token = *f.storage().token();

        const ApiResponse reply = await(f.scope().apiClient()->getJson(QStringLiteral("/haccp/vecchia")));

        QCOMPARE(reply.data.toObject().value(QStringLiteral("n")), QJsonValue(2));
        const auto followed = f.server().received().last();
        QCOMPARE(followed.path, QStringLiteral("/haccp/nuova"));
        // The followed request still carries the bearer token.
        QCOMPARE(followed.header("Authorization"), "Bearer " + token.toUtf8());
        // A renewal on the answer at the end of a followed redirect is applied.
        QCOMPARE(f.storage().token(), QStringLiteral("rinnovato"));
    }

    // A renewal is accepted only from the server the store names at the moment the answer arrives.
    void renewal_onlyFromTheServerNamedNow()
    {
        ApiFixture f(ApiFixture::kManager);
        const QString token = *f.storage().token();
        // The answer is held, so the address can change while it is on its way.
        DevServer::Scripted renewing = held(200, QJsonObject{});
        renewing.headers = {{QByteArrayLiteral("x-token-rinnovato"), QByteArrayLiteral("da-un-altro-server")}};
        f.server().script(QStringLiteral("GET"), kPath, renewing);
        auto call = f.scope().apiClient()->getJson(kPath);
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));

        // The address changes while the answer is on its way: that server no longer speaks for us.
        await(f.storage().setServerBase(QStringLiteral("http://127.0.0.1:1")));
        f.server().releaseHeld();
        await(std::move(call));
        // The call succeeds, but the renewal from the old address is dropped.
        QCOMPARE(f.storage().token(), token);
    }

    // Two ways a body can grow without end: a declared length above the cap, and no length with
    // the connection held open.
    void endlessBody_isCutOffAtTheCap_data()
    {
        QTest::addColumn<QByteArray>("head");
        const QByteArray ok("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        QTest::newRow("declared too large") << ok + "Content-Length: 50000001";
        QTest::newRow("no length, no end") << ok + "Connection: close";
    }
    void endlessBody_isCutOffAtTheCap()
    {
        QFETCH(QByteArray, head);
        ApiFixture f(ApiFixture::kManager);
        test::RawHttpServer endless;
        endless.head = head;
        endless.body = "[";
        // The raw server keeps writing body bytes after the first "[" until the client closes the
        // connection.
        endless.endless = true;
        await(f.storage().setServerBase(endless.baseUrl()));
        test::LogCapture log;

        const auto failure = failureOf(f.scope().apiClient()->getJson(kPath));

        QCOMPARE(ApiClient::errMessage(failure),
                 QStringLiteral("La risposta del server è troppo grande: operazione interrotta."));
        // Going over the cap is logged as an unknown failure, and errMessage gives its own "answer
        // too large" sentence.
        QVERIFY(log.contains(QStringLiteral("GET ") + endless.baseUrl() + QStringLiteral("/api/haccp/prova → unknown")));
        // The client closes every connection once the cap is hit, so the server stops writing.
        QVERIFY(test::waitFor([&] { return endless.allClosed(); }));
        // What the client took in stays near the cap: the cap plus the reply's small read buffer.
        // What the server managed to write is not ours to bound (the kernel's loopback buffers
        // grow with the load of the machine).
        const QString cause = apiError(failure).cause();
        // The cause text reports how many bytes were read before the cut. The pattern captures
        // that number.
        const auto read = QRegularExpression(QStringLiteral("dopo (\\d+) byte letti")).match(cause);
        QVERIFY2(read.hasMatch(), qPrintable(cause));
        const qint64 cap = ApiTimeouts().json.maxBytes;
        QVERIFY2(read.captured(1).toLongLong() < cap + 4'000'000, qPrintable(cause));
    }

    // A body that trickles in one byte at a time must still fail at the total limit, even though
    // each byte restarts the wait for the next one.
    void tricklingBody_failsAtTheTotalTimeLimit()
    {
        ApiFixture f(ApiFixture::kManager);
        test::RawHttpServer trickle;
        trickle.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000";
        trickle.body = "[";
        await(f.storage().setServerBase(trickle.baseUrl()));
        // A byte now and then would keep restarting the wait for the next one: only the total
        // limit ends such a body. Here that wait is long enough never to run out.
        ApiTimeouts patient;
        patient.receiveMs = 3'600'000;
        // A client built directly with its own time limits. It shares the fixture's storage, clock
        // and counters with the scope's client.
        auto client = std::make_shared<ApiClient>(f.storage(), f.clock(), f.scope().sessioneScaduta(),
                                                  f.scope().ambienteSparito(), f.scope().scrittureInRete(), patient);
        const int limit = patient.json.totalMs;
        // No timer of that length may exist before the call, so the wait below can only be
        // satisfied by this call's total-limit timer.
        QVERIFY(!f.clock().hasActiveTimer(limit));
        auto call = client->getJson(kPath);

        // The limit counts from the headers: the clock moves only once the client has them (its
        // total limit runs and its wait for the next byte has started), and then only once it
        // has read each byte sent (that wait started again at the present time). Moved sooner,
        // a timer of the client would run out on fake time the client had not lived through.
        QVERIFY(test::waitFor([&] { return f.clock().hasActiveTimer(limit) && f.clock().hasTimerStartedNow(patient.receiveMs); }));
        int elapsed = 0;
        // Each step advances the fake clock by one second, sends one more byte, and waits until
        // the client has either ended or restarted its wait for the next byte. The bound of twice
        // the limit stops the loop if the limit never fires.
        while (!call.isReady() && elapsed < 2 * limit) {
            f.clock().advance(1000);
            elapsed += 1000;
            trickle.sendMore(" ");
            QVERIFY2(test::waitFor([&] { return call.isReady() || f.clock().hasTimerStartedNow(patient.receiveMs); }),
                     qPrintable(QString::number(elapsed)));
        }
        // The call ends on the first one-second step that reaches the limit. The equality
        // therefore also requires the limit to be a whole number of seconds.
        QCOMPARE(elapsed, limit);
        const auto failure = failureOf(std::move(call));
        QCOMPARE(apiError(failure).kind(), ApiErrorKind::ReceiveTimeout);
        QCOMPARE(ApiClient::errMessage(failure),
                 QStringLiteral("La connessione è lenta o il server non risponde: riprova fra poco."));
    }

    // While a first-frame wait exists, the client's requests are held back, not sent.
    void requests_waitWhileTheFirstFrameIsAwaited()
    {
        ApiFixture f;
        const QString other = kPath + QStringLiteral("/altro");
        f.server().script(QStringLiteral("GET"), kPath, answer(200, QJsonObject{{QStringLiteral("n"), 1}}));
        f.server().script(QStringLiteral("GET"), other, answer(200, QJsonObject{}));
        // Creating this object starts the wait. Destroying it on the reset below lets held
        // requests go out.
        auto attesa = std::make_unique<AttesaPrimoFrame>();
        auto call = f.scope().apiClient()->getJson(kPath);

        // The server answers meanwhile: a request made apart from the client comes and goes.
        QNetworkAccessManager nam;
        // A request made outside the client shows that the server is up and answering during the
        // wait.
        std::unique_ptr<QNetworkReply> apart(
            nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(f.server().port()).arg(other)))));
        QVERIFY(test::waitFor([&] { return apart->isFinished(); }));
        // The single request received is the side request, so the client's call has not gone out
        // yet.
        QCOMPARE(f.server().received().size(), 1);

        attesa.reset();
        // The held call goes out only now, and still gets its answer.
        QCOMPARE(await(std::move(call)).data.toObject().value(QStringLiteral("n")), QJsonValue(1));
        QCOMPARE(f.server().received().size(), 2);
        QCOMPARE(f.server().received().last().path, kPath);
    }

    // A call already on its way finishes normally after a new session replaces its client, and the
    // old client is then destroyed.
    void oldClient_finishesItsCallAfterANewSession()
    {
        ApiFixture f(ApiFixture::kAdmin);
        f.server().script(QStringLiteral("GET"), kPath, held(200, QJsonObject{{QStringLiteral("n"), 1}}));
        // Only a weak pointer is kept, so the test itself never keeps the old client alive.
        std::weak_ptr<ApiClient> old = f.scope().apiClient();
        auto call = f.scope().apiClient()->getJson(kPath);
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));

        // Selecting an environment gives the scope a new client.
        await(f.scope().authController().selectEnvironment(1));
        QVERIFY(f.scope().apiClient() != old.lock());
        f.server().releaseHeld();

        QCOMPARE(await(std::move(call)).data.toObject().value(QStringLiteral("n")), QJsonValue(1));
        test::settle();
        // Once the call is over and pending work has run, nothing owns the old client any more.
        QVERIFY(old.expired());
    }
    // Every call but a GET is counted as a write on its way from the moment it is asked for
    // until it ends: with its answer, a refusal or its time limit.
    void writes_areCountedUntilTheyEnd_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("fine");
        QTest::addColumn<bool>("scrittura");
        QTest::newRow("GET") << "GET" << "answer" << false;
        QTest::newRow("download") << "download" << "answer" << false;
        QTest::newRow("POST answered") << "POST" << "answer" << true;
        QTest::newRow("PUT refused") << "PUT" << "500" << true;
        QTest::newRow("DELETE timed out") << "DELETE" << "timeout" << true;
        QTest::newRow("upload answered") << "upload" << "answer" << true;
        QTest::newRow("upload timed out") << "upload" << "timeout" << true;
    }
    // Each row picks a call type and how it ends: answered, refused with 500, or timed out on the
    // fake clock.
    void writes_areCountedUntilTheyEnd()
    {
        QFETCH(QString, call);
        QFETCH(QString, fine);
        QFETCH(bool, scrittura);
        ApiFixture f;
        // Upload goes out as POST and download as GET, so the server is scripted under the method
        // actually sent.
        const QString method = call == QLatin1String("upload") ? QStringLiteral("POST")
            : call == QLatin1String("download")                ? QStringLiteral("GET")
                                                               : call;
        f.server().script(method, kPath, held(fine == QLatin1String("500") ? 500 : 200));
        const StateValue<int> &inRete = f.scope().scrittureInRete();
        auto client = f.scope().apiClient();
        // Builds the task for the row's call type. Any other value, such as "upload", falls
        // through to the multipart upload at the end.
        const auto chiama = [&]() -> QCoro::Task<ApiResponse> {
            const QJsonObject body{{QStringLiteral("a"), 1}};
            if (call == QLatin1String("GET"))
                return client->getJson(kPath);
            if (call == QLatin1String("download"))
                return client->downloadBytes(kPath);
            if (call == QLatin1String("POST"))
                return client->postJson(kPath, body);
            if (call == QLatin1String("PUT"))
                return client->putJson(kPath, body);
            if (call == QLatin1String("DELETE"))
                return client->deleteJson(kPath);
            return client->upload(kPath, {{QStringLiteral("file"), QByteArray(1000, 'x'), QStringLiteral("a.pdf"), "application/pdf"}});
        };
        auto task = chiama();
        // Counted at once, before anything has gone out.
        QCOMPARE(inRete.value(), scrittura ? 1 : 0);
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));
        QCOMPARE(inRete.value(), scrittura ? 1 : 0);

        // A time-out is forced by advancing the clock by the receive limit once that timer is
        // running. The held answer is never released.
        if (fine == QLatin1String("timeout")) {
            QVERIFY(test::waitFor([&] { return f.clock().hasActiveTimer(ApiTimeouts{}.receiveMs); }));
            f.clock().advance(ApiTimeouts{}.receiveMs);
        } else {
            f.server().releaseHeld();
        }
        const auto failure = failureOf(std::move(task));
        // Only the "answer" rows succeed. The 500 and the time-out both fail the task.
        QCOMPARE(failure != nullptr, fine != QLatin1String("answer"));
        // The count drops back to zero whether the call succeeded or failed.
        QCOMPARE(inRete.value(), 0);
    }

    // A write of a client a new session has replaced still counts until its answer.
    void oldClientsWrite_staysCountedAfterANewSession()
    {
        ApiFixture f(ApiFixture::kAdmin);
        f.server().script(QStringLiteral("POST"), kPath, held());
        auto call = f.scope().apiClient()->postJson(kPath, QJsonObject{});
        QVERIFY(test::waitFor([&] { return !f.server().received().isEmpty(); }));

        await(f.scope().authController().selectEnvironment(1));
        // Changing the session neither clears nor resets the count of the old client's write.
        QCOMPARE(f.scope().scrittureInRete().value(), 1);
        f.server().releaseHeld();
        await(std::move(call));
        QCOMPARE(f.scope().scrittureInRete().value(), 0);
    }
};

// Builds main with a QCoreApplication. The .moc include below is needed because ApiClientTest
// declares Q_OBJECT inside this source file.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "tst_api_client.moc"
