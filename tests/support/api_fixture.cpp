/*
 * ApiFixture gives each test a local development server seeded with two environments and three
 * users: a manager, an employee and a super admin sharing kPassword. It also points the test
 * preferences at that server, can sign in one of the users, and then builds a StateScope over
 * those preferences. Free helpers support the tests: waitFor spins the event loop until a
 * condition holds, and LogCapture collects Qt messages through a process-wide handler. parsed,
 * objects, verifyJsonBody and verifySent compare a request the server recorded with the expected
 * method, path, query, bearer token and JSON body.
 */
#include "support/api_fixture.h"

#include <QTcpServer>

#include "core/platform/preferences.h"
#include "models/user.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QMutex>

namespace haccp::test {

ApiFixture::ApiFixture(const QString &signedInAs)
{
    m_prefs = m_platform.openPreferences();
    // A port of 0 means listening failed, and no test can reach the server.
    const quint16 port = m_server.listen();
    Q_ASSERT(port != 0);

    auto &store = m_server.store();
    devserver::EnvironmentRecord alfa;
    alfa.id = 1;
    alfa.name = QStringLiteral("Alfa");
    store.addEnvironment(alfa);
    devserver::EnvironmentRecord beta;
    beta.id = 2;
    beta.name = QStringLiteral("Beta");
    store.addEnvironment(beta);
    devserver::UserRecord manager;
    manager.id = 10;
    manager.email = kManager;
    manager.name = QStringLiteral("Titolare");
    manager.role = QStringLiteral("manager");
    manager.environmentId = 1;
    manager.onboardingDone = true;
    store.addUser(manager, kPassword);
    devserver::UserRecord employee;
    employee.id = 11;
    employee.email = kEmployee;
    employee.name = QStringLiteral("Dipendente");
    employee.environmentId = 1;
    store.addUser(employee, kPassword);
    devserver::UserRecord admin;
    admin.id = 12;
    admin.email = kAdmin;
    admin.name = QStringLiteral("Admin");
    admin.role = QStringLiteral("super_admin");
    store.addUser(admin, kPassword);

    AuthStorage storage(*m_prefs);
    await(storage.setServerBase(m_server.baseUrl()));
    // An empty address leaves the fixture signed out.
    if (!signedInAs.isEmpty()) {
        storeSignedIn(signedInAs);
    }
    // The scope is made last, over preferences that already hold the server base and any session.
    m_scope = std::make_unique<StateScope>(m_platform.platform(), *m_prefs);
}

ApiFixture::~ApiFixture()
{
    // The scope is released first, then pending events are run so its queued work finishes.
    m_scope.reset();
    settle();
}

AuthStorage &ApiFixture::storage()
{
    return m_scope->authStorage();
}

QString ApiFixture::storeSignedIn(const QString &email)
{
    auto *user = m_server.store().userByEmail(email);
    Q_ASSERT(user);
    // The token is issued by the server's own store, so requests carrying it are accepted; the
    // user record stored beside it comes from the same store's JSON.
    const QString token = m_server.store().issueToken(user->id);
    AuthStorage storage(*m_prefs);
    await(storage.setToken(token));
    await(storage.setUser(User::fromJson(m_server.store().userJson(*user))));
    return token;
}

qint64 ApiFixture::userId(const QString &email)
{
    auto *user = m_server.store().userByEmail(email);
    // 0 stands for an unknown address.
    return user ? user->id : 0;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    // Polls done between passes of the event loop that wait at most 20 ms each; returns false once
    // ms have gone by without success.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

namespace {

// Kept in a function-local static because a plain message handler cannot carry state; the mutex
// guards lines while capture appends and lines() reads.
struct Captured {
    QMutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

Captured &captured()
{
    static Captured c;
    return c;
}

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    auto &c = captured();
    {
        QMutexLocker lock(&c.mutex);
        c.lines.append(message);
    }
    if (c.previous)
        c.previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    auto &c = captured();
    // Drops lines left by an earlier capture and keeps the previous handler, so messages still
    // reach it.
    c.lines.clear();
    c.previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(captured().previous);
}

QStringList LogCapture::lines() const
{
    auto &c = captured();
    QMutexLocker lock(&c.mutex);
    return c.lines;
}

bool LogCapture::contains(const QString &text) const
{
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString &line) { return line.contains(text); });
}

void ApiFixture::pointAtClosedPort()
{
    QTcpServer closed;
    // Takes a free loopback port and closes it at once, so requests sent there are refused.
    if (!closed.listen(QHostAddress::LocalHost))
        qFatal("no free loopback port");
    const quint16 port = closed.serverPort();
    closed.close();
    await(storage().setServerBase(QStringLiteral("http://127.0.0.1:%1").arg(port)));
}

QJsonValue parsed(const QByteArray &text)
{
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapping the text in brackets lets a bare scalar such as 42 parse; empty text gives
    // Undefined instead.
    return QJsonDocument::fromJson('[' + text + ']').array().at(0);
}

QList<QJsonObject> objects(const QJsonValue &list)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : list.toArray())
        out.append(v.toObject());
    return out;
}

void verifyJsonBody(const devserver::Request &sent, const QByteArray &body)
{
    // An empty expected body means the request must have carried none.
    if (body.isEmpty()) {
        QVERIFY(sent.body.isEmpty());
        return;
    }
    QCOMPARE(sent.json(), parsed(body));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
}

void verifySent(const devserver::Request &sent, const QString &method, const QString &path, const QString &query,
                const QString &token, const QByteArray &body)
{
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    // The query is compared fully decoded, so expected strings are written without
    // percent-encoding.
    QCOMPARE(sent.query.toString(QUrl::FullyDecoded), query);
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer " + token.toUtf8()));
    verifyJsonBody(sent, body);
}

} // namespace haccp::test
