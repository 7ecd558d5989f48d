#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>

namespace devserver {

// Stand-in for the venue backend: serves the REST API from memory on the loopback address.
class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject *parent = nullptr);
    ~DevServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    QHttpServer m_http;
    quint16 m_port = 0;
};

} // namespace devserver
