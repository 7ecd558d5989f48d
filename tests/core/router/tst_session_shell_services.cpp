/*
 * Tests SessionShellServices against the scripted server of ApiFixture. Each case builds a
 * fixture, scripts an answer for a path, builds the services on the fixture's scope and awaits a
 * call. Hidden entries go through GET /haccp/moduli. Published guides go through GET
 * /public/guide, and the cases check both the parsed list and that the request carried no
 * Authorization or x-environment-id header. Time-outs are driven by advancing the fixture's fake
 * clock by kGuideTimeoutMs while the guide call waits in a detached coroutine.
 */
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/router/session_shell_services.h"
#include "core/state/state_scope.h"
#include "support/api_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace haccp;
using test::ApiFixture;
using test::await;

class SessionShellServicesTest : public QObject {
    Q_OBJECT
private slots:
    void hiddenEntries_roundTripThroughTheBackend()
    {
        ApiFixture f(ApiFixture::kManager);
        SessionShellServices services(f.scope());
        // A fresh fixture has no hidden entries, so the first read is empty; the save followed by
        // a read shows the server keeps the list in the order it was sent.
        QCOMPARE(await(services.moduliEVoci()), QStringList());
        await(services.salvaVociNascoste({QStringLiteral("merce"), QStringLiteral("olio")}));
        QCOMPARE(await(services.moduliEVoci()), QStringList({QStringLiteral("merce"), QStringLiteral("olio")}));
    }

    void hiddenEntries_keysReadAsText()
    {
        ApiFixture f(ApiFixture::kManager);
        devserver::DevServer::Scripted scripted;
        // The server answers a number beside a string; the expected list shows the number 5 comes
        // back as the text "5" rather than being dropped.
        scripted.body = QJsonObject{{QStringLiteral("nascosti"), QJsonArray{5, QStringLiteral("merce")}}};
        f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/moduli"), scripted);
        SessionShellServices services(f.scope());
        QCOMPARE(await(services.moduliEVoci()), QStringList({QStringLiteral("5"), QStringLiteral("merce")}));
    }

    void publishedGuides_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("expected");
        // The result follows a fixed order, not the server's: "utenti", "home", "primi-passi" come
        // back as "primi-passi", "home", "utenti", and "sconosciuta" is left out.
        QTest::newRow("kept in the fixed order, unknown ignored")
            << 200 << R"({"guide": ["utenti", "home", "sconosciuta", "primi-passi"]})"
            << QStringList{QStringLiteral("primi-passi"), QStringLiteral("home"), QStringLiteral("utenti")};
        QTest::newRow("missing list") << 200 << "{}" << QStringList();
        QTest::newRow("not a list") << 200 << R"({"guide": "home"})" << QStringList();
        QTest::newRow("not JSON") << 200 << "<html>" << QStringList();
        QTest::newRow("status other than 200") << 503 << R"({"guide": ["home"]})" << QStringList();
    }
    void publishedGuides()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, expected);
        ApiFixture f(ApiFixture::kManager);
        devserver::DevServer::Scripted scripted;
        scripted.status = status;
        // rawBody is used so that a body which is not JSON, such as "<html>", reaches the client
        // as written.
        scripted.rawBody = body.toUtf8();
        f.server().script(QStringLiteral("GET"), QStringLiteral("/public/guide"), scripted);
        SessionShellServices services(f.scope());
        QCOMPARE(await(services.guidePubblicate()), expected);
        // Public: neither the token nor the environment go with it.
        const auto received = f.server().received().last();
        QVERIFY(received.header("Authorization").isEmpty());
        QVERIFY(received.header("x-environment-id").isEmpty());
    }

    void publishedGuides_timeOutGivesEmptyList()
    {
        ApiFixture f(ApiFixture::kManager);
        devserver::DevServer::Scripted held;
        held.body = QJsonObject{{QStringLiteral("guide"), QJsonArray{QStringLiteral("home")}}};
        // A delay of -1 holds the answer until releaseHeld, so only the time-out can end the wait.
        held.delayMs = -1;
        f.server().script(QStringLiteral("GET"), QStringLiteral("/public/guide"), held);
        SessionShellServices services(f.scope());
        bool done = false;
        QStringList result{QStringLiteral("non ancora")};
        // The coroutine starts at once and suspends on the call; result starts as a non-empty
        // marker, so an empty list afterwards shows the time-out wrote it.
        [](SessionShellServices &s, QStringList &out, bool &done) -> QCoro::Task<> {
            out = co_await s.guidePubblicate();
            done = true;
        }(services, result, done);
        // The clock moves only after the request has reached the server, so the time-out's timer
        // is already running on the fake clock.
        QVERIFY(test::waitFor([&] { return f.server().received().size() > 0; }));
        f.clock().advance(SessionShellServices::kGuideTimeoutMs);
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(result, QStringList());
        // The held reply is let go only after the wait has already ended empty.
        f.server().releaseHeld();
    }

    // The wait gives up and the connection goes with it: nothing stays open for the server.
    void publishedGuides_requestEndsWithItsWait()
    {
        ApiFixture f(ApiFixture::kManager);
        // A listener that accepts the connection but never answers, so the request stays open
        // until the client drops it.
        QTcpServer muto;
        QVERIFY(muto.listen(QHostAddress::LocalHost));
        // The client's base address is pointed at the silent listener's port instead of the
        // fixture's server.
        await(f.scope().authStorage().setServerBase(QStringLiteral("http://127.0.0.1:%1").arg(muto.serverPort())));
        SessionShellServices services(f.scope());
        bool done = false;
        QStringList result{QStringLiteral("non ancora")};
        [](SessionShellServices &s, QStringList &out, bool &done) -> QCoro::Task<> {
            out = co_await s.guidePubblicate();
            done = true;
        }(services, result, done);
        QVERIFY(test::waitFor([&] { return muto.hasPendingConnections(); }));
        QTcpSocket *socket = muto.nextPendingConnection();
        // Waiting for the request's bytes makes sure the timer is running before the clock moves.
        QVERIFY(test::waitFor([&] { return socket->bytesAvailable() > 0; }));
        f.clock().advance(SessionShellServices::kGuideTimeoutMs);
        QVERIFY(test::waitFor([&] { return done; }));
        QCOMPARE(result, QStringList());
        // The socket reaching UnconnectedState shows the connection was closed when its wait gave
        // up.
        QVERIFY(test::waitFor([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    }

    void signals_followTheSession()
    {
        // No user is given, so the fixture starts signed out and the login below is the change the
        // spies record.
        ApiFixture f;
        SessionShellServices services(f.scope());
        QSignalSpy auth(&services, &ShellServices::authChanged);
        QSignalSpy session(&services, &ShellServices::sessionChanged);
        QVERIFY(await(f.scope().authController().login(ApiFixture::kManager, ApiFixture::kPassword)));
        QVERIFY(auth.count() >= 1);
        // authChanged may fire more than once during a login, while sessionChanged fires exactly
        // once.
        QCOMPARE(session.count(), 1);
        QCOMPARE(services.user()->email, ApiFixture::kManager);
        QVERIFY(services.currentEnvId().has_value());
    }
};

QTEST_MAIN(SessionShellServicesTest)
#include "tst_session_shell_services.moc"
