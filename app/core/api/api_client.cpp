/*
 * Sends JSON, multipart and raw-byte requests to the server address held in AuthStorage, and turns
 * each reply into an ApiResponse or a thrown ApiError. Each public method builds a Call and hands
 * it to the coroutine send. send adds token and environment headers, waits for the first frame and
 * starts the request. While the request runs, Watchdog times its phases, BodyGuard limits the
 * body, and a same-origin check judges redirects; send then classifies the outcome. Successful
 * answers pass through onAnswer, which may store a renewed token. Every failure except the
 * application-closed case passes through onFailure, which logs it and clears stored state on an
 * expired token or a vanished environment. errMessage turns any exception into a sentence for the
 * user.
 */
#include "core/api/api_client.h"

#include "core/api/body_limits.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"
#include "core/utils/primo_frame.h"
#include "models/json_read.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <qcoronetworkreply.h>

namespace haccp {

namespace {

// onAnswer reads the renewed-token header from answers, and requestHeaders sends the environment
// header.
constexpr auto kRenewedTokenHeader = "x-token-rinnovato";
constexpr auto kEnvironmentHeader = "x-environment-id";
// Past five redirect hops, the reply ends with an error instead of following.
constexpr int kMaxRedirects = 5;

// The reply is released with deleteLater, so its deletion waits for the event loop instead of
// happening while send's frame unwinds.
struct LaterDeleter {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

// Times the three phases of one call with the injected clock and aborts the reply when one runs
// out: connecting (until anything moves), sending the body, and waiting for the answer (reset
// whenever data arrives).
class Watchdog {
public:
    // Every connection uses m_context as its context, so all of them are dropped when the Watchdog
    // goes out of scope at the end of send.
    Watchdog(Clock &clock, const ApiTimeouts &timeouts, QNetworkReply *reply, bool hasBody)
        : m_timeouts(timeouts), m_hasBody(hasBody)
    {
        m_timer = clock.createTimer(&m_context);
        m_timer->setSingleShot(true);
        // The phase is recorded before the abort. send checks fired() first, so the abort's own
        // cancel error is reported as a timeout.
        QObject::connect(m_timer, &AppTimer::timeout, &m_context, [this, reply] {
            m_fired = m_phase;
            reply->abort();
        });
        // The body counts as fully sent only when total is known. For example, 1000 of 1000 bytes
        // moves to Receive, while 400 of 1000 stays in Send and restarts its timer.
        QObject::connect(reply, &QNetworkReply::uploadProgress, &m_context, [this](qint64 sent, qint64 total) {
            if (total > 0 && sent >= total)
                m_uploaded = true;
            if (m_phase == Phase::Receive)
                return;
            enter(m_uploaded ? Phase::Receive : Phase::Send);
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &m_context, [this] {
            // The body's last bytes may have started the wait for the answer already: this later
            // notice of the same moment does not start it again (only data from the server does).
            if (m_phase == Phase::Receive)
                return;
            // A request without a body, or one whose upload has completed, starts waiting for the
            // answer. Otherwise the call is still sending.
            enter(!m_hasBody || m_uploaded ? Phase::Receive : Phase::Send);
        });
        // Each sign of the answer restarts the receive timer, so receiveMs bounds the silence
        // between pieces of data, not the whole transfer.
        auto receiving = [this] { enter(Phase::Receive); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_context, receiving);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &m_context, receiving);
        QObject::connect(reply, &QNetworkReply::readyRead, &m_context, receiving);
        m_timer->start(m_timeouts.connectMs);
    }

    // When no timer has fired, this returns nullopt. Otherwise the phase that ran out picks the
    // error kind.
    [[nodiscard]] std::optional<ApiErrorKind> fired() const
    {
        if (!m_fired)
            return std::nullopt;
        switch (*m_fired) {
        case Phase::Connect:
            return ApiErrorKind::ConnectionTimeout;
        case Phase::Send:
            return ApiErrorKind::SendTimeout;
        case Phase::Receive:
            break;
        }
        return ApiErrorKind::ReceiveTimeout;
    }

private:
    enum class Phase { Connect, Send, Receive };

    // A phase never goes back; entering the current one again restarts its time.
    void enter(Phase phase)
    {
        // The comparison relies on the declaration order Connect < Send < Receive. Once a timer
        // has fired, nothing rearms it after the abort.
        if (m_fired || phase < m_phase)
            return;
        m_phase = phase;
        m_timer->start(phase == Phase::Send ? m_timeouts.sendMs : m_timeouts.receiveMs);
    }

    QObject m_context;
    AppTimer *m_timer = nullptr;
    ApiTimeouts m_timeouts;
    bool m_hasBody;
    bool m_uploaded = false;
    Phase m_phase = Phase::Connect;
    std::optional<Phase> m_fired;
};

// QJsonDocument holds only an object or an array. For example, 42 is written as "[42]" and
// returned as "42", and the string a becomes "\"a\"".
QByteArray jsonBytes(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: written inside a list, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Any JSON text, scalars included; nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    // The brackets let scalars parse, and the size check rejects text like "1,2", which becomes a
    // two-item array. Empty bytes give "[]" of size 0, so the result is nullopt.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

// Scheme, host and port: a redirect or an answer from anywhere else is not our server.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool markedAsJson(const QNetworkReply *reply)
{
    // Any content type containing "json", such as application/problem+json, counts as JSON.
    return reply->header(QNetworkRequest::ContentTypeHeader).toString().contains(u"json", Qt::CaseInsensitive);
}

// Form field names and file names go inside quotes of a header: no quotes, no line breaks.
QByteArray quotedHeaderText(const QString &text)
{
    // For example, the name a"b becomes "a%22b", and line breaks are dropped.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "");
    out.replace('\n', "");
    return '"' + out + '"';
}

// One write counted in `conto` for as long as it lives (the whole of its call): the window's close
// waits until none is left. A count that outlived its scope is left alone.
class ScritturaInRete {
public:
    // The constructor adds 1 and the destructor subtracts 1. A null pointer (used for GET) counts
    // nothing. Copies are deleted so that one write is never counted twice.
    explicit ScritturaInRete(QPointer<StateValue<int>> conto) : m_conto(std::move(conto)) { aggiungi(1); }
    ~ScritturaInRete() { aggiungi(-1); }
    ScritturaInRete(const ScritturaInRete &) = delete;
    ScritturaInRete &operator=(const ScritturaInRete &) = delete;

private:
    void aggiungi(int n)
    {
        if (m_conto)
            m_conto->set(m_conto->value() + n);
    }

    QPointer<StateValue<int>> m_conto;
};

// socketCause lets httpErrMessage fall back to the no-connection sentence for otherwise
// unexplained errors.
struct TransportFailure {
    ApiErrorKind kind;
    bool socketCause;
};

// Qt's TimeoutError maps to a connection timeout. Network-layer and proxy errors map to a
// connection error, and anything unlisted maps to Unknown without a socket cause.
TransportFailure classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return {ApiErrorKind::ConnectionTimeout, true};
    case QNetworkReply::SslHandshakeFailedError:
        return {ApiErrorKind::BadCertificate, false};
    case QNetworkReply::OperationCanceledError:
        return {ApiErrorKind::Cancel, false};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return {ApiErrorKind::ConnectionError, true};
    case QNetworkReply::UnknownNetworkError:
        return {ApiErrorKind::Unknown, true};
    default:
        break;
    }
    return {ApiErrorKind::Unknown, false};
}

// Errors of the connection itself, as opposed to a complete answer with an error status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // The range covers Qt's network-layer and proxy error codes, plus two protocol errors. Content
    // errors that come with an HTTP status, such as not-found, are left out, so a 404 is judged as
    // an answer.
    return (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownProxyError)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// kSlow covers all three timeout kinds. kOffline covers connection errors and socket-caused
// unknown errors.
const QString kSlow = QStringLiteral("La connessione è lenta o il server non risponde: riprova fra poco.");
const QString kOffline = QStringLiteral("Nessuna connessione a internet.");

// The order of precedence is: an explicit sentence, then a non-blank error field from the server,
// then the error kind, then the HTTP status, then a socket cause, then a generic line. For
// example, a 404 with no error field gives perCodice(404).
QString httpErrMessage(const ApiError &error)
{
    if (error.sentence())
        return *error.sentence();
    const QJsonValue text = error.errorField();
    if (text.isString() && !text.toString().trimmed().isEmpty())
        return text.toString();
    switch (error.kind()) {
    case ApiErrorKind::ConnectionTimeout:
    case ApiErrorKind::ReceiveTimeout:
    case ApiErrorKind::SendTimeout:
        return kSlow;
    case ApiErrorKind::ConnectionError:
        return kOffline;
    case ApiErrorKind::BadCertificate:
        return QStringLiteral("Connessione non sicura: controlla l'indirizzo del server.");
    case ApiErrorKind::Cancel:
        return QStringLiteral("Operazione annullata.");
    case ApiErrorKind::BadResponse:
    case ApiErrorKind::Unknown:
        break;
    }
    if (error.hasStatus())
        return ApiClient::perCodice(error.status());
    if (error.socketCause())
        return kOffline;
    return QStringLiteral("Operazione non riuscita: riprova.");
}

} // namespace

// ---- ApiQuery ----

ApiQuery &ApiQuery::add(const QString &key, const QString &value)
{
    // Pairs keep their order, and duplicates are kept: a key added twice is sent twice.
    m_items.append({key, value});
    return *this;
}

ApiQuery &ApiQuery::add(const QString &key, qint64 value)
{
    return add(key, QString::number(value));
}

ApiQuery &ApiQuery::add(const QString &key, const QDate &date)
{
    // Dates go through json::dateOnly, the same form the JSON models use.
    return add(key, json::dateOnly(date));
}

// Every key and value is percent-encoded, so an '&' or '=' inside a value cannot split a pair. The
// result is pure ASCII, so fromLatin1 loses nothing. An empty query gives an empty string.
QString ApiQuery::encoded() const
{
    QByteArray out;
    for (const auto &[key, value] : m_items) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return QString::fromLatin1(out);
}

// ---- ApiClient ----

struct ApiClient::Call {
    // send looks at form before json, so json is ignored when both are set. A set bearer replaces
    // the stored token and suppresses the environment header. rawBytes changes the Accept header
    // and the body limits, and leaves successful bodies undecoded.
    QByteArray method;
    QString path;
    ApiQuery query;
    std::optional<QJsonValue> json;
    std::optional<MultipartForm> form;
    std::optional<QString> bearer;
    bool rawBytes = false;
};

// The three state objects are kept as pointers that are tested before use. send takes a null
// m_sessioneScaduta to mean the application has ended.
ApiClient::ApiClient(AuthStorage &storage, Clock &clock, Counter &sessioneScaduta, Counter &ambienteSparito,
                     StateValue<int> &scrittureInRete, ApiTimeouts timeouts)
    : m_storage(storage)
    , m_clock(clock)
    , m_sessioneScaduta(&sessioneScaduta)
    , m_ambienteSparito(&ambienteSparito)
    , m_scrittureInRete(&scrittureInRete)
    , m_timeouts(timeouts)
    , m_nam(new QNetworkAccessManager)
{
    // Each reply is owned and released by send itself.
    m_nam->setAutoDeleteReplies(false);
}

ApiClient::~ApiClient()
{
    // The last call may end inside one of the manager's own signals.
    m_nam->deleteLater();
}

QString ApiClient::baseUrl() const
{
    QString base = m_storage.serverBase();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/api");
}

namespace {

template<typename CallT>
CallT makeCall(QByteArray method, QString path)
{
    CallT call;
    call.method = std::move(method);
    call.path = std::move(path);
    return call;
}

} // namespace

// Only GET takes an explicit bearer, which is used to test a candidate token before it is stored.
QCoro::Task<ApiResponse> ApiClient::getJson(QString path, ApiQuery query, std::optional<QString> bearer)
{
    auto call = makeCall<Call>("GET", std::move(path));
    call.query = std::move(query);
    call.bearer = std::move(bearer);
    return send(std::move(call));
}

// With nullopt, the POST goes out with no body and no content type.
QCoro::Task<ApiResponse> ApiClient::postJson(QString path, std::optional<QJsonValue> data)
{
    auto call = makeCall<Call>("POST", std::move(path));
    call.json = std::move(data);
    return send(std::move(call));
}

QCoro::Task<ApiResponse> ApiClient::putJson(QString path, QJsonValue data)
{
    auto call = makeCall<Call>("PUT", std::move(path));
    call.json = std::move(data);
    return send(std::move(call));
}

QCoro::Task<ApiResponse> ApiClient::deleteJson(QString path, std::optional<QJsonValue> data)
{
    auto call = makeCall<Call>("DELETE", std::move(path));
    call.json = std::move(data);
    return send(std::move(call));
}

QCoro::Task<ApiResponse> ApiClient::upload(QString path, MultipartForm form)
{
    auto call = makeCall<Call>("POST", std::move(path));
    call.form = std::move(form);
    return send(std::move(call));
}

// rawBytes selects the download limits and keeps the successful body as bytes.
QCoro::Task<ApiResponse> ApiClient::downloadBytes(QString path, ApiQuery query)
{
    auto call = makeCall<Call>("GET", std::move(path));
    call.query = std::move(query);
    call.rawBytes = true;
    return send(std::move(call));
}

RawHeaders ApiClient::requestHeaders(const std::optional<QString> &bearer) const
{
    RawHeaders headers;
    // An explicit bearer wins even when empty. An empty bearer sends no Authorization header and
    // still skips the environment header.
    const QString token = bearer ? *bearer : m_storage.token().value_or(QString());
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    // A candidate token is checked on its own: the stored user's environment is not its own.
    if (bearer)
        return headers;
    if (const auto env = m_storage.selectedEnvironmentId())
        headers.append({QByteArray(kEnvironmentHeader), QByteArray::number(*env)});
    return headers;
}

QCoro::Task<ApiResponse> ApiClient::send(Call call)
{
    // Keeps this client (and its manager) alive until the answer has been judged.
    const auto keepAlive = weak_from_this().lock();
    // A write is counted from here, before anything is awaited: a step that starts the next write
    // as the last one ends never leaves the count at zero in between.
    const ScritturaInRete scrittura(call.method == "GET" ? QPointer<StateValue<int>>() : m_scrittureInRete);
    // Nothing goes out while the application puts out its first screen.
    co_await dopoIlPrimoFrame();

    // The scope that holds the address and the token is gone: the application has ended.
    if (!m_sessioneScaduta)
        throw ApiError(ApiErrorKind::Cancel, call.method, call.path, {}, std::nullopt,
                       QStringLiteral("applicazione chiusa: richiesta non inviata"), false);
    // The address is read after the first-frame wait, so it uses the server stored at that moment.
    const QString address = baseUrl() + call.path;
    // A flow still running on an ended session (a tour saving point after point) must not go on
    // without a token, or with the token of whoever signs in next.
    if (m_sessionEnded) {
        ApiError error(ApiErrorKind::Cancel, call.method, address, {}, std::nullopt,
                       QStringLiteral("sessione terminata: richiesta non inviata"), false);
        // The user sees the same sentence as for an expired session.
        error.withSentence(perCodice(401));
        onFailure(error);
        throw error;
    }
    QUrl url(address);
    // StrictMode is used because encoded() has already percent-encoded every part.
    if (!call.query.isEmpty())
        url.setQuery(call.query.encoded(), QUrl::StrictMode);
    QNetworkRequest request(url);
    const RawHeaders headers = requestHeaders(call.bearer);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setRawHeader("Accept", call.rawBytes ? "*/*" : "application/json");
    // The token and the environment go to our server only: every redirect is judged below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);

    QNetworkReply *reply = nullptr;
    bool hasBody = false;
    // Multipart takes precedence. Only JSON bodies get the JSON content type.
    if (call.form) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const MultipartPart &field : *call.form) {
            QHttpPart part;
            QByteArray disposition = "form-data; name=" + quotedHeaderText(field.name);
            if (!field.fileName.isEmpty())
                disposition += "; filename=" + quotedHeaderText(field.fileName);
            part.setRawHeader("Content-Disposition", disposition);
            if (!field.contentType.isEmpty())
                part.setRawHeader("Content-Type", field.contentType);
            part.setBody(field.data);
            multi->append(part);
        }
        reply = m_nam->post(request, multi);
        // Parented to the reply, the form lives as long as the upload and is released with the
        // reply.
        multi->setParent(reply);
        hasBody = true;
    } else if (call.json) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        reply = m_nam->sendCustomRequest(request, call.method, jsonBytes(*call.json));
        hasBody = true;
    } else {
        reply = m_nam->sendCustomRequest(request, call.method);
    }
    // From here, every throw below releases the reply through LaterDeleter.
    std::unique_ptr<QNetworkReply, LaterDeleter> owned(reply);
    // No event loop will bring the answer once the application has ended.
    QObject::connect(&FineApplicazione::istanza(), &FineApplicazione::annunciata, reply, &QNetworkReply::abort);
    Watchdog watchdog(m_clock, m_timeouts, reply, hasBody);
    BodyGuard guard(m_clock, reply, call.rawBytes ? m_timeouts.download : m_timeouts.json);
    std::optional<QUrl> refusedRedirect;
    // The target is resolved against the reply's current URL, so a relative Location works. Every
    // hop is compared with the original request URL. A refused target is recorded before the
    // abort, so the abort's cancel error is not read as a user cancel.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&refusedRedirect, reply, url](const QUrl &location) {
        const QUrl target = reply->url().resolved(location);
        if (sameOrigin(target, url)) {
            emit reply->redirectAllowed();
            return;
        }
        refusedRedirect = target;
        reply->abort();
    });

    co_await reply;

    // This is the header actually sent; onAnswer and onFailure compare it with the token stored at
    // that time.
    const QByteArray sentAuthorization = headerValue(headers, "Authorization");
    // fail logs the error and applies its session effects through onFailure, then returns the
    // error for the caller to throw.
    auto fail = [&](ApiErrorKind kind, std::optional<ApiResponse> response, QString cause, bool socketCause) {
        ApiError error(kind, call.method, address, headers, std::move(response), std::move(cause), socketCause);
        onFailure(error);
        return error;
    };

    // The checks run in order: timeout, refused redirect, body guard, then transport. The first
    // three each abort the reply, and the abort's own error would otherwise surface as a cancel.
    if (const auto timedOut = watchdog.fired())
        throw fail(*timedOut, std::nullopt, QStringLiteral("tempo scaduto"), false);
    if (refusedRedirect) {
        ApiResponse redirect;
        redirect.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        redirect.headers = reply->rawHeaderPairs();
        // Query and user info are removed from the target before it reaches the log.
        const QString target = refusedRedirect->toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        ApiError error(ApiErrorKind::BadResponse, call.method, address, headers, std::move(redirect),
                       QStringLiteral("rimando a un altro server rifiutato: ") + target, false);
        error.withSentence(QStringLiteral("Il server ha rimandato la richiesta a un altro indirizzo: per sicurezza "
                                          "l'operazione è stata bloccata. Controlla l'indirizzo del server."));
        onFailure(error);
        throw error;
    }
    switch (guard.tripped()) {
    case BodyGuard::Trip::TooLarge: {
        // The cap is chosen by the same rawBytes test that configured the guard.
        const qint64 cap = call.rawBytes ? m_timeouts.download.maxBytes : m_timeouts.json.maxBytes;
        ApiError error(ApiErrorKind::Unknown, call.method, address, headers, std::nullopt,
                       QStringLiteral("risposta oltre %1 byte, interrotta dopo %2 byte letti").arg(cap).arg(guard.received()),
                       false);
        error.withSentence(BodyGuard::tooLargeSentence());
        onFailure(error);
        throw error;
    }
    case BodyGuard::Trip::TooSlow:
        throw fail(ApiErrorKind::ReceiveTimeout, std::nullopt,
                   QStringLiteral("risposta non completa entro il tempo massimo"), false);
    case BodyGuard::Trip::None:
        break;
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP answer arrived at all.
    if (!statusAttribute.isValid() || isTransportError(reply->error())) {
        const TransportFailure failure = classify(reply->error());
        throw fail(failure.kind, std::nullopt, reply->errorString(), failure.socketCause);
    }

    ApiResponse response;
    response.status = statusAttribute.toInt();
    response.headers = reply->rawHeaderPairs();
    response.bytes = guard.takeBody();
    // Only 200 to 299 count as success; a 3xx that reaches here is an error.
    const bool success = response.status >= 200 && response.status <= 299;
    // Cases: a successful raw download keeps only bytes. A JSON-marked body that fails to parse
    // throws Unknown on success but is kept as text on an error status, so the error field stays
    // readable. Unmarked bodies become text.
    if (!response.bytes.isEmpty() && (!call.rawBytes || !success)) {
        if (markedAsJson(reply)) {
            const auto decoded = parseJson(response.bytes);
            if (decoded)
                response.data = *decoded;
            else if (success)
                throw fail(ApiErrorKind::Unknown, std::nullopt, QStringLiteral("risposta non JSON"), false);
            else
                response.data = QString::fromUtf8(response.bytes);
        } else {
            response.data = QString::fromUtf8(response.bytes);
        }
    }
    if (!success)
        throw fail(ApiErrorKind::BadResponse, std::move(response), QString(), false);
    // reply->url() is the final URL after any allowed redirects, so onAnswer judges the server
    // that actually answered.
    onAnswer(sentAuthorization, reply->url(), response);
    co_return response;
}

void ApiClient::onAnswer(const QByteArray &sentAuthorization, const QUrl &answeredBy, const ApiResponse &response)
{
    // After the application has ended, no token is stored.
    if (!m_sessioneScaduta)
        return;
    // Only our own server may hand out a new token, and only the one named now.
    if (!sameOrigin(answeredBy, QUrl(baseUrl())))
        return;
    // Without the header, there is no renewal.
    const QByteArray renewed = response.header(kRenewedTokenHeader);
    if (renewed.isEmpty())
        return;
    const auto stored = m_storage.token();
    // A renewal answering a request sent with another token (before a sign-out or a new sign-in)
    // must not bring that token back.
    if (!stored || stored->isEmpty() || sentAuthorization != "Bearer " + stored->toUtf8())
        return;
    // The store is spawned, not awaited, so the answer is returned before the new token is
    // written.
    spawn(m_storage.setToken(QString::fromUtf8(renewed)));
}

void ApiClient::onFailure(const ApiError &error)
{
    QString line = QString::fromLatin1(error.method()) + u' ' + error.address() + QStringLiteral(" → ")
        + (error.hasStatus() ? QString::number(error.status()) : apiErrorKindName(error.kind()));
    const QJsonValue errorText = error.errorField();
    if (!errorText.isUndefined() && !errorText.isNull())
        line += QStringLiteral(" — ") + json::textFormOf(errorText);
    AppLog::riga(line, QStringLiteral("RETE"));

    if (!m_sessioneScaduta || !m_ambienteSparito)
        return;
    // A 401 ends the session only when it answers the token that is still stored. A 401 for an
    // older token or a candidate bearer leaves the current session alone. After a matching 401,
    // send refuses requests while m_sessionEnded is set.
    if (error.hasStatus() && error.status() == 401) {
        const auto stored = m_storage.token();
        const QByteArray sent = headerValue(error.requestHeaders(), "Authorization");
        if (stored && !stored->isEmpty() && sent == "Bearer " + stored->toUtf8()) {
            m_sessionEnded = true;
            spawn(m_storage.clearToken());
            m_sessioneScaduta->bump();
        }
    }
    // Only a 409 with the code ENVIRONMENT_GONE clears the selected environment and bumps its
    // counter.
    if (error.hasStatus() && error.status() == 409 && error.code() == QLatin1String("ENVIRONMENT_GONE")) {
        spawn(m_storage.setSelectedEnvironmentId(std::nullopt));
        m_ambienteSparito->bump();
    }
}

// For example, 500 gives the generic server-error line, and 418 gives "(codice 418)".
QString ApiClient::perCodice(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("Sessione scaduta: accedi di nuovo.");
    case 403:
        return QStringLiteral("Non hai il permesso per farlo.");
    case 404:
        return QStringLiteral("Non trovato: forse è stato eliminato.");
    case 413:
        return QStringLiteral("File troppo grande.");
    case 429:
        return QStringLiteral("Troppi tentativi: aspetta un momento e riprova.");
    case 502:
    case 503:
    case 504:
        return QStringLiteral("Il server non risponde, riprova fra poco.");
    default:
        break;
    }
    if (status >= 500)
        return QStringLiteral("Errore del server, riprova.");
    return QStringLiteral("Operazione non riuscita (codice %1).").arg(status);
}

QString ApiClient::errMessage(std::exception_ptr error)
{
    // A null pointer and any exception not derived from std::exception both give the generic
    // sentence.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errMessage(e);
    } catch (...) {
    }
    return QStringLiteral("Operazione non riuscita: riprova.");
}

QString ApiClient::errMessage(const std::exception &error)
{
    // Types are tried from the most specific: ApiError, socket, timeout, then platform errors,
    // which are matched by lower-case substrings of their code.
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return httpErrMessage(*api);
    if (dynamic_cast<const SocketError *>(&error))
        return QStringLiteral("Collegamento non riuscito: controlla che il dispositivo sia acceso e sulla stessa rete.");
    if (dynamic_cast<const TimeoutError *>(&error))
        return QStringLiteral("Nessuna risposta in tempo: riprova.");
    if (const auto *platform = dynamic_cast<const PlatformError *>(&error)) {
        const QString code = platform->code().toLower();
        if (code.contains(u"denied") || code.contains(u"permission"))
            return QStringLiteral("Permesso negato: consenti l'accesso dalle impostazioni del telefono.");
        if (code.contains(u"camera"))
            return QStringLiteral("Fotocamera non disponibile su questo dispositivo.");
        const auto &message = platform->platformMessage();
        return message && !message->isEmpty() ? *message : QStringLiteral("Operazione non riuscita.");
    }
    const auto *app = dynamic_cast<const AppError *>(&error);
    QString text = app ? app->message() : QString::fromUtf8(error.what());
    // A leading type prefix is removed; for example, "FormatException: bad value" becomes "bad
    // value".
    static const QRegularExpression leadingException(QStringLiteral("^[A-Za-z0-9_]*Exception:\\s*"));
    text.remove(leadingException);
    return text;
}

} // namespace haccp
