/*
 * A local HTTP server that answers every request through one dispatcher: it records the request,
 * then answers it either from a script registered for its method and path or from the first
 * matching route. Paths under "/api/" lose that prefix and are matched against the routes; all
 * other paths are matched against the pages. Routes check access through admit, which resolves the
 * bearer token to an active user and picks the environment. A script can answer at once, after a
 * delay, only when releaseHeld is called, or never, by aborting the connection.
 */
#include "dev_server.h"
#include "print_agent.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace devserver {

namespace {

// Only a path that starts with "/api/" counts as an API call; a bare "/api" is matched against the
// pages.
const QString kApiPrefix = QStringLiteral("/api");

// Any method not listed becomes "OTHER", so it only matches a route or script registered under
// that name.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    default:
        break;
    }
    return QStringLiteral("OTHER");
}

// A scalar is serialised by wrapping it in an array and cutting off the brackets: the string a
// becomes ["a"] and then "a", quotes included. An undefined value gives an empty body.
QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isUndefined())
        return {};
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QStringList segmentsOf(const QString &path)
{
    // Empty parts are dropped, so "/a//b/" and "a/b" both give the segments a and b.
    return path.split(u'/', Qt::SkipEmptyParts);
}

} // namespace

// ---- Request and Reply ----

QByteArray Request::header(const QByteArray &name) const
{
    // The name is compared case-insensitively and the first match wins; a missing header gives an
    // empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonValue Request::json() const
{
    QJsonParseError error{};
    // The brackets let a bare scalar such as 42 parse as a document. A body like "1,2" parses to
    // two elements and is refused, as are an empty or malformed body.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (body.trimmed().isEmpty() || error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

QString Request::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

Reply Reply::error(int status, const QString &text, const QString &code)
{
    QJsonObject body{{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("code"), code);
    return {status, body, {}, std::nullopt};
}

// ---- DevServer ----

DevServer::DevServer(QObject *parent) : QObject(parent)
{
    // Every request goes through one dispatcher, so scripts, the request log and the checks of
    // token and environment apply to all paths alike.
    m_http.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        dispatch(request, std::move(responder));
    });
    registerRoutes(*this);
    // The routes are registered before the print agent hub is created on the same HTTP server.
    m_printAgents = new PrintAgentHub(*this, m_http, this); // network print agent
}

DevServer::~DevServer() = default;

quint16 DevServer::listen(quint16 port)
{
    // The server listens on the loopback interface only; the port actually bound is kept for
    // baseUrl.
    m_port = m_http.listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString DevServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void DevServer::route(const QString &method, const QString &pattern, Access access, Handler handler)
{
    m_routes.append({method, segmentsOf(pattern), access, std::move(handler)});
}

void DevServer::page(const QString &method, const QString &pattern, Handler handler)
{
    m_pages.append({method, segmentsOf(pattern), Access::Public, std::move(handler)});
}

void DevServer::script(const QString &method, const QString &path, Scripted scripted)
{
    // Scripting the same method and path again replaces the earlier script, and its use count
    // starts again from zero.
    m_scripts.removeIf([&](const Script &s) { return s.method == method && s.path == path; });
    m_scripts.append({method, path, std::move(scripted), 0});
}

QList<Request> DevServer::received(const QString &method, const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_received) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

void DevServer::dispatch(const QHttpServerRequest &incoming, QHttpServerResponder &&responder)
{
    Request request;
    request.method = methodName(incoming.method());
    const QString fullPath = incoming.url().path(QUrl::FullyEncoded);
    request.path = fullPath.startsWith(kApiPrefix + u'/') ? fullPath.mid(kApiPrefix.size()) : fullPath;
    request.query = incoming.query();
    request.headers = incoming.headers();
    request.body = incoming.body();
    // Every request is logged before any script or route runs, including requests that are later
    // dropped or held.
    m_received.append(request);
    emit requestReceived();

    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (it->method != request.method || it->path != request.path)
            continue;
        // The script is copied before a possible erase, because erasing invalidates the iterator.
        // With times 2, the second use erases the script; a times of zero or less never expires.
        Scripted scripted = it->scripted;
        if (scripted.times > 0 && ++it->used >= scripted.times)
            m_scripts.erase(it);
        // The script borrows status, body and headers from the real route while keeping its own
        // drop and delay.
        if (scripted.fromRoute) {
            const bool api = fullPath.startsWith(kApiPrefix + u'/');
            const Reply reply = answerRoute(request, api ? m_routes : m_pages);
            scripted.status = reply.status;
            scripted.rawBody = reply.raw ? *reply.raw : jsonBytes(reply.body);
            scripted.headers = reply.headers;
        }
        answerScripted(scripted, std::move(responder));
        return;
    }

    const bool api = fullPath.startsWith(kApiPrefix + u'/');
    const Reply reply = answerRoute(request, api ? m_routes : m_pages);
    write(responder, reply.status, reply.raw ? *reply.raw : jsonBytes(reply.body), reply.headers);
}

Reply DevServer::answerRoute(Request &request, const QList<Route> &routes)
{
    // A route's literal segments are compared with the still-encoded path, but ":name" parameters
    // are percent-decoded.
    const QStringList segments = segmentsOf(request.path);
    for (const Route &route : routes) {
        if (route.method != request.method || route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> params;
        bool matches = true;
        for (qsizetype i = 0; i < segments.size() && matches; ++i) {
            const QString &want = route.segments.at(i);
            if (want.startsWith(u':'))
                params.insert(want.mid(1), QUrl::fromPercentEncoding(segments.at(i).toLatin1()));
            else
                matches = want == segments.at(i);
        }
        if (!matches)
            continue;
        request.params = params;
        // Access is checked only after a route matches, so an unknown path gets a 404 even without
        // a token.
        if (auto refused = admit(request, route.access))
            return *refused;
        Reply reply = route.handler(request);
        // A fresh token is added only to 2xx replies of SignedIn routes; admit has set userId by
        // then.
        if (m_tokenRenewal && route.access == Access::SignedIn && reply.status >= 200 && reply.status <= 299)
            reply.headers.append({QByteArrayLiteral("x-token-rinnovato"), m_store.issueToken(*request.userId).toUtf8()});
        return reply;
    }
    return {404, QJsonObject{{QStringLiteral("ok"), false}}, {}, std::nullopt};
}

std::optional<Reply> DevServer::admit(Request &request, Access access)
{
    if (access == Access::Public)
        return std::nullopt;
    const QByteArray authorization = request.header("Authorization");
    const QByteArray prefix = "Bearer ";
    // An Authorization header without the "Bearer " prefix counts as no token and leads to the 401
    // below.
    const auto userId = authorization.startsWith(prefix)
        ? m_store.userForToken(QString::fromUtf8(authorization.mid(prefix.size())))
        : std::nullopt;
    const UserRecord *user = userId ? m_store.user(*userId) : nullptr;
    if (!user || !user->isActive)
        return Reply{401, QJsonObject{{QStringLiteral("ok"), false}}, {}, std::nullopt};
    request.userId = user->id;

    const QByteArray envHeader = request.header("x-environment-id");
    std::optional<qint64> named;
    if (!envHeader.isEmpty()) {
        bool ok = false;
        const qint64 id = envHeader.toLongLong(&ok);
        // A malformed or unknown environment id is refused with 409 for any user, before the role
        // is considered.
        if (!ok || !m_store.environment(id))
            return Reply::error(409, QStringLiteral("L'ambiente selezionato non esiste più."),
                                QStringLiteral("ENVIRONMENT_GONE"));
        named = id;
    }
    // Only a platform administrator works in the environment the request names.
    request.envId = user->isSuperAdmin() ? named : user->environmentId;
    // Only Environment routes need an environment; a user without one, or an administrator who
    // names none, gets a 400.
    if (access == Access::Environment && !request.envId)
        return Reply::error(400, QStringLiteral("Nessun ambiente selezionato."));
    return std::nullopt;
}

void DevServer::answerScripted(const Scripted &scripted, QHttpServerResponder &&responder)
{
    // Dropping aborts the socket, so the client sees the connection fail and gets no reply at all.
    if (scripted.drop) {
        if (QTcpSocket *socket = responder.socket())
            socket->abort();
        return;
    }
    const QByteArray body = scripted.rawBody ? *scripted.rawBody : jsonBytes(scripted.body);
    if (scripted.delayMs == 0) {
        write(responder, scripted.status, body, scripted.headers);
        return;
    }
    // The responder is moved into a shared pointer so the timer or the held list can keep it alive
    // after this call returns.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    // A negative delay holds the reply until releaseHeld is called.
    if (scripted.delayMs < 0) {
        m_held.append({held, QPointer<QTcpSocket>(held->socket()), scripted, body});
        return;
    }
    const QPointer<QTcpSocket> socket(held->socket());
    QTimer::singleShot(scripted.delayMs, this, [held, socket, scripted, body] {
        // The client may have given up and closed the connection meanwhile.
        if (socket && socket->isOpen())
            write(*held, scripted.status, body, scripted.headers);
    });
}

void DevServer::releaseHeld()
{
    // The list is taken and emptied first, so each held reply is sent at most once; replies whose
    // sockets have closed are discarded.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held) {
        if (h.socket && h.socket->isOpen())
            write(*h.responder, h.scripted.status, h.body, h.scripted.headers);
    }
}

void DevServer::write(QHttpServerResponder &responder, int status, const QByteArray &body, const Headers &headers)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    // A Content-Type supplied by the caller replaces the default JSON one; Content-Length always
    // follows the body size.
    const bool ownType = std::any_of(headers.begin(), headers.end(), [](const auto &h) {
        return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    if (!ownType)
        responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    for (const auto &[name, value] : headers)
        responder.writeHeader(name, value);
    responder.writeBody(body);
}

} // namespace devserver
