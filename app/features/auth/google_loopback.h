#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcorotask.h>

class QTcpServer;
class QTcpSocket;

namespace haccp {

class AppTimer;
class Clock;

// The receiving end of a desktop Google sign-in: a one-shot HTTP server on 127.0.0.1, at a port
// the system chooses, to which the backend redirects the browser with "token" or "error" in the
// query. Every well-formed request gets the same page; the first one settles the result with its
// query parameters. The result fails after 180 seconds of the clock without a request.
class GoogleLoopback : public QObject {
    Q_OBJECT
public:
    using Params = QHash<QString, QString>;
    static constexpr int kTimeoutMs = 180'000;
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

    // Settles the result from elsewhere; false when it was already settled.
    bool complete(Params params);
    // Starts the 180-second limit and waits for the result; throws TimeoutError past the limit.
    QCoro::Task<Params> result();
    // Stops listening and drops the connections not answered yet; answered ones finish on their own.
    void close();

    // The query parameters of a request line ("GET /path?query HTTP/1.1"), or none when the line
    // is not a well-formed HTTP/1.x request line in origin form.
    [[nodiscard]] static std::optional<Params> parseRequestLine(const QByteArray &line);
    // The parameters of an encoded query ("a=1&b=x%20y", "+" for a blank); none when malformed.
    [[nodiscard]] static std::optional<Params> parseQuery(const QByteArray &query);
    // The fixed page every request gets.
    [[nodiscard]] static QByteArray page();

signals:
    void settled();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const std::optional<Params> &params);
    void settle(std::optional<Params> params);

    Clock &m_clock;
    QTcpServer *m_server;
    QPointer<AppTimer> m_timer;
    // Connections not answered yet, with the part of their request head read so far.
    QHash<QTcpSocket *, QByteArray> m_pending;
    quint16 m_port = 0;
    bool m_settled = false;
    std::optional<Params> m_params;
};

} // namespace haccp
