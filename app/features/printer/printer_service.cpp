/*
 * Runs a print agent: it keeps a WebSocket link to the backend, authenticates on it, and prints
 * the ESC/POS jobs the backend sends by writing their bytes to a network printer over raw TCP,
 * acknowledging each job on the link it came from. The link is built by connectLink, ends through
 * onLinkEnded or detachLink, and is rebuilt with back-off by m_reconnectTimer unless m_stopped is
 * set. Jobs wait in a queue that processQueue handles one at a time, with a pause between them;
 * closeConnection raises m_stops so running jobs end before their next copy.
 * PrinterServiceProvider replaces the service when the environment or the API facade changes.
 */
#include "features/printer/printer_service.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <qcorosignal.h>

namespace haccp {

namespace {

const QString kLogTag = QStringLiteral("PRINT");

// The agent's own refusals of a job: the backend reads them as "Exception: " + the reason.
class PrintJobRefused : public AppError {
public:
    explicit PrintJobRefused(const QString &reason) : AppError(QStringLiteral("Exception: ") + reason) {}
};

enum class WaitEnd { Done, Failed, TimedOut };

// Waits until `done` holds, the socket fails, or `ms` of the clock's time have passed.
QCoro::Task<WaitEnd> waitOnSocket(Clock &clock, QTcpSocket *socket, int ms, std::function<bool()> done)
{
    // Connected, bytesWritten and disconnected only wake the loop to re-check done; only
    // errorOccurred and the timer end the wait otherwise. Every connection uses this local as
    // context, so they end with the coroutine frame and the captured locals stay valid.
    detail::RaceSignal waker;
    bool failed = false;
    bool timedOut = false;
    std::unique_ptr<AppTimer> timer(clock.createTimer(nullptr));
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &AppTimer::timeout, &waker, [&] {
        timedOut = true;
        emit waker.settled();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &waker, [&] {
        failed = true;
        emit waker.settled();
    });
    QObject::connect(socket, &QAbstractSocket::connected, &waker, &detail::RaceSignal::settled);
    QObject::connect(socket, &QAbstractSocket::bytesWritten, &waker, &detail::RaceSignal::settled);
    QObject::connect(socket, &QAbstractSocket::disconnected, &waker, &detail::RaceSignal::settled);
    timer->start(ms);
    // done is checked before the first wait, so a condition already true returns at once.
    while (!done() && !failed && !timedOut)
        co_await nextSignal(&waker, &detail::RaceSignal::settled);
    // Checked first, so a condition that holds when an error or timeout also occurs still counts
    // as Done.
    if (done())
        co_return WaitEnd::Done;
    co_return failed ? WaitEnd::Failed : WaitEnd::TimedOut;
}

PrinterStatus::Changes inState(PrinterAgentState state)
{
    PrinterStatus::Changes changes;
    changes.state = state;
    return changes;
}

struct DeleteLater {
    // Deletion is deferred because sendTcp resumes from the socket's own signals, and destroying
    // the socket there would pull it out from under its emission.
    void operator()(QObject *object) const { object->deleteLater(); }
};

using Fields = QList<QPair<QString, QJsonValue>>;

// The compact JSON text of one value.
QString jsonValueText(const QJsonValue &value)
{
    // Qt serializes only whole documents, so the value is wrapped in a one-element array and the
    // brackets cut: the string ping gives ["ping"], kept as "ping" with quotes; the number 9100
    // gives [9100], kept as 9100.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// One JSON object with its keys in the order given (the link's format fixes the order).
QString orderedJson(const Fields &fields)
{
    QStringList parts;
    for (const auto &[key, value] : fields)
        parts.append(jsonValueText(key) + u':' + jsonValueText(value));
    return u'{' + parts.join(u',') + u'}';
}

// A link the agent has let go: it finishes its closing handshake and then goes.
void retire(QWebSocket *socket, Clock &clock, QWebSocketProtocol::CloseCode code)
{
    // Every connection on the socket is dropped first, so onMessage and onLinkEnded never run for
    // it; unparenting lets it outlive the service.
    socket->disconnect();
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The timer is the socket's child: a handshake that stalls ends after 5000 ms of clock time
    // and the timer dies with the socket.
    AppTimer *deadline = clock.createTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &AppTimer::timeout, socket, &QObject::deleteLater);
    deadline->start(5000);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        socket->close(code);
}

} // namespace

// ---- records ----

PrinterStatus PrinterStatus::copyWith(QString newMessage, const Changes &changes) const
{
    // The message is always replaced; each change applies only when set, so unset fields keep
    // their values.
    PrinterStatus next = *this;
    next.message = std::move(newMessage);
    if (changes.state)
        next.state = *changes.state;
    if (changes.agentId)
        next.agentId = changes.agentId;
    if (changes.jobsDone)
        next.jobsDone = *changes.jobsDone;
    if (changes.connectedAt)
        next.connectedAt = changes.connectedAt;
    return next;
}

// ---- PrinterService ----

PrinterService::PrinterService(AuthStorage &storage, std::shared_ptr<HaccpApi> api, Clock &clock, QObject *parent,
                               Limits limits)
    : StateHolder(parent), m_storage(storage), m_api(std::move(api)), m_clock(clock), m_limits(limits),
      m_pingTimer(clock.createTimer(this)), m_reconnectTimer(clock.createTimer(this))
{
    m_reconnectTimer->setSingleShot(true);
    // Repeats every interval once auth_ok starts it; send drops the ping while the link is not
    // open.
    connect(m_pingTimer, &AppTimer::timeout, this, [this] { send(orderedJson({{QStringLiteral("type"), QStringLiteral("ping")}})); });
    connect(m_reconnectTimer, &AppTimer::timeout, this, [this] {
        // A reconnect that fires after a stop is ignored.
        if (!m_stopped)
            connectLink();
    });
}

PrinterService::~PrinterService()
{
    // A queue waiting between two jobs is woken to end: a wait on a timer gone with the service
    // would never resume and its coroutine would stay in memory.
    if (m_pausa && m_pausa->isActive()) {
        m_pausa->stop();
        emit m_pausa->timeout();
    }
    // The link closes normally and, being unparented by retire, finishes its handshake after the
    // service is gone.
    if (m_link)
        retire(m_link, m_clock, QWebSocketProtocol::CloseCodeNormal);
}

QString PrinterService::wsAddress(QString serverBase)
{
    while (serverBase.endsWith(u'/'))
        serverBase.chop(1);
    if (serverBase.startsWith(QLatin1String("http")))
        serverBase.replace(0, 4, QStringLiteral("ws"));
    return serverBase + QStringLiteral("/api/print-agent/ws");
}

int PrinterService::backoffMs(int attempt)
{
    // Two seconds per attempt, clamped to 2–30 s: attempt 1 gives 2000 ms, attempt 5 gives 10000,
    // attempt 15 and above 30000, and 0 or less 2000.
    return std::clamp(2 * attempt, 2, 30) * 1000;
}

void PrinterService::setStatus(QString message, const PrinterStatus::Changes &changes)
{
    m_status = m_status.copyWith(std::move(message), changes);
    emit changed();
}

void PrinterService::diag(const QString &text)
{
    // Written both to the tagged app log and directly to the log text.
    AppLog::riga(text, kLogTag);
    AppLog::appendDirect(text);
}

QCoro::Task<> PrinterService::autoStartIfEnabled()
{
    // Needs the stored flag, a token and an environment.
    if (!m_storage.printerAgentEnabled() || !m_storage.token() || !m_storage.selectedEnvironmentId())
        co_return;
    // A link already opening or open is left alone, so a repeated auto-start does not restart it.
    if (m_status.state == PrinterAgentState::Connected || m_status.state == PrinterAgentState::Connecting)
        co_return;
    diag(QStringLiteral("AUTO-START agent (flag persistito = true)"));
    co_await start();
}

QCoro::Task<> PrinterService::start()
{
    QPointer<PrinterService> self(this);
    // Cleared before any wait so reconnects work again; every wait below is followed by a check of
    // self, since the provider may delete the service meanwhile.
    m_stopped = false;
    co_await m_storage.setPrinterAgentEnabled(true);
    if (!self)
        co_return;
    const auto envId = m_storage.selectedEnvironmentId();
    diag(QStringLiteral("START agent (envId=%1)").arg(envId ? QString::number(*envId) : QStringLiteral("null")));
    // The session's facade stays alive across the wait even if the session changes meanwhile.
    const std::shared_ptr<HaccpApi> api = m_api;
    try {
        const PrinterConfig config = co_await api->getPrinterConfig();
        if (!self)
            co_return;
        m_config = config;
        diag(QStringLiteral("Config stampante: host=%1 port=%2 width=%3")
                 .arg(m_config.printerHost)
                 .arg(m_config.printerPort)
                 .arg(m_config.widthMm));
    } catch (...) {
        // A failed config load is only logged; the link opens anyway with the config held so far.
        if (!self)
            co_return;
        diag(QStringLiteral("Errore getPrinterConfig: ") + describeException(std::current_exception()));
    }
    connectLink();
}

QCoro::Task<> PrinterService::stop()
{
    QPointer<PrinterService> self(this);
    // The flag is stored as off first, so an auto-start of a later service does not reopen the
    // link.
    co_await m_storage.setPrinterAgentEnabled(false);
    if (!self)
        co_return;
    co_await closeConnection();
    if (!self)
        co_return;
    // Set here because detachLink drops the socket's handlers and onLinkEnded never runs for it.
    setStatus(QStringLiteral("Agent fermo"), inState(PrinterAgentState::Idle));
}

QCoro::Task<> PrinterService::reloadConfig()
{
    QPointer<PrinterService> self(this);
    const std::shared_ptr<HaccpApi> api = m_api;
    try {
        const PrinterConfig config = co_await api->getPrinterConfig();
        // On failure the previous config stays; the new one takes effect for later auth messages
        // and jobs, which read m_config when they run.
        if (self)
            m_config = config;
    } catch (...) {
    }
}

QCoro::Task<> PrinterService::disposeWithoutDisablingFlag()
{
    // Unlike stop, the persisted flag is left on, so the next service's auto-start opens the link
    // again.
    return closeConnection();
}

// ---- the link ----

void PrinterService::detachLink(int closeCode)
{
    // Clears m_link before retiring, so late signals from the old socket fail the link checks and
    // no reconnect is scheduled; the status is left as it was.
    m_pingTimer->stop();
    m_pendingAuth.clear();
    if (QWebSocket *link = m_link.data()) {
        m_link = nullptr;
        retire(link, m_clock, QWebSocketProtocol::CloseCode(closeCode));
    }
}

void PrinterService::connectLink()
{
    // A previous link is let go with a going-away close.
    detachLink(QWebSocketProtocol::CloseCodeGoingAway);
    const auto token = m_storage.token();
    const auto envId = m_storage.selectedEnvironmentId();
    // Without token or environment no reconnect is armed, since a retry would fail the same way.
    if (!token || token->isEmpty() || !envId) {
        setStatus(QStringLiteral("Manca token o ambiente"), inState(PrinterAgentState::Error));
        return;
    }
    const QString address = wsAddress(m_storage.serverBase());
    setStatus(QStringLiteral("Connessione a ") + address + QStringLiteral("…"), inState(PrinterAgentState::Connecting));

    const QUrl url(address, QUrl::StrictMode);
    // A bad address still goes through back-off.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))) {
        const AppError failure(QStringLiteral("Indirizzo del server non valido: ") + address);
        setStatus(QStringLiteral("Collegamento non riuscito: ") + ApiClient::errMessage(failure),
                  inState(PrinterAgentState::Error));
        scheduleReconnect();
        return;
    }

    // Parented to the service, so it is deleted with it unless retire unparents it first.
    auto *link = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt's default takes messages up to 2 GiB; past the cap the link ends instead.
    link->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
    link->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageBytes));
    m_link = link;
    // Each handler gets its link, so signals from a link that is no longer current are ignored.
    connect(link, &QWebSocket::textMessageReceived, this, [this, link](const QString &text) { onMessage(link, text); });
    connect(link, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, link] { onLinkError(link); });
    connect(link, &QWebSocket::disconnected, this, [this, link] { onLinkEnded(link); });
    // The auth message goes out as soon as the link is open.
    const QString printerInfo = orderedJson({{QStringLiteral("host"), m_config.printerHost},
                                             {QStringLiteral("port"), m_config.printerPort},
                                             {QStringLiteral("widthMm"), m_config.widthMm}});
    // printerInfo is parsed into a QJsonObject, whose keys are kept sorted; host, port and widthMm
    // already are in that order.
    const QString auth = orderedJson({{QStringLiteral("type"), QStringLiteral("auth")},
                                      {QStringLiteral("token"), *token},
                                      {QStringLiteral("envId"), *envId},
                                      {QStringLiteral("printerInfo"), QJsonDocument::fromJson(printerInfo.toUtf8()).object()}});
    // Kept until the link opens; detachLink and onLinkEnded clear it, so it never goes out on a
    // later link.
    m_pendingAuth = auth.toUtf8();
    connect(link, &QWebSocket::connected, this, [this, link] {
        // std::exchange empties it, so it is sent at most once and only on the current link.
        if (link == m_link && !m_pendingAuth.isEmpty())
            link->sendTextMessage(QString::fromUtf8(std::exchange(m_pendingAuth, {})));
    });
    link->open(url);
}

void PrinterService::onLinkError(QWebSocket *link)
{
    // Errors from a link no longer current are ignored.
    if (link != m_link)
        return;
    const AppError failure(link->errorString());
    setStatus(QStringLiteral("Collegamento interrotto: ") + ApiClient::errMessage(failure), inState(PrinterAgentState::Error));
    // A link that never opened may end without a disconnected signal: end it here, once.
    QTimer::singleShot(0, this, [this, guarded = QPointer<QWebSocket>(link)] {
        // Runs after the current event, so a disconnected signal that does arrive is handled first
        // and this check then finds m_link changed.
        if (guarded && guarded == m_link && guarded->state() == QAbstractSocket::UnconnectedState)
            onLinkEnded(guarded);
    });
}

void PrinterService::onLinkEnded(QWebSocket *link)
{
    // Only the current link's end counts; a retired or replaced one is ignored.
    if (link != m_link)
        return;
    m_link = nullptr;
    m_pendingAuth.clear();
    // Our handlers are dropped before the deferred delete, so nothing more is reported for this
    // socket.
    link->disconnect(this);
    link->deleteLater();
    m_pingTimer->stop();
    if (m_stopped) {
        setStatus(QStringLiteral("Agent fermo"), inState(PrinterAgentState::Idle));
        return;
    }
    setStatus(QStringLiteral("WS chiuso — riconnetto…"), inState(PrinterAgentState::Connecting));
    scheduleReconnect();
}

void PrinterService::scheduleReconnect()
{
    // Grows with each failed link; auth_ok and closeConnection reset it to 0.
    m_attempts += 1;
    armReconnect(backoffMs(m_attempts));
}

void PrinterService::armReconnect(int ms)
{
    // Restarting replaces any pending reconnect, so only one is armed.
    m_reconnectTimer->stop();
    m_reconnectTimer->start(ms);
}

void PrinterService::send(const QString &message)
{
    sendOn(m_link, message);
}

void PrinterService::sendOn(QWebSocket *link, const QString &message)
{
    // Drops the message unless the given link is current and open, so an ack for a job from a
    // replaced link never goes out on the new one.
    if (link && link == m_link && link->state() == QAbstractSocket::ConnectedState)
        link->sendTextMessage(message);
}

void PrinterService::onMessage(QWebSocket *link, const QString &text)
{
    // A link already dropped speaks no more for this agent.
    if (link != m_link)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not a JSON object is ignored, as are unknown types.
    if (!doc.isObject())
        return;
    const QJsonObject message = doc.object();
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("auth_ok")) {
        // A successful auth resets the back-off.
        m_attempts = 0;
        const auto agentId = json::textFormOpt(message, QStringLiteral("agentId"));
        diag(QStringLiteral("Agent AUTH_OK agentId=") + agentId.value_or(QStringLiteral("null")));
        PrinterStatus::Changes accepted = inState(PrinterAgentState::Connected);
        accepted.agentId = agentId;
        accepted.connectedAt = m_clock.now();
        setStatus(QStringLiteral("Agent connesso"), accepted);
        m_pingTimer->stop();
        // Restarted so pings count from this auth.
        m_pingTimer->start(kPingMs);
    } else if (type == QLatin1String("auth_error")) {
        const QString code = json::textForm(message, QStringLiteral("code"));
        const QString reason = json::textForm(message, QStringLiteral("message"));
        diag(QStringLiteral("Agent AUTH_ERROR code=%1 msg=%2").arg(code, reason));
        // The refused link is ours to drop, so its end neither replaces the status below nor
        // cuts the wait short with a back-off.
        detachLink(QWebSocketProtocol::CloseCodeNormal);
        // This code retries after the fixed kAlreadyActiveWaitMs without raising m_attempts; any
        // other code stops the agent until start is called again.
        if (code == QLatin1String("AGENT_ALREADY_ACTIVE")) {
            setStatus(QStringLiteral("Un altro collegamento di stampa risulta attivo: riprovo fra poco…"),
                      inState(PrinterAgentState::Connecting));
            armReconnect(kAlreadyActiveWaitMs);
        } else {
            m_stopped = true;
            m_reconnectTimer->stop();
            setStatus(QStringLiteral("Auth fallita: ") + reason, inState(PrinterAgentState::Error));
        }
    } else if (type == QLatin1String("print_job")) {
        const QJsonValue jobId = message.value(QStringLiteral("jobId"));
        const QJsonValue payload = message.value(QStringLiteral("payload"));
        // A job without a string id or an object payload is dropped without an ack.
        if (!jobId.isString() || !payload.isObject())
            return;
        // The job keeps its origin link and the current stop count, which handleJob compares
        // between copies.
        enqueueJob({jobId.toString(), payload.toObject(), link, m_stops});
    } else if (type == QLatin1String("ping")) {
        send(orderedJson({{QStringLiteral("type"), QStringLiteral("pong")}}));
    }
}

QCoro::Task<> PrinterService::closeConnection()
{
    // m_stopped keeps a reconnect or link end from reopening; raising m_stops makes running jobs
    // end before their next copy; waiting jobs are dropped without an ack.
    m_stopped = true;
    ++m_stops;
    m_reconnectTimer->stop();
    detachLink(QWebSocketProtocol::CloseCodeNormal);
    m_attempts = 0;
    m_queue.clear();
    co_return;
}

// ---- jobs ----

void PrinterService::enqueueJob(QueuedJob job)
{
    const QString id = job.jobId;
    // Only waiting jobs count, since processQueue takes the running one out first: with a limit of
    // 5 and 5 waiting, the sixth is refused.
    if (m_queue.size() >= m_limits.maxQueuedJobs)
        return refuseJob(id, QStringLiteral("Coda di stampa piena (%1 lavori in attesa)").arg(m_queue.size()));
    m_queue.append(std::move(job));
    diag(QStringLiteral("JOB in coda jobId=%1 (coda=%2)").arg(id).arg(m_queue.size()));
    // Started for each job; a worker already running returns at once and picks this one up.
    spawn(processQueue());
}

void PrinterService::refuseJob(const QString &jobId, const QString &reason)
{
    const PrintJobRefused failure(reason);
    diag(QStringLiteral("JOB rifiutato jobId=%1: %2").arg(jobId, reason));
    // The refusal goes on the current link; the message carries the "Exception: " prefix, and with
    // no changes the agent state stays as it was.
    send(orderedJson({{QStringLiteral("type"), QStringLiteral("print_ack")},
                      {QStringLiteral("jobId"), jobId},
                      {QStringLiteral("ok"), false},
                      {QStringLiteral("error"), failure.message()}}));
    setStatus(QStringLiteral("Errore stampa: ") + ApiClient::errMessage(failure));
}

QCoro::Task<> PrinterService::processQueue()
{
    // m_busy keeps a single worker, so jobs print one at a time in arrival order.
    if (m_busy)
        co_return;
    m_busy = true;
    QPointer<PrinterService> self(this);
    try {
        while (!m_queue.isEmpty()) {
            QueuedJob job = m_queue.takeFirst();
            co_await handleJob(std::move(job));
            if (!self)
                co_return;
            if (!m_queue.isEmpty()) {
                // The pause comes only when more jobs wait; m_pausa lets the destructor wake this
                // wait.
                AppTimer *pausa = m_clock.createTimer(this);
                m_pausa = pausa;
                pausa->setSingleShot(true);
                pausa->start(kJobGapMs);
                co_await nextSignal(pausa, &AppTimer::timeout);
                if (!self)
                    co_return;
                pausa->deleteLater();
            }
        }
    } catch (...) {
    }
    if (self)
        m_busy = false;
}

QCoro::Task<> PrinterService::handleJob(QueuedJob job)
{
    QPointer<PrinterService> self(this);
    const QJsonObject &payload = job.payload;
    // Checks go in order: type, base64 data, copies, host, port; the first failure decides the
    // ack's error text.
    const QString type = json::textForm(payload, QStringLiteral("type"));
    diag(QStringLiteral("JOB ricevuto jobId=%1 type=%2").arg(job.jobId, type));
    std::exception_ptr failure;
    try {
        if (type != QLatin1String("escpos_raw"))
            throw PrintJobRefused(QStringLiteral("Tipo job non supportato: ") + type);
        const QJsonValue data = payload.value(QStringLiteral("data"));
        // Any invalid base64 character makes the decode fail; data that is not a string is
        // rejected by the isString check.
        const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!data.isString() || !decoded)
            throw ParseError(QStringLiteral("Dati del job non validi (base64)"));
        const QByteArray bytes = *decoded;
        const qint64 copies = json::integer(payload, QStringLiteral("copies")).value_or(1);
        const QString host = m_config.printerHost.trimmed();
        // A tcpPort in the payload overrides the configured port.
        const qint64 port = json::integer(payload, QStringLiteral("tcpPort")).value_or(m_config.printerPort);
        diag(QStringLiteral("Stampa %1 byte x %2 a %3:%4").arg(bytes.size()).arg(copies).arg(host).arg(port));
        if (copies > m_limits.maxCopies)
            throw PrintJobRefused(QStringLiteral("Troppe copie (%1): al massimo %2 per lavoro").arg(copies).arg(m_limits.maxCopies));
        if (host.isEmpty())
            throw PrintJobRefused(QStringLiteral("IP stampante non configurato"));
        if (port < 1 || port > 65535)
            throw SocketError(QStringLiteral("Porta non valida: %1").arg(port));
        for (qint64 copy = 0; copy < copies; ++copy) {
            // A stop ends the job between two copies: the copy under way is written whole.
            if (m_stops != job.stops) {
                diag(QStringLiteral("JOB interrotto jobId=%1: agent fermato dopo %2 copie su %3").arg(job.jobId).arg(copy).arg(copies));
                co_return;
            }
            // Each copy is a new TCP connection, written after the previous one has flushed.
            co_await sendTcp(host, quint16(port), bytes);
            if (!self)
                co_return;
        }
        diag(QStringLiteral("TCP write OK"));
        // The ack goes on the job's origin link, so it is dropped when that link has been
        // replaced.
        sendOn(job.origin, orderedJson({{QStringLiteral("type"), QStringLiteral("print_ack")},
                          {QStringLiteral("jobId"), job.jobId},
                          {QStringLiteral("ok"), true},
                          {QStringLiteral("bytes"), bytes.size()}}));
        PrinterStatus::Changes printed;
        // Counted only after all copies are written.
        printed.jobsDone = m_status.jobsDone + 1;
        setStatus(QStringLiteral("Stampato (%1 byte × %2)").arg(bytes.size()).arg(copies), printed);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Refusals, parse, socket and timeout errors all end here, acknowledged as failed on the
    // origin link.
    const QString text = describeException(failure);
    diag(QStringLiteral("ERRORE stampa: ") + text);
    sendOn(job.origin, orderedJson({{QStringLiteral("type"), QStringLiteral("print_ack")},
                      {QStringLiteral("jobId"), job.jobId},
                      {QStringLiteral("ok"), false},
                      {QStringLiteral("error"), text}}));
    setStatus(QStringLiteral("Errore stampa: ") + ApiClient::errMessage(failure));
}

QCoro::Task<> PrinterService::sendTcp(QString host, quint16 port, QByteArray bytes)
{
    // The socket belongs to this write, not to the service: a write under way when the agent goes
    // still runs to its end.
    std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket());
    // Kept as a local so the rest of the write does not reach the clock through this.
    Clock &clock = m_clock;
    socket->connectToHost(host, port);
    const WaitEnd connected = co_await waitOnSocket(clock, socket.get(), kTcpConnectMs, [s = socket.get()] {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    if (connected != WaitEnd::Done) {
        // A timeout gets a fixed text; a socket failure keeps the socket's own error text.
        const QString reason = connected == WaitEnd::TimedOut ? QStringLiteral("Connection timed out") : socket->errorString();
        socket->abort();
        throw SocketError(reason);
    }
    socket->write(bytes);
    const WaitEnd flushed = co_await waitOnSocket(clock, socket.get(), kTcpFlushMs, [s = socket.get()] {
        return s->bytesToWrite() == 0;
    });
    // Read before abort, since the closing may change the socket's error text.
    const QString reason = socket->errorString();
    // The connection closes once the bytes have left the socket's buffer, whatever the wait's
    // result.
    socket->abort();
    if (flushed == WaitEnd::TimedOut)
        throw TimeoutError(QStringLiteral("Flush della stampante oltre 10 secondi"));
    if (flushed == WaitEnd::Failed)
        throw SocketError(reason);
}

// ---- provider ----

PrinterServiceProvider::PrinterServiceProvider(StateScope &scope, QObject *parent) : StateHolder(parent), m_scope(scope)
{
    // An environment change and a facade change each schedule a rebuild; the constructor builds
    // the first service at once.
    connect(&scope.currentEnvId(), &StateHolder::changed, this, &PrinterServiceProvider::scheduleRebuild);
    connect(&scope, &StateScope::haccpApiChanged, this, &PrinterServiceProvider::scheduleRebuild);
    rebuild();
}

PrinterServiceProvider::~PrinterServiceProvider()
{
    // The service has no parent, so the provider deletes it itself.
    delete m_service;
}

PrinterServiceProvider *PrinterServiceProvider::of(const QWidget *context)
{
    return findAbove<PrinterServiceProvider>(context);
}

void PrinterServiceProvider::scheduleRebuild()
{
    // A new session changes the environment and the facade in one step: rebuild once.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // A zero-delay timer merges both signals of one session change into a single rebuild.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void PrinterServiceProvider::rebuild()
{
    if (PrinterService *old = std::exchange(m_service, nullptr)) {
        // The old service's signals stop reaching the provider; its link closes with the flag left
        // on and it is deleted later, after its pending events.
        old->disconnect(this);
        spawn(old->disposeWithoutDisablingFlag());
        old->deleteLater();
    }
    // Built with the scope's current storage, facade and clock, so a new session's values are
    // picked up.
    m_service = new PrinterService(m_scope.authStorage(), m_scope.haccpApi(), m_scope.clock());
    connect(m_service, &StateHolder::changed, this, &StateHolder::changed);
    // Auto-start waits one event-loop turn, so it runs after the changed signal below.
    QTimer::singleShot(0, m_service, [service = m_service] { spawn(service->autoStartIfEnabled()); });
    emit changed();
}

} // namespace haccp
