#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class QHttpServer;
class QWebSocket;

namespace devserver {

class DevServer;

// The print agents' WebSocket ("/api/print-agent/ws" on the server's own port): checks each
// agent's token and environment, keeps one agent per venue, sends it print jobs and records what
// it answers. Tests and people send jobs through it ("/api/dev/print-agent/job").
class PrintAgentHub : public QObject {
    Q_OBJECT
public:
    PrintAgentHub(DevServer &server, QHttpServer &http, QObject *parent = nullptr);
    ~PrintAgentHub() override;

    struct Agent {
        QString agentId;
        qint64 envId = 0;
        qint64 userId = 0;
        QJsonObject printerInfo;
    };

    // The agent accepted for the environment, if any.
    [[nodiscard]] std::optional<Agent> agent(qint64 envId) const;
    // Sends a print job to the environment's agent; the job id, or none without an agent.
    std::optional<QString> sendJob(qint64 envId, const QJsonObject &payload);
    // Sends any text frame to the environment's agent (tests); false without an agent.
    bool sendText(qint64 envId, const QString &text);
    // Every open link, accepted or not (tests): sends the frame to each.
    void sendToAll(const QString &text);
    // The next "auth" is answered with this message instead of being checked (tests).
    void setNextAuthReply(QJsonObject reply) { m_nextAuthReply = std::move(reply); }

    // Every JSON object received from agents, in order (auth messages included).
    [[nodiscard]] const QList<QJsonObject> &received() const { return m_received; }
    [[nodiscard]] QList<QJsonObject> received(const QString &type) const;
    // The same messages as the text frames received (key order as sent).
    [[nodiscard]] const QList<QString> &receivedTexts() const { return m_texts; }
    // Ends every link from the server's side, as a restart of the backend would (tests).
    void dropAll();
    // Close codes of links that the agent closed, in order.
    [[nodiscard]] const QList<int> &closeCodes() const { return m_closeCodes; }
    [[nodiscard]] int openLinks() const { return int(m_links.size()); }
    void clearReceived();

    // Sets the venue's network printer settings, as a manager's save would (tests).
    void setPrinterConfig(qint64 envId, const QJsonObject &config);

signals:
    void messageReceived();
    void linkClosed();

private:
    void accept(QWebSocket *socket);
    void onText(QWebSocket *socket, const QString &text);
    void authenticate(QWebSocket *socket, const QJsonObject &message);
    void registerRoutes(DevServer &server);

    DevServer &m_server;
    QList<QPointer<QWebSocket>> m_links;
    // Accepted agents by their link.
    QHash<QWebSocket *, Agent> m_agents;
    QList<QJsonObject> m_received;
    QList<QString> m_texts;
    QList<int> m_closeCodes;
    std::optional<QJsonObject> m_nextAuthReply;
    int m_nextAgent = 1;
    int m_nextJob = 1;
};

} // namespace devserver
