/*
 * Tests PrinterService, which links to the dev server's print-agent hub over a WebSocket,
 * authenticates with the stored token, venue and printer settings, pings, reconnects with
 * back-off, and writes each received job as raw bytes to a TCP printer before acknowledging it.
 * FakePrinter plays that printer on loopback, recording each connection's bytes and optionally
 * refusing to read so that writes stall. Agent bundles a signed-in ApiFixture, a FakePrinter and
 * the venue-1 printer config that points at it. Timers run on the fixture's clock, moved with
 * advance(), while waitFor and Agent::spin let real loopback traffic settle. Each test builds its
 * own Agent, so no state carries from one to the next.
 */
#include "core/auth/auth_controller.h"
#include "core/auth/auth_storage.h"
#include "core/state/state_scope.h"
#include "dev_server.h"
#include "features/printer/printer_service.h"
#include "print_agent.h"
#include "support/api_fixture.h"
#include "support/test_platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace haccp;
using test::ApiFixture;
using test::await;
using test::settle;
using test::waitFor;

namespace {

// A network printer on loopback: keeps the bytes of every connection it was given.
class FakePrinter : public QObject {
public:
    // Listens on a free loopback port. Each accepted connection gets one slot in m_received and
    // one in m_closed at the same index, so received().at(i) holds the bytes of the i-th
    // connection in accept order.
    FakePrinter()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int index = int(m_received.size());
                m_received.append(QByteArray());
                m_closed.append(false);
                // m_stalled is read when a connection is accepted, so stall() only affects
                // connections accepted after it is called.
                if (m_stalled)
                    socket->setReadBufferSize(1);
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    // A read buffer limited to one byte makes Qt stop draining the OS socket, so
                    // TCP flow control blocks the sender. The handler leaves that byte in place
                    // and only reads once release() has lifted the limit back to 0, meaning
                    // unlimited.
                    if (socket->readBufferSize() == 0)
                        m_received[index] += socket->readAll();
                });
                // A connection counts as finished only when the peer closes it, which lets tests
                // wait for every copy to be fully written.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
                    m_closed[index] = true;
                });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] const QList<QByteArray> &received() const { return m_received; }
    // Connections the agent has dropped after writing.
    [[nodiscard]] int finished() const { return int(std::count(m_closed.cbegin(), m_closed.cend(), true)); }
    // Reads nothing from new connections until release(), so the agent's writes stall.
    void stall() { m_stalled = true; }
    void release()
    {
        m_stalled = false;
        // QPointer turns null if a socket has been deleted, hence the check before each socket is
        // touched.
        for (const auto &socket : std::as_const(m_sockets)) {
            if (socket) {
                socket->setReadBufferSize(0);
                // Data already buffered raises no new readyRead, so one is queued here to make the
                // handler drain each socket now instead of waiting for more bytes.
                QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
            }
        }
    }

private:
    QList<QByteArray> m_received;
    QList<bool> m_closed;
    QList<QPointer<QTcpSocket>> m_sockets;
    bool m_stalled = false;
    // Last, so its connections end while the lists above still exist.
    QTcpServer m_server;
};

// Returns an empty object for invalid JSON or for a top-level array.
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QStringList keysInOrder(const QString &text)
{
    // The keys of a flat object as written, in order.
    QStringList keys;
    // A key counts only right after '{' or ',' with no whitespace and only letters, so this relies
    // on compact JSON. Nested objects are included: for the auth frame, "printerInfo" is followed
    // by "host", "port" and "widthMm".
    static const QRegularExpression key(QStringLiteral("[{,]\"([A-Za-z]+)\":"));
    auto it = key.globalMatch(text);
    while (it.hasNext())
        keys.append(it.next().captured(1));
    return keys;
}

// Builds the payload of a print_job with the bytes base64-encoded. copies and tcpPort are added
// only when given, so a bare job(bytes) leaves the agent to use one copy and the configured port.
QJsonObject job(const QByteArray &bytes, std::optional<int> copies = {}, std::optional<int> tcpPort = {},
                const QString &type = QStringLiteral("escpos_raw"))
{
    QJsonObject payload{{QStringLiteral("type"), type}, {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    if (copies)
        payload.insert(QStringLiteral("copies"), *copies);
    if (tcpPort)
        payload.insert(QStringLiteral("tcpPort"), *tcpPort);
    return payload;
}

// How long a 12 MB job may take to cross the loopback link in a sanitized build on busy cores.
constexpr int kBigJobMs = 90'000;
// A job that large fills the loopback buffers, so a printer that reads nothing stalls the write;
// the agent takes it only with a larger cap than its own.
constexpr PrintAgentLimits kBigJobs{32 * 1024 * 1024, 2};

// A signed-in manager of venue 1, the stand-in with its agent route, a printer, and the service.
struct Agent {
    // Signs in as the given user, then points venue 1's printer config at this Agent's FakePrinter
    // with a 58 mm width; these values come back in the auth frame's printerInfo.
    explicit Agent(const QString &user = ApiFixture::kManager) : fx(user)
    {
        hub().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")},
                                   {QStringLiteral("printer_port"), printer.port()},
                                   {QStringLiteral("width_mm"), 58}});
    }
    std::unique_ptr<PrinterService> make(PrintAgentLimits limits = {})
    {
        return std::make_unique<PrinterService>(fx.storage(), fx.scope().haccpApi(), fx.clock(), nullptr, limits);
    }
    devserver::PrintAgentHub &hub() { return fx.server().printAgents(); }
    // Every print_ack frame the hub has received, in arrival order.
    QList<QJsonObject> acks() { return hub().received(QStringLiteral("print_ack")); }
    // Returns false if Connected is not reached within waitFor's timeout, so callers wrap it in
    // QVERIFY.
    bool startAndConnect(PrinterService &service)
    {
        await(service.start());
        return waitFor([&] { return service.status().state == PrinterAgentState::Connected; });
    }
    // Lets loopback traffic settle without moving the clock.
    static void spin(int ms = 100) { QTest::qWait(ms); }

    ApiFixture fx;
    FakePrinter printer;
};

} // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows for the slot of the
// same name.
class TestPrinterService : public QObject {
    Q_OBJECT

private slots:
    void wsAddress_fromServerBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // The scheme maps http to ws and https to wss, trailing slashes are dropped, and the agent
        // path is appended.
        QTest::newRow("http") << "http://127.0.0.1:8787" << "ws://127.0.0.1:8787/api/print-agent/ws";
        QTest::newRow("https, trailing slashes") << "https://haccp.example.it//" << "wss://haccp.example.it/api/print-agent/ws";
    }
    void wsAddress_fromServerBase()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(PrinterService::wsAddress(base), expected);
    }

    void start_authenticatesWithTokenEnvAndPrinter_andNeverLogsTheToken()
    {
        Agent a;
        test::LogCapture log;
        auto service = a.make();
        QVERIFY(a.startAndConnect(*service));
        QVERIFY(a.fx.storage().printerAgentEnabled());

        // The auth frame is the first text the hub receives on a fresh link.
        const QString authText = a.hub().receivedTexts().constFirst();
        QCOMPARE(keysInOrder(authText), (QStringList{"type", "token", "envId", "printerInfo", "host", "port", "widthMm"}));
        const QJsonObject auth = parse(authText);
        QCOMPARE(auth.value("token").toString(), *a.fx.storage().token());
        QCOMPARE(auth.value("envId").toInteger(), 1);
        QCOMPARE(auth.value("printerInfo").toObject(),
                 (QJsonObject{{"host", "127.0.0.1"}, {"port", a.printer.port()}, {"widthMm", 58}}));

        const PrinterStatus &status = service->status();
        QCOMPARE(status.message, QStringLiteral("Agent connesso"));
        QCOMPARE(status.agentId, a.hub().agent(1)->agentId);
        QCOMPARE(status.connectedAt, a.fx.clock().now());
        QVERIFY(log.contains(QStringLiteral("Config stampante: host=127.0.0.1 port=%1 width=58").arg(a.printer.port())));
        QVERIFY(log.contains(QStringLiteral("Agent AUTH_OK agentId=agent-1")));
        // Scans every captured log line, so the token may appear in no message at all, including
        // the auth one.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(*a.fx.storage().token()), qPrintable(line));
    }

    void ping_every20s_andPongToTheBackend()
    {
        Agent a;
        auto service = a.make();
        QVERIFY(a.startAndConnect(*service));
        // The first ping is due exactly 20,000 ms after connecting: 19,999 ms yields none and one
        // more millisecond yields the first.
        a.fx.clock().advance(19'999);
        Agent::spin();
        QCOMPARE(a.hub().received("ping").size(), 0);
        a.fx.clock().advance(1);
        QVERIFY(waitFor([&] { return a.hub().received("ping").size() == 1; }));
        a.fx.clock().advance(20'000);
        QVERIFY(waitFor([&] { return a.hub().received("ping").size() == 2; }));

        QVERIFY(a.hub().sendText(1, QStringLiteral("{\"type\":\"ping\"}")));
        QVERIFY(waitFor([&] { return a.hub().received("pong").size() == 1; }));
        // Frames the agent does not understand change nothing.
        a.hub().sendText(1, QStringLiteral("not json"));
        a.hub().sendText(1, QStringLiteral("[1,2]"));
        // A print_job with an empty payload is ignored outright: it gets no acknowledgement, not
        // even a negative one.
        a.hub().sendText(1, QStringLiteral("{\"type\":\"print_job\",\"jobId\":7,\"payload\":{}}"));
        Agent::spin();
        QCOMPARE(service->status().message, QStringLiteral("Agent connesso"));
        QVERIFY(a.acks().isEmpty());
    }

    void reconnect_backsOff2To30s_andResetsOnAuthOk()
    {
        Agent a;
        auto service = a.make();
        int opened = 0;
        // Each "Connessione a …" status marks one connection attempt, so opened counts attempts.
        QObject::connect(service.get(), &StateHolder::changed, service.get(), [&] {
            if (service->status().message.startsWith(QStringLiteral("Connessione a ")))
                ++opened;
        });
        const QString working = a.fx.storage().serverBase();
        a.fx.pointAtClosedPort();
        await(service->start());
        // The wait after the n-th failure is min(2n, 30) seconds, for example 2 s after the first
        // and 30 s from the fifteenth onward.
        const QList<int> waits{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 30, 30};
        for (int attempt = 0; attempt < waits.size(); ++attempt) {
            QVERIFY(waitFor([&] { return service->status().message == QStringLiteral("WS chiuso — riconnetto…"); }));
            QCOMPARE(opened, attempt + 1);
            // One millisecond short of the wait starts no attempt; the final millisecond starts
            // one at once, since opened is checked right after advance returns.
            a.fx.clock().advance(waits.at(attempt) * 1000 - 1);
            QCOMPARE(opened, attempt + 1);
            a.fx.clock().advance(1);
            QCOMPARE(opened, attempt + 2);
        }
        // Back to the working server: accepted, then a lost link waits 2 s again.
        await(a.fx.storage().setServerBase(working));
        QVERIFY(waitFor([&] { return service->status().message == QStringLiteral("WS chiuso — riconnetto…"); }));
        a.fx.clock().advance(30'000);
        QVERIFY(waitFor([&] { return service->status().state == PrinterAgentState::Connected; }));
        opened = 0;
        a.hub().dropAll();
        QVERIFY(waitFor([&] { return service->status().message == QStringLiteral("WS chiuso — riconnetto…"); }));
        // After an accepted link drops, the wait is 2 s again (1999 ms gives no attempt), so
        // AUTH_OK resets the back-off count.
        a.fx.clock().advance(1999);
        QCOMPARE(opened, 0);
        a.fx.clock().advance(1);
        QVERIFY(waitFor([&] { return service->status().state == PrinterAgentState::Connected; }));
    }

    void secondAgentOfTheVenue_waits70s_thenTakesOver()
    {
        Agent a;
        auto first = a.make();
        QVERIFY(a.startAndConnect(*first));
        auto second = a.make();
        await(second->start());
        // A second agent for a venue whose link is held is turned away but stays Connecting rather
        // than Error.
        QVERIFY(waitFor([&] { return second->status().message == QStringLiteral("Un altro collegamento di stampa risulta attivo: riprovo fra poco…"); }));
        QCOMPARE(second->status().state, PrinterAgentState::Connecting);
        // The backend closes the refused link; the wait stays 70 s.
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 1; }));
        Agent::spin();
        QCOMPARE(second->status().state, PrinterAgentState::Connecting);

        await(first->stop());
        QCOMPARE(first->status().message, QStringLiteral("Agent fermo"));
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 0; }));
        // A deliberate stop closes the link with the normal close code 1000.
        QCOMPARE(a.hub().closeCodes().constLast(), 1000);
        a.fx.clock().advance(69'999);
        Agent::spin();
        // Two auths so far: the first agent's and the refused one. The retry comes exactly 70,000
        // ms after the refusal.
        QCOMPARE(a.hub().received("auth").size(), 2);
        a.fx.clock().advance(1);
        QVERIFY(waitFor([&] { return second->status().state == PrinterAgentState::Connected; }));
        QCOMPARE(a.hub().received("auth").size(), 3);
    }

    void refusedAuth_keepsTheReasonAndStops()
    {
        Agent a;
        auto service = a.make();
        // The status message takes the reply's "message" field after "Auth fallita: ".
        a.hub().setNextAuthReply({{"type", "auth_error"}, {"code", "INVALID_TOKEN"}, {"message", "Token scaduto"}});
        await(service->start());
        const QString expected = QStringLiteral("Auth fallita: Token scaduto");
        QVERIFY(waitFor([&] { return service->status().message == expected; }));
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 0; }));
        a.fx.clock().advance(120'000);
        Agent::spin();
        QCOMPARE(service->status().message, expected);
        QCOMPARE(service->status().state, PrinterAgentState::Error);
        // Even after 120 s there is only the one auth, so a refused auth is never retried.
        QCOMPARE(a.hub().received("auth").size(), 1);
        // Unlike stop(), a failed auth leaves the enabled flag set.
        QVERIFY(a.fx.storage().printerAgentEnabled());
    }

    void jobs_writtenOneAfterAnother_1500msApart_oneConnectionPerCopy()
    {
        Agent a;
        FakePrinter other;
        auto service = a.make();
        QVERIFY(a.startAndConnect(*service));
        // The explicit lengths keep every byte, including the trailing zero byte of the second job
        // that a C-string constructor would drop.
        const QByteArray first("\x1b@Prima etichetta\n", 19);
        const QByteArray second("\x1b@Seconda\n\x1dV\x00", 13);
        const auto id1 = a.hub().sendJob(1, job(first));
        const auto id2 = a.hub().sendJob(1, job(second, 3, other.port()));
        QVERIFY(waitFor([&] { return a.acks().size() == 1; }));
        QCOMPARE(a.printer.received(), QList<QByteArray>{first});
        // The second job starts only 1500 ms after the first one's acknowledgement: at 1499 ms its
        // printer has seen no connection.
        a.fx.clock().advance(1499);
        Agent::spin();
        QCOMPARE(other.received().size(), 0);
        a.fx.clock().advance(1);
        QVERIFY(waitFor([&] { return a.acks().size() == 2 && other.finished() == 3; }));
        // The port of the job beats the configured one; one connection per copy.
        QCOMPARE(other.received(), (QList<QByteArray>{second, second, second}));
        QCOMPARE(a.printer.received().size(), 1);

        const QStringList ackTexts = a.hub().receivedTexts().filter(QStringLiteral("print_ack"));
        QCOMPARE(keysInOrder(ackTexts.constFirst()), (QStringList{"type", "jobId", "ok", "bytes"}));
        // "bytes" is the size of one copy: the second job reports 13, not 39, for three copies.
        QCOMPARE(a.acks().at(0), (QJsonObject{{"type", "print_ack"}, {"jobId", *id1}, {"ok", true}, {"bytes", 19}}));
        QCOMPARE(a.acks().at(1), (QJsonObject{{"type", "print_ack"}, {"jobId", *id2}, {"ok", true}, {"bytes", 13}}));
        QCOMPARE(service->status().message, QStringLiteral("Stampato (13 byte × 3)"));
        QCOMPARE(service->status().jobsDone, 2);
        QCOMPARE(service->status().state, PrinterAgentState::Connected);
    }

    void failedJob_ackedFalse_andTheQueueGoesOn_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("ackError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("copies");
        // Errors the agent raises itself are acknowledged with an "Exception: " prefix, while a
        // refused connection carries the socket's own text and shows a separate user-facing
        // message. A host of only spaces counts as unconfigured.
        QTest::newRow("unsupported type") << "127.0.0.1" << "tspl" << false << "Exception: Tipo job non supportato: tspl"
                                          << "Errore stampa: Tipo job non supportato: tspl" << 1;
        QTest::newRow("no host") << "  " << "escpos_raw" << false << "Exception: IP stampante non configurato"
                                 << "Errore stampa: IP stampante non configurato" << 1;
        QTest::newRow("refused") << "127.0.0.1" << "escpos_raw" << true << "Connection refused"
                                 << "Errore stampa: Collegamento non riuscito: controlla che il dispositivo sia acceso e sulla stessa rete."
                                 << 1;
        // A copy count past the agent's limit prints nothing at all.
        QTest::newRow("too many copies") << "127.0.0.1" << "escpos_raw" << false
                                         << "Exception: Troppe copie (1000): al massimo 999 per lavoro"
                                         << "Errore stampa: Troppe copie (1000): al massimo 999 per lavoro" << 1000;
    }
    void failedJob_ackedFalse_andTheQueueGoesOn()
    {
        QFETCH(QString, host);
        QFETCH(QString, type);
        QFETCH(bool, closedPort);
        QFETCH(QString, ackError);
        QFETCH(QString, message);
        QFETCH(int, copies);
        Agent a;
        quint16 port = a.printer.port();
        if (closedPort) {
            // The probe stops listening when it goes out of scope at the closing brace, so the job
            // targets a loopback port with no listener.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        a.hub().setPrinterConfig(1, {{QStringLiteral("printer_host"), host}, {QStringLiteral("printer_port"), port}});
        test::LogCapture log;
        auto service = a.make();
        QVERIFY(a.startAndConnect(*service));
        // With one copy the field is left out, exercising the default.
        const auto id = a.hub().sendJob(1, job("abc", copies == 1 ? std::nullopt : std::optional<int>(copies), {}, type));
        QVERIFY(waitFor([&] { return a.acks().size() == 1; }));
        QCOMPARE(a.acks().constFirst(), (QJsonObject{{"type", "print_ack"}, {"jobId", *id}, {"ok", false}, {"error", ackError}}));
        QCOMPARE(keysInOrder(a.hub().receivedTexts().filter(QStringLiteral("print_ack")).constFirst()),
                 (QStringList{"type", "jobId", "ok", "error"}));
        QCOMPARE(service->status().message, message);
        QCOMPARE(service->status().jobsDone, 0);
        QCOMPARE(service->status().state, PrinterAgentState::Connected);
        QVERIFY(log.contains(QStringLiteral("ERRORE stampa: ") + ackError));
        // The "Stampa …" line is logged only for escpos_raw, and it is still logged for the
        // no-host and too-many-copies rows. So the type is checked before that line is written,
        // and the host and copy limit are checked after it.
        QCOMPARE(log.contains(QStringLiteral("Stampa 3 byte x %1 a ").arg(copies)), type == QLatin1String("escpos_raw"));
        Agent::spin();
        QVERIFY(a.printer.received().isEmpty());
    }

    void stalledPrinter_failsTheJobAfter10s()
    {
        Agent a;
        a.printer.stall();
        auto service = a.make(kBigJobs);
        QVERIFY(a.startAndConnect(*service));
        // received().size() == 1 means the connection was accepted, not that any data was read.
        a.hub().sendJob(1, job(QByteArray(12 * 1024 * 1024, 'x')));
        QVERIFY(waitFor([&] { return a.printer.received().size() == 1; }, kBigJobMs));
        // Real time passes without an acknowledgement; only moving the fixture clock by 10 s
        // triggers the timeout, so the write deadline runs on that clock.
        Agent::spin(300);
        QVERIFY(a.acks().isEmpty());
        a.fx.clock().advance(10'000);
        QVERIFY(waitFor([&] { return a.acks().size() == 1; }));
        QCOMPARE(a.acks().constFirst().value("ok"), false);
        QCOMPARE(service->status().message, QStringLiteral("Errore stampa: Nessuna risposta in tempo: riprova."));
    }

    void stopDuringJob_letsTheWriteFinish_andSendsNoAck()
    {
        Agent a;
        a.printer.stall();
        auto service = a.make(kBigJobs);
        QVERIFY(a.startAndConnect(*service));
        const QByteArray big(12 * 1024 * 1024, 'y');
        a.hub().sendJob(1, job(big));
        QVERIFY(waitFor([&] { return a.printer.received().size() == 1; }, kBigJobMs));
        await(service->stop());
        // stop() clears the stored enabled flag, so the agent stays off.
        QVERIFY(!a.fx.storage().printerAgentEnabled());
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 0; }));
        a.printer.release();
        QVERIFY(waitFor([&] { return a.printer.finished() == 1; }, kBigJobMs));
        QCOMPARE(a.printer.received().constFirst().size(), big.size());
        Agent::spin();
        QVERIFY(a.acks().isEmpty());
        // The job ran to its end with no link left to acknowledge it on.
        QVERIFY(waitFor([&] { return service->status().jobsDone == 1; }));
        QCOMPARE(service->status().state, PrinterAgentState::Idle);
    }

    // A stopped agent started again: the job of the old link finishes, but its acknowledgement
    // never goes out on the new link.
    void stopAndStartDuringJob_ackNeverGoesOnTheNewLink()
    {
        Agent a;
        a.printer.stall();
        auto service = a.make(kBigJobs);
        QVERIFY(a.startAndConnect(*service));
        const QByteArray big(12 * 1024 * 1024, 'z');
        a.hub().sendJob(1, job(big));
        QVERIFY(waitFor([&] { return a.printer.received().size() == 1; }, kBigJobMs));
        await(service->stop());
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 0; }));
        // The same service is started again while the old job is still blocked in its write.
        QVERIFY(a.startAndConnect(*service));
        a.printer.release();
        QVERIFY(waitFor([&] { return a.printer.finished() == 1; }, kBigJobMs));
        QVERIFY(waitFor([&] { return service->status().jobsDone == 1; }));
        Agent::spin();
        // The acknowledgement belongs to the link the job arrived on; a link opened later never
        // carries it.
        QVERIFY(a.acks().isEmpty());
    }

    // "stop" ends a job between two copies, so a huge copy count does not hold the queue.
    void stop_endsAJobBetweenCopies()
    {
        Agent a;
        PrinterService::Limits manyCopies;
        // Raised so a million copies are accepted rather than refused like the 1000-copy row
        // above.
        manyCopies.maxCopies = 1'000'000;
        auto service = a.make(manyCopies);
        QVERIFY(a.startAndConnect(*service));
        a.hub().sendJob(1, job("copia", 1'000'000));
        QVERIFY(waitFor([&] { return a.printer.received().size() >= 3; }));
        await(service->stop());
        const qsizetype atStop = a.printer.received().size();
        QCOMPARE(service->status().message, QStringLiteral("Agent fermo"));

        // Started again, the next job is printed and acknowledged: the old one has ended, with
        // at most the copy under way at the stop written after it, and no acknowledgement.
        QVERIFY(a.startAndConnect(*service));
        const auto id = a.hub().sendJob(1, job("dopo"));
        QVERIFY(waitFor([&] {
            // Advancing inside the predicate moves the clock 100 ms per poll, so the gap between
            // jobs passes whatever its length.
            a.fx.clock().advance(100); // the pause between two jobs
            return a.acks().size() == 1;
        }));
        // Job ids are compared as strings.
        QCOMPARE(a.acks().constFirst().value("jobId").toString(), *id);
        QCOMPARE(a.printer.received().constLast(), QByteArray("dopo"));
        // The bound allows at most one extra copy of the old job, the one under way at the stop,
        // plus "dopo".
        QVERIFY(a.printer.received().size() <= atStop + 2);
    }

    void oversizedMessage_endsTheLink_andTheAgentPrintsAgain()
    {
        Agent a;
        test::LogCapture log;
        auto service = a.make();
        QVERIFY(a.startAndConnect(*service));
        // About 5.6 MB of text: a thousand times a label.
        a.hub().sendJob(1, job(QByteArray(4 * 1024 * 1024, 'x')));
        QVERIFY(waitFor([&] { return service->status().state == PrinterAgentState::Connecting; }));
        QVERIFY(waitFor([&] { return a.hub().openLinks() == 0; }));
        QVERIFY(a.printer.received().isEmpty());
        // No "JOB ricevuto" log shows the frame was rejected before any job was read from it.
        QVERIFY(!log.contains(QStringLiteral("JOB ricevuto")));

        // The agent is not stopped: it reconnects after its back-off and goes on printing.
        a.fx.clock().advance(PrinterService::backoffMs(1));
        QVERIFY(waitFor([&] { return service->status().state == PrinterAgentState::Connected; }));
        const QByteArray label("\x1b@Etichetta\n", 12);
        const auto id = a.hub().sendJob(1, job(label));
        QVERIFY(waitFor([&] { return a.acks().size() == 1; }));
        QCOMPARE(a.acks().constFirst(), (QJsonObject{{"type", "print_ack"}, {"jobId", *id}, {"ok", true}, {"bytes", 12}}));
        QCOMPARE(a.printer.received(), QList<QByteArray>{label});
    }

    void fullQueue_refusesFurtherJobsWithANegativeAck()
    {
        Agent a;
        a.printer.stall();
        auto service = a.make(kBigJobs);
        QVERIFY(a.startAndConnect(*service));
        // The first job holds the printer; two wait; the fourth finds the queue full.
        a.hub().sendJob(1, job(QByteArray(12 * 1024 * 1024, 'x')));
        QVERIFY(waitFor([&] { return a.printer.received().size() == 1; }, kBigJobMs));
        a.hub().sendJob(1, job("uno"));
        a.hub().sendJob(1, job("due"));
        const auto refused = a.hub().sendJob(1, job("tre"));
        // The refusal is acknowledged at once, ahead of the three queued jobs that are still
        // waiting.
        QVERIFY(waitFor([&] { return a.acks().size() == 1; }));
        QCOMPARE(a.acks().constFirst(), (QJsonObject{{"type", "print_ack"},
                                                     {"jobId", *refused},
                                                     {"ok", false},
                                                     {"error", "Exception: Coda di stampa piena (2 lavori in attesa)"}}));
        QCOMPARE(service->status().message, QStringLiteral("Errore stampa: Coda di stampa piena (2 lavori in attesa)"));

        // The waiting jobs still print once the printer is free.
        a.printer.release();
        // After release, the big job is acknowledged first; each waiting job then needs the job
        // gap to pass on the clock.
        QVERIFY(waitFor([&] { return a.acks().size() == 2; }, kBigJobMs));
        a.fx.clock().advance(PrinterService::kJobGapMs);
        QVERIFY(waitFor([&] { return a.acks().size() == 3; }));
        a.fx.clock().advance(PrinterService::kJobGapMs);
        QVERIFY(waitFor([&] { return a.acks().size() == 4; }));
        // mid(1) skips the big job's connection.
        QCOMPARE(a.printer.received().mid(1), (QList<QByteArray>{"uno", "due"}));
    }

    void provider_startsByItself_andFollowsTheEnvironment()
    {
        // The agent is switched on and a venue chosen before the provider exists, so the provider
        // starts its service without any call.
        Agent a(ApiFixture::kAdmin);
        await(a.fx.storage().setSelectedEnvironmentId(1));
        await(a.fx.storage().setPrinterAgentEnabled(true));
        PrinterServiceProvider provider(a.fx.scope());
        QVERIFY(waitFor([&] { return provider.service().status().state == PrinterAgentState::Connected; }));
        QCOMPARE(a.hub().agent(1)->agentId, provider.service().status().agentId);

        // Switching venue closes the old link with code 1000 and authenticates again with envId 2.
        await(a.fx.scope().authController().selectEnvironment(2));
        // The stand-in knows the agent as soon as it reads the auth; the agent is connected once AUTH_OK is back.
        QVERIFY(waitFor([&] { return a.hub().agent(2).has_value(); }));
        QVERIFY(!a.hub().agent(1));
        QCOMPARE(a.hub().closeCodes(), QList<int>{1000});
        QCOMPARE(a.hub().received("auth").constLast().value("envId").toInteger(), 2);
        QVERIFY(waitFor([&] { return provider.service().status().state == PrinterAgentState::Connected; }));
        QCOMPARE(provider.service().status().agentId, a.hub().agent(2)->agentId);
    }

    void provider_withTheAgentOff_staysIdle()
    {
        // The stored enabled flag is not set here, so the provider leaves its service Idle and the
        // hub receives no frame at all.
        Agent a;
        PrinterServiceProvider provider(a.fx.scope());
        Agent::spin();
        QCOMPARE(provider.service().status().state, PrinterAgentState::Idle);
        QCOMPARE(a.hub().received().size(), 0);
    }
};

QTEST_MAIN(TestPrinterService)
#include "tst_printer_service.moc"
