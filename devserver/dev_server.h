#pragma once

#include "store.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerResponder;

namespace devserver {

class PrintAgentHub;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A request as received. `path` follows "/api" and is kept as sent (percent-encoded).
struct Request {
    QString method;
    QString path;
    QUrlQuery query;
    Headers headers;
    QByteArray body;
    // Filled for the route that answers: the decoded ":name" segments of its pattern, the
    // signed-in user and the environment the request works in.
    QHash<QString, QString> params;
    std::optional<qint64> userId;
    std::optional<qint64> envId;

    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    // The body as JSON; undefined when it is not JSON.
    [[nodiscard]] QJsonValue json() const;
    [[nodiscard]] QJsonObject jsonObject() const { return json().toObject(); }
    [[nodiscard]] QString queryValue(const QString &key) const;
};

struct Reply {
    int status = 200;
    QJsonValue body = QJsonValue(QJsonValue::Undefined);
    Headers headers;
    // Sent in place of `body` as it is (a photo, audio); the handler names its Content-Type.
    std::optional<QByteArray> raw;

    static Reply ok(QJsonObject body) { return {200, body, {}, std::nullopt}; }
    // {"ok": false, "error": text}, with "code" when given.
    static Reply error(int status, const QString &text, const QString &code = {});
};

// Stand-in for the venue backend: serves the REST API from memory on the loopback address.
// Each area adds its routes in a routes_<area>.cpp; tests can script any path and read back
// every request received.
class DevServer : public QObject {
    Q_OBJECT
public:
    enum class Access {
        Public,
        // A valid token, and an environment that still exists when the request names one.
        SignedIn,
        // Signed in and working in an environment (the venue's own records).
        Environment,
    };
    using Handler = std::function<Reply(Request &)>;

    // What a scripted path answers in place of its route.
    struct Scripted {
        int status = 200;
        QJsonValue body = QJsonValue(QJsonValue::Undefined);
        // Sent as it is, marked as JSON (a broken answer).
        std::optional<QByteArray> rawBody;
        // Answer after this many milliseconds; -1 never answers while the server lives.
        int delayMs = 0;
        // Close the connection without answering.
        bool drop = false;
        Headers headers;
        // How many requests it answers; 0 answers every one.
        int times = 0;
        // The route's own answer, in place of status, body and headers: with delayMs, a slow backend.
        bool fromRoute = false;
    };

    explicit DevServer(QObject *parent = nullptr);
    ~DevServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>": the server address a client stores.
    [[nodiscard]] QString baseUrl() const;

    [[nodiscard]] Store &store() { return m_store; }

    // `pattern` follows "/api"; a segment ":name" matches any one segment.
    void route(const QString &method, const QString &pattern, Access access, Handler handler);
    // A public page outside "/api" (the privacy notice, the Google sign-in page); same patterns.
    void page(const QString &method, const QString &pattern, Handler handler);

    void script(const QString &method, const QString &path, Scripted scripted);
    void clearScripts() { m_scripts.clear(); }
    // Sends now the answers that scripts with delayMs -1 held back.
    void releaseHeld();

    [[nodiscard]] const QList<Request> &received() const { return m_received; }
    [[nodiscard]] QList<Request> received(const QString &method, const QString &path) const;
    void clearReceived() { m_received.clear(); }

    // Every successful signed-in answer then carries a fresh token in "x-token-rinnovato".
    void setTokenRenewal(bool on) { m_tokenRenewal = on; }

    // Network print agent: its WebSocket route and test scripting.
    [[nodiscard]] PrintAgentHub &printAgents() { return *m_printAgents; }

signals:
    void requestReceived();

private:
    struct Route {
        QString method;
        QStringList segments;
        Access access;
        Handler handler;
    };
    struct Script {
        QString method;
        QString path;
        Scripted scripted;
        int used = 0;
    };

    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void answerScripted(const Scripted &scripted, QHttpServerResponder &&responder);
    Reply answerRoute(Request &request, const QList<Route> &routes);
    std::optional<Reply> admit(Request &request, Access access);
    static void write(QHttpServerResponder &responder, int status, const QByteArray &body, const Headers &headers);

    QHttpServer m_http;
    quint16 m_port = 0;
    Store m_store;
    QList<Route> m_routes;
    QList<Route> m_pages;
    QList<Script> m_scripts;
    QList<Request> m_received;
    // Answers held back by a script that never answers, with what they will send.
    struct Held {
        std::shared_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        Scripted scripted;
        QByteArray body;
    };
    QList<Held> m_held;
    bool m_tokenRenewal = false;
    PrintAgentHub *m_printAgents = nullptr; // network print agent
};

// Adds every area's routes; each area has its own routes_<area>.cpp.
void registerRoutes(DevServer &server);

} // namespace devserver
