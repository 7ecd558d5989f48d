#pragma once

#include "models/venue_device.h"

#include "core/state/state.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QWebSocket;
class QWidget;

namespace haccp {

class AppTimer;
class AuthStorage;
class Clock;
class HaccpApi;
class StateScope;

// The order matters: the settings panel colours the states muted, warning, success, danger.
enum class PrinterAgentState { Idle, Connecting, Connected, Error };

// The agent's state as shown to the user; replaced whole at every change.
struct PrinterStatus {
    PrinterAgentState state = PrinterAgentState::Idle;
    std::optional<QString> agentId;
    int jobsDone = 0;
    QString message;
    std::optional<QDateTime> connectedAt;

    // Every change carries a message; what is not given keeps its value.
    struct Changes {
        std::optional<PrinterAgentState> state;
        std::optional<QString> agentId;
        std::optional<int> jobsDone;
        std::optional<QDateTime> connectedAt;
    };
    [[nodiscard]] PrinterStatus copyWith(QString newMessage, const Changes &changes = {}) const;
};

// What the print agent takes in: a label job is a few kilobytes, so a message past a few megabytes
// ends the link (close code 1009) before it is held in memory, and jobs past a full queue are
// refused with a negative acknowledgement.
struct PrintAgentLimits {
    qint64 maxMessageBytes = 4 * 1024 * 1024;
    int maxQueuedJobs = 20;
    // A backend asking for more copies of one job is refused rather than left to run the printer dry.
    qint64 maxCopies = 999;
};

// The network print agent: keeps a WebSocket to the backend, authenticates with the stored token
// and environment, queues the print jobs it receives, writes each to the printer over raw TCP and
// acknowledges it. Every wait goes through the injected clock.
class PrinterService : public StateHolder {
    Q_OBJECT
public:
    static constexpr int kPingMs = 20'000;
    static constexpr int kAlreadyActiveWaitMs = 70'000;
    static constexpr int kJobGapMs = 1500;
    static constexpr int kTcpConnectMs = 10'000;
    static constexpr int kTcpFlushMs = 10'000;

    using Limits = PrintAgentLimits;

    PrinterService(AuthStorage &storage, std::shared_ptr<HaccpApi> api, Clock &clock, QObject *parent = nullptr,
                   Limits limits = {});
    ~PrinterService() override;

    [[nodiscard]] const PrinterStatus &status() const { return m_status; }
    [[nodiscard]] const PrinterConfig &config() const { return m_config; }

    QCoro::Task<> autoStartIfEnabled();
    QCoro::Task<> start();
    QCoro::Task<> stop();
    // Never fails: a failed read keeps the configuration held.
    QCoro::Task<> reloadConfig();
    // Closes the link like stop(), leaving the stored preference and the status as they are.
    QCoro::Task<> disposeWithoutDisablingFlag();

    // The agent's link address for a server base address.
    [[nodiscard]] static QString wsAddress(QString serverBase);
    // The wait before reconnection attempt n (1-based).
    [[nodiscard]] static int backoffMs(int attempt);

private:
    struct QueuedJob {
        QString jobId;
        QJsonObject payload;
        // The link the job came on: its acknowledgement goes back there and nowhere else.
        QPointer<QWebSocket> origin;
        // The stops seen when it arrived; a later stop ends it before its next copy.
        quint64 stops = 0;
    };

    void setStatus(QString message, const PrinterStatus::Changes &changes = {});
    void diag(const QString &text);

    void connectLink();
    void detachLink(int closeCode);
    void onMessage(QWebSocket *link, const QString &text);
    void onLinkError(QWebSocket *socket);
    void onLinkEnded(QWebSocket *socket);
    void scheduleReconnect();
    void armReconnect(int ms);
    void send(const QString &message);
    void sendOn(QWebSocket *link, const QString &message);
    QCoro::Task<> closeConnection();

    void enqueueJob(QueuedJob job);
    QCoro::Task<> processQueue();
    QCoro::Task<> handleJob(QueuedJob job);
    QCoro::Task<> sendTcp(QString host, quint16 port, QByteArray bytes);

    void refuseJob(const QString &jobId, const QString &reason);

    AuthStorage &m_storage;
    std::shared_ptr<HaccpApi> m_api;
    Clock &m_clock;
    Limits m_limits;
    PrinterStatus m_status;
    PrinterConfig m_config;
    QPointer<QWebSocket> m_link;
    QByteArray m_pendingAuth;
    AppTimer *m_pingTimer;
    AppTimer *m_reconnectTimer;
    int m_attempts = 0;
    bool m_stopped = true;
    quint64 m_stops = 0;
    QList<QueuedJob> m_queue;
    bool m_busy = false;
    // The pause between two queued jobs; a service going away ends it.
    QPointer<AppTimer> m_pausa;
};

// Holds the print agent of the current session: a new session or environment disposes the
// running agent and builds a new one, which starts by itself when enabled.
class PrinterServiceProvider : public StateHolder {
    Q_OBJECT
public:
    explicit PrinterServiceProvider(StateScope &scope, QObject *parent = nullptr);
    ~PrinterServiceProvider() override;

    // The one placed on the window that holds `context`, or none.
    [[nodiscard]] static PrinterServiceProvider *of(const QWidget *context);

    [[nodiscard]] PrinterService &service() const { return *m_service; }

private:
    void scheduleRebuild();
    void rebuild();

    StateScope &m_scope;
    PrinterService *m_service = nullptr;
    bool m_rebuildPending = false;
};

} // namespace haccp
