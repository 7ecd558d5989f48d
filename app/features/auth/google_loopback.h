#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace haccp {

class AppTimer;
class Clock;

// The sign-in was cancelled by the application itself: nothing to tell the user.
class GoogleAnnullato : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override { return "Accesso con Google annullato"; }
};

// The receiving end of a desktop Google sign-in: a one-shot HTTP server on 127.0.0.1, at a port
// the system chooses, to which the backend redirects the browser with "token" or "error" and the
// sign-in's random `state` in the query. Any page or program on this machine can reach the port,
// so only a GET on the callback path carrying that state settles the result; anything else gets
// 404 and the wait goes on. The result fails after 180 seconds of the clock without an answer.
class GoogleLoopback : public QObject {
    Q_OBJECT
public:
    using Params = QHash<QString, QString>;
    struct RequestLine {
        QByteArray method;
        QByteArray path;
        Params params;
    };
    static constexpr int kTimeoutMs = 180'000;
    static inline const QByteArray kCallbackPath = QByteArrayLiteral("/callback");
    // Longest request head (request line and headers) read before giving up on a connection.
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    explicit GoogleLoopback(Clock &clock, QObject *parent = nullptr);
    ~GoogleLoopback() override;

    // Opens the server; throws SocketError when it cannot.
    quint16 listen();
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool isListening() const;
    // The result has not been settled yet.
    [[nodiscard]] bool isOpen() const { return !m_settled; }
    // The random value the sign-in address carries and the answer must bring back: 128 bits from
    // the system's secure generator, URL-safe.
    [[nodiscard]] const QString &state() const { return m_state; }
    // An answer that belongs to this sign-in: its state matches.
    [[nodiscard]] bool belongs(const Params &params) const;

    // Settles the result from elsewhere; false when it was already settled.
    bool complete(Params params);
    // Starts the 180-second limit and waits for the result; throws TimeoutError past the limit.
    QCoro::Task<Params> result();
    // Stops listening and drops the connections not answered yet; answered ones finish on their own.
    void close();
    // Closes and settles the result as cancelled (no message for the user): the screen went away
    // or another sign-in succeeded.
    void cancel();

    // The query parameters of a request line ("GET /path?query HTTP/1.1"), or none when the line
    // is not a well-formed HTTP/1.x request line in origin form.
    [[nodiscard]] static std::optional<Params> parseRequestLine(const QByteArray &line);
    [[nodiscard]] static std::optional<RequestLine> parseRequest(const QByteArray &line);
    // The parameters of an encoded query ("a=1&b=x%20y", "+" for a blank); none when malformed.
    [[nodiscard]] static std::optional<Params> parseQuery(const QByteArray &query);
    // The fixed page every request gets.
    [[nodiscard]] static QByteArray page();

signals:
    void settled();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const std::optional<RequestLine> &request);
    void settle(std::optional<Params> params);

    Clock &m_clock;
    QTcpServer *m_server;
    QPointer<AppTimer> m_timer;
    // Connections not answered yet, with the part of their request head read so far.
    QHash<QTcpSocket *, QByteArray> m_pending;
    quint16 m_port = 0;
    QString m_state;
    bool m_settled = false;
    bool m_cancelled = false;
    std::optional<Params> m_params;
};

} // namespace haccp
