/*
 * Serves the WebSocket for network print agents on the same QHttpServer that carries the REST API.
 * The constructor adds a plain HTTP route for the socket path, accepts pending sockets, and adds
 * two test routes under /dev/print-agent. A link stays in m_links from acceptance until it
 * disconnects. It enters m_agents only after an auth message passes the token, environment and
 * one-agent-per-venue checks, and only entries there get pongs and print jobs. Every text frame
 * received is recorded both parsed and raw, for tests to read back.
 */
#include "print_agent.h"

#include "dev_server.h"
#include "store.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

namespace devserver {

namespace {

// This is the full path including "/api"; both the HTTP route and the path check in accept use it,
// so the two stay in step.
const QString kAgentPath = QStringLiteral("/api/print-agent/ws");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject authError(const QString &code, const QString &message)
{
    return {{QStringLiteral("type"), QStringLiteral("auth_error")},
            {QStringLiteral("code"), code},
            {QStringLiteral("message"), message}};
}

std::optional<qint64> intOf(const QJsonValue &value)
{
    // Numbers and numeric strings are both accepted, so envId 3 and "3" name the same environment;
    // a fractional number is truncated.
    if (value.isDouble())
        return qint64(value.toDouble());
    bool ok = false;
    // Any other value, a missing one included, fails the parse and gives none.
    const qint64 n = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

// Keeps a reference to server, so the server must outlive the hub.
PrintAgentHub::PrintAgentHub(DevServer &server, QHttpServer &http, QObject *parent)
    : QObject(parent), m_server(server)
{
    // The HTTP server hands over an upgrade only for a path that one of its own routes takes.
    http.route(kAgentPath, [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // A request without "Upgrade: websocket" gets 426; an upgrade request is not answered
        // here.
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QHttpServerResponder::StatusCode::UpgradeRequired);
    });
    connect(&http, &QAbstractHttpServer::newWebSocketConnection, this, [this, &http] {
        // All pending connections are drained in one go, since one signal can stand for several.
        // release hands the socket to accept, which parents it to the hub.
        while (http.hasPendingWebSocketConnections())
            accept(http.nextPendingWebSocketConnection().release());
    });
    // This calls the hub's own member, which adds only the two /dev/print-agent routes, not the
    // free function that adds every area's routes.
    registerRoutes(server);
}

PrintAgentHub::~PrintAgentHub()
{
    for (const auto &link : std::as_const(m_links)) {
        if (link) {
            // Signals are cut before abort so the disconnected handler does not run during
            // destruction; the QPointer skips sockets that are already deleted.
            link->disconnect(this);
            link->abort();
            delete link.data();
        }
    }
}

void PrintAgentHub::accept(QWebSocket *socket)
{
    // Parenting comes first, so even a refused socket is freed with the hub if its deleteLater has
    // not yet run.
    socket->setParent(this);
    // Only the agent path is kept; a socket opened on any other path is closed with the
    // policy-violation code.
    if (socket->requestUrl().path() != kAgentPath) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("percorso sconosciuto"));
        socket->deleteLater();
        return;
    }
    m_links.append(socket);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // A close code is collected for every link that disconnects, whether it was accepted or
        // not.
        m_closeCodes.append(int(socket->closeCode()));
        m_agents.remove(socket);
        m_links.removeAll(socket);
        socket->deleteLater();
        emit linkClosed();
    });
}

void PrintAgentHub::onText(QWebSocket *socket, const QString &text)
{
    // Invalid JSON, or JSON that is not an object, gives an empty object. It is still recorded,
    // but having no type it triggers nothing.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    m_received.append(message);
    m_texts.append(text);
    const QString type = message.value(QStringLiteral("type")).toString();
    // Every auth message is checked anew. A second one on an accepted link finds its own agent
    // already registered for that venue and is refused. Pings from links that were not accepted
    // get no pong.
    if (type == QLatin1String("auth"))
        authenticate(socket, message);
    else if (type == QLatin1String("ping") && m_agents.contains(socket))
        socket->sendTextMessage(compact({{QStringLiteral("type"), QStringLiteral("pong")}}));
    emit messageReceived();
}

void PrintAgentHub::authenticate(QWebSocket *socket, const QJsonObject &message)
{
    // A refusal sends auth_error with a code and a message, then closes the link with the
    // policy-violation code; the disconnected handler then removes the link.
    const auto refuse = [socket](const QString &code, const QString &text) {
        socket->sendTextMessage(compact(authError(code, text)));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    };
    // A scripted reply is used once and then cleared. An auth_error there refuses as usual; any
    // other object is sent without registering an agent, so that link gets no pongs or jobs.
    if (m_nextAuthReply) {
        const QJsonObject reply = *std::exchange(m_nextAuthReply, std::nullopt);
        if (reply.value(QStringLiteral("type")).toString() == QLatin1String("auth_error"))
            return refuse(reply.value(QStringLiteral("code")).toString(), reply.value(QStringLiteral("message")).toString());
        socket->sendTextMessage(compact(reply));
        return;
    }
    Store &store = m_server.store();
    const auto userId = store.userForToken(message.value(QStringLiteral("token")).toString());
    const UserRecord *user = userId ? store.user(*userId) : nullptr;
    // An unknown token and a deactivated user get the same AUTH_FAILED code.
    if (!user || !user->isActive)
        return refuse(QStringLiteral("AUTH_FAILED"), QStringLiteral("Sessione non valida: accedi di nuovo."));
    const auto envId = intOf(message.value(QStringLiteral("envId")));
    // A super administrator may pick any existing environment, anyone else only their own; a user
    // without an environment never matches.
    if (!envId || !store.environment(*envId) || (!user->isSuperAdmin() && user->environmentId != envId))
        return refuse(QStringLiteral("ENV_NOT_ALLOWED"), QStringLiteral("Ambiente non valido per questo utente."));
    // One agent per venue: a second link for an environment that is already served is refused, not
    // swapped in.
    if (agent(*envId))
        return refuse(QStringLiteral("AGENT_ALREADY_ACTIVE"), QStringLiteral("Un agente di stampa è già attivo per questo locale."));
    // Agent ids count up over the hub's life and are not reused: agent-1, agent-2 and so on.
    Agent accepted{QStringLiteral("agent-%1").arg(m_nextAgent++), *envId, user->id,
                   message.value(QStringLiteral("printerInfo")).toObject()};
    m_agents.insert(socket, accepted);
    socket->sendTextMessage(compact({{QStringLiteral("type"), QStringLiteral("auth_ok")}, {QStringLiteral("agentId"), accepted.agentId}}));
}

std::optional<PrintAgentHub::Agent> PrintAgentHub::agent(qint64 envId) const
{
    // A linear scan over the accepted agents; the one-agent-per-venue check leaves at most one
    // match.
    for (auto it = m_agents.cbegin(); it != m_agents.cend(); ++it) {
        if (it.value().envId == envId)
            return it.value();
    }
    return std::nullopt;
}

bool PrintAgentHub::sendText(qint64 envId, const QString &text)
{
    for (auto it = m_agents.cbegin(); it != m_agents.cend(); ++it) {
        if (it.value().envId == envId) {
            it.key()->sendTextMessage(text);
            return true;
        }
    }
    return false;
}

void PrintAgentHub::sendToAll(const QString &text)
{
    for (const auto &link : std::as_const(m_links)) {
        if (link)
            link->sendTextMessage(text);
    }
}

std::optional<QString> PrintAgentHub::sendJob(qint64 envId, const QJsonObject &payload)
{
    // The counter advances only after a send succeeds, so an attempt without an agent uses no
    // number and the first delivered job is job-1.
    const QString jobId = QStringLiteral("job-%1").arg(m_nextJob);
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("print_job")},
                              {QStringLiteral("jobId"), jobId},
                              {QStringLiteral("payload"), payload}};
    if (!sendText(envId, compact(message)))
        return std::nullopt;
    ++m_nextJob;
    return jobId;
}

QList<QJsonObject> PrintAgentHub::received(const QString &type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &m : m_received) {
        if (m.value(QStringLiteral("type")).toString() == type)
            out.append(m);
    }
    return out;
}

void PrintAgentHub::dropAll()
{
    for (const auto &link : std::as_const(m_links)) {
        // This only closes the links; removal happens in each socket's disconnected handler, so
        // openLinks drops once those signals arrive.
        if (link)
            link->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

void PrintAgentHub::clearReceived()
{
    m_received.clear();
    // Clears the recorded frames and close codes, but not the links or the accepted agents.
    m_texts.clear();
    m_closeCodes.clear();
}

void PrintAgentHub::setPrinterConfig(qint64 envId, const QJsonObject &config)
{
    // Works as an upsert by environment: the first matching row is passed to update with the given
    // fields; otherwise a new row is inserted with environment_id added.
    Table &table = m_server.store().table(QStringLiteral("printer_config"));
    const QList<QJsonObject> rows = table.rows([envId](const QJsonObject &row) {
        return row.value(QStringLiteral("environment_id")).toInteger() == envId;
    });
    if (rows.isEmpty()) {
        QJsonObject row = config;
        row.insert(QStringLiteral("environment_id"), envId);
        table.insert(row);
    } else {
        table.update(rows.first().value(QStringLiteral("id")).toInteger(), config);
    }
}

void PrintAgentHub::registerRoutes(DevServer &server)
{
    // Test scripting: sends a print job to the agent of "env_id" (or of the only venue with one).
    // "text" is printed as it is (a line break added), "data" is base64 bytes as the agent takes them.
    server.route(QStringLiteral("POST"), QStringLiteral("/dev/print-agent/job"), DevServer::Access::Public, [this](Request &request) {
        const QJsonObject body = request.jsonObject();
        std::optional<qint64> envId = intOf(body.value(QStringLiteral("env_id")));
        // Without env_id the job goes to the only connected agent; with no agents or several
        // agents, a missing env_id gives 404.
        if (!envId && m_agents.size() == 1)
            envId = m_agents.cbegin().value().envId;
        if (!envId || !agent(*envId))
            return Reply::error(404, QStringLiteral("Nessun agente di stampa collegato."));
        // type defaults to escpos_raw when the body gives none.
        QJsonObject payload{{QStringLiteral("type"), body.value(QStringLiteral("type")).toString(QStringLiteral("escpos_raw"))}};
        // Given data is passed through unchanged. Otherwise text plus a newline is UTF-8 encoded
        // and then base64-encoded, so "Hi" becomes SGkK.
        if (body.contains(QStringLiteral("data")))
            payload.insert(QStringLiteral("data"), body.value(QStringLiteral("data")));
        else
            payload.insert(QStringLiteral("data"), QString::fromLatin1((body.value(QStringLiteral("text")).toString() + u'\n').toUtf8().toBase64()));
        // Only copies and tcpPort are forwarded from the body into the payload.
        for (const QString &key : {QStringLiteral("copies"), QStringLiteral("tcpPort")}) {
            if (body.contains(key))
                payload.insert(key, body.value(key));
        }
        // The agent was checked just above, so sendJob finds its link and jobId holds a value.
        const auto jobId = sendJob(*envId, payload);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("jobId"), *jobId}});
    });

    // Test scripting: the connected agents and every acknowledgement received.
    server.route(QStringLiteral("GET"), QStringLiteral("/dev/print-agent"), DevServer::Access::Public, [this](Request &) {
        QJsonArray agents;
        for (const Agent &a : std::as_const(m_agents))
            agents.append(QJsonObject{{QStringLiteral("agentId"), a.agentId}, {QStringLiteral("env_id"), a.envId},
                                      {QStringLiteral("printerInfo"), a.printerInfo}});
        QJsonArray acks;
        // The acks are every print_ack recorded since the last clearReceived, in arrival order.
        for (const QJsonObject &ack : received(QStringLiteral("print_ack")))
            acks.append(ack);
        return Reply::ok({{QStringLiteral("ok"), true}, {QStringLiteral("agents"), agents}, {QStringLiteral("acks"), acks}});
    });
}

} // namespace devserver
