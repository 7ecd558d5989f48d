#pragma once

#include "core/auth/auth_storage.h"
#include "core/state/state_scope.h"
#include "dev_server.h"
#include "support/test_platform.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace haccp::test {

// A state scope whose client talks to an in-process stand-in backend on 127.0.0.1, with two
// environments ("Alfa" 1, "Beta" 2) and three users: a manager and an employee of Alfa and a
// platform administrator.
class ApiFixture {
public:
    static inline const QString kManager = QStringLiteral("titolare@prova.it");
    static inline const QString kEmployee = QStringLiteral("dipendente@prova.it");
    static inline const QString kAdmin = QStringLiteral("admin@prova.it");
    static inline const QString kPassword = QStringLiteral("segreta-di-prova");

    // With `signedInAs`, that user's token and record are stored before the scope is made, as
    // after a sign-in in an earlier run.
    explicit ApiFixture(const QString &signedInAs = {});
    ~ApiFixture();

    TestPlatform &platform() { return m_platform; }
    FakeClock &clock() { return m_platform.clock(); }
    devserver::DevServer &server() { return m_server; }
    StateScope &scope() { return *m_scope; }
    AuthStorage &storage();
    Preferences &prefs() { return *m_prefs; }

    // Issues a token for the user on the server and stores it with the user.
    QString storeSignedIn(const QString &email);
    qint64 userId(const QString &email);
    // Points the client at a loopback port where nothing listens (connections are refused).
    void pointAtClosedPort();

private:
    TestPlatform m_platform;
    std::unique_ptr<Preferences> m_prefs;
    devserver::DevServer m_server;
    std::unique_ptr<StateScope> m_scope;
};

// Spins the event loop until `done` holds, for at most `ms` of real time (network I/O, not timers).
// The limit only guards against a hang: a sanitized build on two busy cores can take seconds.
bool waitFor(const std::function<bool()> &done, int ms = 20000);

// A JSON value as a test table writes it; undefined for the empty text.
QJsonValue parsed(const QByteArray &text);
// The objects of a JSON array.
QList<QJsonObject> objects(const QJsonValue &list);
// The body an operation sent: none when `body` is empty, else that JSON as "application/json".
void verifyJsonBody(const devserver::Request &sent, const QByteArray &body);
// The request an operation sent: method, path, decoded query, the bearer token and the body.
void verifySent(const devserver::Request &sent, const QString &method, const QString &path, const QString &query,
                const QString &token, const QByteArray &body);

// A scripted answer of the stand-in; `times` 0 answers every request, `delayMs` -1 holds it.
inline devserver::DevServer::Scripted answer(int status, QJsonValue body = QJsonValue(QJsonValue::Undefined), int times = 0,
                                             int delayMs = 0)
{
    devserver::DevServer::Scripted s;
    s.status = status;
    s.body = std::move(body);
    s.times = times;
    s.delayMs = delayMs;
    return s;
}

// The route's own answer, held until releaseHeld(): a backend that answers late.
inline devserver::DevServer::Scripted heldAnswer(int times = 1)
{
    devserver::DevServer::Scripted s;
    s.fromRoute = true;
    s.delayMs = -1;
    s.times = times;
    return s;
}

// Collects every message printed while it lives, then lets them through as before.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] bool contains(const QString &text) const;
};

} // namespace haccp::test
