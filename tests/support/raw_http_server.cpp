/*
 * Serves a fixed HTTP answer on a loopback port. Each connection buffers incoming bytes until the
 * blank line ending the request head, records the head, marks the socket answered and writes head
 * and body; later bytes on that socket are read and discarded. With endless set, filler keeps
 * being written as the socket drains, and every body byte written adds to the written count.
 */
#include "support/raw_http_server.h"

#include <QTcpSocket>
#include <QVariant>

namespace haccp::test {

namespace {
constexpr qint64 kChunk = 64 * 1024;
// Up to four chunks, 256 KiB, are kept queued ahead of the client.
constexpr qint64 kAhead = 4 * kChunk;
} // namespace

RawHttpServer::RawHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            // Each socket's partial head lives on the heap and is freed when the socket is
            // destroyed.
            auto *pending = new QByteArray;
            connect(socket, &QObject::destroyed, this, [pending] { delete pending; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
                if (socket->property("answered").toBool()) {
                    socket->readAll();
                    return;
                }
                *pending += socket->readAll();
                const qsizetype end = pending->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                m_heads.append(pending->left(end));
                pending->clear();
                socket->setProperty("answered", true);
                answer(socket);
            });
        }
    });
}

RawHttpServer::~RawHttpServer()
{
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
}

QString RawHttpServer::baseUrl() const
{
    // The server listens on QHostAddress::LocalHost, which is 127.0.0.1.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

bool RawHttpServer::allClosed() const
{
    for (const auto &socket : m_sockets) {
        // Sockets already destroyed count as closed.
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            return false;
    }
    return true;
}

void RawHttpServer::answer(QTcpSocket *socket)
{
    socket->write(head + "\r\n\r\n" + body);
    m_written += body.size();
    if (!endless)
        return;
    // Each bytesWritten tops the queue back up, so filler continues until the socket leaves the
    // connected state.
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { feed(socket); });
    feed(socket);
}

void RawHttpServer::feed(QTcpSocket *socket)
{
    // Keeps a little ahead of the client, so what was written is what the client was offered.
    static const QByteArray filler(kChunk, ' ');
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kAhead) {
        socket->write(filler);
        m_written += filler.size();
    }
}

void RawHttpServer::sendMore(const QByteArray &bytes)
{
    for (const auto &socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            m_written += bytes.size();
        }
    }
}

} // namespace haccp::test
