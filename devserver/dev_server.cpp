#include "dev_server.h"

namespace devserver {

DevServer::DevServer(QObject *parent) : QObject(parent) {}

DevServer::~DevServer() = default;

quint16 DevServer::listen(quint16 port)
{
    m_port = m_http.listen(QHostAddress::LocalHost, port);
    return m_port;
}

} // namespace devserver
