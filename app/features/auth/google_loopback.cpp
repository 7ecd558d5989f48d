/*
 * Receives the browser's redirect at the end of a desktop Google sign-in through a one-shot HTTP
 * server on the local host. Each connection's bytes accumulate in m_pending until the request head
 * ends; only the request line is parsed, by parseRequest and parseQuery, and answer replies and,
 * for a GET on the callback path whose state matches, settles the result. Settling happens at most
 * once, whether by a valid request, complete, the timer or cancel, and emits settled, which
 * result() awaits. Call listen before handing out the port; result() starts the time limit on its
 * first call.
 */
#include "features/auth/google_loopback.h"

#include "core/api/api_error.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/utils/app_log.h"
#include "core/utils/async.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <qcorosignal.h>

namespace haccp {

namespace {

constexpr qsizetype kMaxMethod = 16;
constexpr qsizetype kMaxTarget = 8 * 1024;

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes one query component ("+" stands for a blank); none when an escape is malformed or the
// bytes are not UTF-8.
std::optional<QString> decodeComponent(QByteArray raw)
{
    // Pluses become blanks before percent decoding, so an encoded "%2B" still decodes to a literal
    // plus.
    raw.replace('+', ' ');
    // Each escape must have two hex digits after it: "a%2" fails because the "%" at index 1 has
    // only one byte after it (1 + 2 >= 3), and "%zz" fails on the digits.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2])))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    // A stateless decoder makes hasError report any invalid UTF-8 sequence in this one component.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QByteArray response(const QByteArray &status, const QByteArray &type, const QByteArray &body)
{
    return "HTTP/1.1 " + status + "\r\n"
           "Content-Type: " + type + "\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
           "Cache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Connection: close\r\n"
           "\r\n" + body;
}

} // namespace

GoogleLoopback::GoogleLoopback(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_server(new QTcpServer(this))
{
    // Sixteen random bytes make the 128-bit state; URL-safe Base64 without padding turns them into
    // 22 characters, so it can travel in a query unescaped.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    m_state = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    connect(m_server, &QTcpServer::newConnection, this, &GoogleLoopback::onConnection);
}

GoogleLoopback::~GoogleLoopback()
{
    close();
}

quint16 GoogleLoopback::listen()
{
    // Port 0 lets the system pick a free port, read back into m_port.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw SocketError(m_server->errorString());
    m_port = m_server->serverPort();
    return m_port;
}

bool GoogleLoopback::isListening() const
{
    return m_server->isListening();
}

bool GoogleLoopback::complete(Params params)
{
    if (m_settled)
        return false;
    settle(std::move(params));
    return true;
}

QCoro::Task<GoogleLoopback::Params> GoogleLoopback::result()
{
    // When already settled the result is returned at once without starting the timer; the timer is
    // created only once, so repeated calls share the same limit.
    if (!m_settled) {
        if (!m_timer) {
            m_timer = m_clock.createTimer(this);
            m_timer->setSingleShot(true);
            connect(m_timer, &AppTimer::timeout, this, [this] { settle(std::nullopt); });
            m_timer->start(kTimeoutMs);
        }
        co_await nextSignal(this, &GoogleLoopback::settled);
    }
    // Cancellation is checked before the missing parameters because cancel also settles with no
    // parameters.
    if (m_cancelled)
        throw GoogleAnnullato();
    if (!m_params)
        throw TimeoutError(QStringLiteral("Login Google: timeout dopo 3 minuti"));
    co_return *m_params;
}

void GoogleLoopback::close()
{
    m_server->close();
    // The hash is emptied before the loop so nothing can change it while iterating, and each
    // socket's connections to this object are cut first so its disconnected handler does not touch
    // m_pending or delete it twice.
    const auto pending = std::exchange(m_pending, {});
    for (auto it = pending.keyBegin(); it != pending.keyEnd(); ++it) {
        QTcpSocket *socket = *it;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void GoogleLoopback::cancel()
{
    close();
    if (m_settled)
        return;
    m_cancelled = true;
    settle(std::nullopt);
}

bool GoogleLoopback::belongs(const Params &params) const
{
    // Compared in full whatever the first difference, like any secret.
    const QByteArray given = params.value(QStringLiteral("state")).toLatin1();
    const QByteArray wanted = m_state.toLatin1();
    // A length difference alone marks a mismatch, while the loop still compares every shared
    // position.
    unsigned char diff = given.size() == wanted.size() ? 0 : 1;
    for (qsizetype i = 0; i < std::min(given.size(), wanted.size()); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ wanted[i]);
    return diff == 0 && !wanted.isEmpty();
}

void GoogleLoopback::settle(std::optional<Params> params)
{
    if (m_settled)
        return;
    m_settled = true;
    m_params = std::move(params);
    if (m_timer)
        m_timer->stop();
    emit settled();
}

void GoogleLoopback::onConnection()
{
    // Connections are drained in a loop because one signal may cover several pending ones.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would not raise it again, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void GoogleLoopback::onReadable(QTcpSocket *socket)
{
    const auto found = m_pending.find(socket);
    if (found == m_pending.end())
        return;
    // A reference into the hash, so the bytes appended here stay with the socket across reads.
    QByteArray &head = found.value();
    head += socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    // A line feed without its carriage return is no HTTP.
    const qsizetype scanned = end < 0 ? head.size() : end;
    // Only the head is scanned; bytes after the blank line are never examined.
    for (qsizetype i = 0; i < scanned; ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) {
            answer(socket, std::nullopt);
            return;
        }
    }
    // Without the blank line the head is incomplete: wait for more bytes, unless it already
    // exceeds kMaxHeadBytes, which gets a 400.
    if (end < 0) {
        if (head.size() > kMaxHeadBytes)
            answer(socket, std::nullopt);
        return;
    }
    // Only the request line matters; the headers that follow are read for completeness but
    // ignored.
    const QByteArray line = head.left(head.indexOf("\r\n"));
    answer(socket, parseRequest(line));
}

void GoogleLoopback::answer(QTcpSocket *socket, const std::optional<RequestLine> &request)
{
    // Removed first, so any further readyRead for this socket finds nothing and returns.
    m_pending.remove(socket);
    const bool accepted = request && request->method == "GET" && request->path == kCallbackPath && belongs(request->params);
    if (accepted) {
        socket->write(response("200 OK", "text/html; charset=utf-8", page()));
    } else if (request) {
        AppLog::riga(QStringLiteral("Accesso Google: richiesta estranea sul server locale, ignorata"), QStringLiteral("AUTH"));
        socket->write(response("404 Not Found", "text/plain; charset=utf-8", "Non trovato\n"));
    } else {
        AppLog::riga(QStringLiteral("Accesso Google: richiesta non valida sul server locale, ignorata"), QStringLiteral("AUTH"));
        socket->write(response("400 Bad Request", "text/plain; charset=utf-8", "Richiesta non valida\n"));
    }
    socket->flush();
    socket->disconnectFromHost();
    // The reply is written before settling, so the browser gets its page even if a listener on
    // settled closes the server at once; once settled, a later matching request still gets the
    // page but changes nothing.
    if (accepted)
        settle(request->params);
}

std::optional<GoogleLoopback::Params> GoogleLoopback::parseRequestLine(const QByteArray &line)
{
    const auto request = parseRequest(line);
    if (!request)
        return std::nullopt;
    return request->params;
}

std::optional<GoogleLoopback::RequestLine> GoogleLoopback::parseRequest(const QByteArray &line)
{
    // Exactly three space-separated parts: a doubled space yields an empty part and a fourth
    // element, so the line is rejected.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray &method = parts[0];
    const QByteArray &target = parts[1];
    const QByteArray &version = parts[2];
    if (method.isEmpty() || method.size() > kMaxMethod)
        return std::nullopt;
    for (const char c : method) {
        if (c < 'A' || c > 'Z')
            return std::nullopt;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return std::nullopt;
    if (!target.startsWith('/') || target.size() > kMaxTarget)
        return std::nullopt;
    // Only visible ASCII is allowed in the target, which rules out raw spaces, control bytes,
    // non-ASCII bytes and a fragment.
    for (const char c : target) {
        if (c < 0x21 || c > 0x7e || c == '#')
            return std::nullopt;
    }

    const qsizetype mark = target.indexOf('?');
    // A target without "?" yields empty parameters; the path is the part before "?", so
    // "/callback?state=x" gives "/callback".
    const auto params = mark < 0 ? std::optional<Params>(Params()) : parseQuery(target.mid(mark + 1));
    if (!params)
        return std::nullopt;
    return RequestLine{method, mark < 0 ? target : target.left(mark), *params};
}

std::optional<GoogleLoopback::Params> GoogleLoopback::parseQuery(const QByteArray &query)
{
    Params params;
    const QList<QByteArray> pairs = query.split('&');
    for (const QByteArray &pair : pairs) {
        // Empty pairs, as in "a=1&&b=2", are skipped rather than treated as malformed.
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const auto key = decodeComponent(eq < 0 ? pair : pair.left(eq));
        // A pair without "=" maps its name to an empty value.
        const auto value = decodeComponent(eq < 0 ? QByteArray() : pair.mid(eq + 1));
        if (!key || !value)
            return std::nullopt;
        // A repeated name keeps its first value.
        if (!params.contains(*key))
            params.insert(*key, *value);
    }
    return params;
}

QByteArray GoogleLoopback::page()
{
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               "<html lang=\"it\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>HACCP</title>"
               "<style>"
               "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
               "background:#eef1f0;font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;color:#14201d}"
               ".card{background:#fff;border-radius:16px;padding:32px 40px;text-align:center;"
               "box-shadow:0 4px 24px rgba(0,0,0,.08);max-width:420px}"
               "h1{margin:0 0 12px;font-size:22px}"
               "p{margin:0;color:#566460;font-size:15px}"
               "</style></head>"
               "<body><div class=\"card\"><h1>Accesso effettuato ✓</h1>"
               "<p>Puoi chiudere questa finestra e tornare all'app HACCP.</p></div></body></html>\n")
        .toUtf8();
}

} // namespace haccp
