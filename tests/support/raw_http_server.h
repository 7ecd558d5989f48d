#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace haccp::test {

// A bare HTTP/1.1 server on 127.0.0.1 for answers the stand-in does not give: another origin to
// redirect to, bodies without end, bodies that trickle. Every request gets the same answer.
class RawHttpServer : public QObject {
    Q_OBJECT
public:
    RawHttpServer();
    ~RawHttpServer() override;

    [[nodiscard]] QString baseUrl() const;
    // The head of every request received (request line and headers).
    [[nodiscard]] const QList<QByteArray> &heads() const { return m_heads; }
    // Body bytes handed to the sockets so far.
    [[nodiscard]] qint64 written() const { return m_written; }
    // Every connection has been closed by the client.
    [[nodiscard]] bool allClosed() const;

    // The status line and headers of the answer, one per line, without the blank line.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2";
    QByteArray body = "{}";
    // After the head and the body, keep sending chunks of filler as fast as the client reads.
    bool endless = false;

    // Sends more body bytes on every open connection.
    void sendMore(const QByteArray &bytes);

private:
    void answer(QTcpSocket *socket);
    void feed(QTcpSocket *socket);

    QList<QByteArray> m_heads;
    QList<QPointer<QTcpSocket>> m_sockets;
    qint64 m_written = 0;
    QTcpServer m_server;
};

} // namespace haccp::test
