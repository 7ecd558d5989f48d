/*
 * Tests NiimbotDriver against a FakeNiimbotPrinter on a FakeClock. It covers device recognition,
 * the packet stream of a print job and its write-with-response policy, ack time-outs, status
 * polling, write failures and refused jobs, battery reads, and logging of unrecognised frames. Rig
 * bundles the clock, the printer, the driver and every log line the driver emits. Jobs run to the
 * end through driveOnClock; Started lets a test act while a task is still in flight. The driver's
 * debug lines are silenced for the whole test case.
 */
#include "features/printer/niimbot/niimbot_driver.h"
#include "support/api_fixture.h"
#include "support/drive_clock.h"
#include "support/fake_niimbot_printer.h"

#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// A 384 x 240 label with a diagonal band, so that rows are blank and bitmap rows alike.
NiimbotBitmap pattern(int width = 384, int height = 240)
{
    // Rows where y % 3 == 0 stay blank. Every other row sets the 8-pixel block on the diagonal
    // plus the first 4 columns. Row 9, for example, sets x 0–3 and 8–15, while row 9's neighbour
    // row 12 is empty.
    NiimbotBitmap image(height, QList<bool>(width, false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[y][x] = y % 3 != 0 && (x / 8 == y / 8 || x < 4);
    return image;
}

// A printer, a driver over it, and every diagnostic line the driver handed out.
struct Rig {
    // Declared before printer and driver because both are built from it, and members are
    // initialised in declaration order.
    FakeClock clock;
    FakeNiimbotPrinter printer{clock};
    NiimbotDriver driver{printer, clock};
    QStringList lines;

    Rig()
    {
        driver.onLog = [this](const QString &line) { lines.append(line); };
    }
    // Matches a whole line, including the "[NIIMBOT] " prefix the driver adds.
    [[nodiscard]] bool logged(const QString &text) const { return lines.contains(QStringLiteral("[NIIMBOT] ") + text); }
    [[nodiscard]] int countLogged(const QString &prefix) const
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString &l) { return l.startsWith(QStringLiteral("[NIIMBOT] ") + prefix); }));
    }
    // Prints the pattern with the given copy count, driving the task on the rig's clock with the
    // given step. It returns the task's result, which tests compare with the number of confirmed
    // pages.
    int print(int copies = 1, int step = 10)
    {
        return driveOnClock(clock, driver.printImage(pattern(), 3, 1, copies), step);
    }
};

// A task started now, whose end is noted when it comes.
template<typename T>
struct Started {
    std::optional<T> value;
    bool done = false;
    // The wrapper coroutine starts at once and keeps this, so a Started must outlive its task;
    // done turns true only after the value is stored.
    explicit Started(QCoro::Task<T> task)
    {
        [](QCoro::Task<T> t, Started *self) -> QCoro::Task<> {
            self->value = co_await std::move(t);
            self->done = true;
        }(std::move(task), this);
    }
};

// The driver's lines also go to the debug output; thousands of them would bury a failure.
QtMessageHandler g_previousHandler = nullptr;
// Drops debug messages carrying the driver's prefix and passes everything else to the handler that
// was installed before.
void quietDriverLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith(QStringLiteral("[NIIMBOT] ")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Returns the describeException text of whatever call throws, or an empty string if it returns
// normally.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (...) {
        return describeException(std::current_exception());
    }
    return {};
}

} // namespace

class TstNiimbotDriver : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the test case and restored in cleanupTestCase, so later output keeps its
    // usual handler.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(quietDriverLines); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void looksLikeNiimbot_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("niimbot");
        // Name prefixes match regardless of case, "niimbot" matches anywhere in the name, and a
        // device with no name is recognised by its service UUID. "B2X" shows that B2 is not an
        // accepted prefix.
        QTest::newRow("b21 in lower case") << "b21-C2B0" << QStringList{} << true;
        QTest::newRow("B1") << "B1-H123" << QStringList{} << true;
        QTest::newRow("D110") << "D110-A" << QStringList{} << true;
        QTest::newRow("niimbot anywhere") << "La mia NiimBot" << QStringList{} << true;
        QTest::newRow("unnamed, printer service")
            << "" << QStringList{QStringLiteral("E7810A71-73AE-499D-8C15-FAA9AEF0C3F2")} << true;
        QTest::newRow("other device") << "Cuffie BT" << QStringList{QStringLiteral("0000180f-0000-1000-8000-00805f9b34fb")}
                                      << false;
        QTest::newRow("B2 is not a prefix") << "B2X" << QStringList{} << false;
    }
    void looksLikeNiimbot()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, services);
        QFETCH(bool, niimbot);
        QCOMPARE(NiimbotDriver::looksLikeNiimbot(name, services), niimbot);
    }

    // The 246 packets are 240 rows plus 6 commands. After them come one status request and print
    // end, for 248 writes. The 7 TX and ack lines are the 6 commands plus print end.
    void printJob_streamsEveryPacketAndConfirmsThePage()
    {
        Rig rig;
        const QDateTime start = rig.clock.now();
        QCOMPARE(rig.print(), 1);

        const auto &writes = rig.printer.writes();
        const auto job = NiimbotImageEncoder::encode(pattern(), 1, 3, 1);
        QCOMPARE(job.size(), 246);
        for (int i = 0; i < job.size(); ++i) {
            QCOMPARE(writes.at(i).bytes, job.at(i).toBytes());
            // Commands with response; rows only at packets 31, 63, ... (rows 26, 58, ...).
            const bool row = NiimbotCmd::isRow(job.at(i).type);
            // Commands are always written with response. Rows are written with response only at
            // every 32nd packet index.
            QCOMPARE(writes.at(i).withResponse, !row || i % 32 == 31);
        }
        // Then one status request (the page is done at once), then print end.
        QCOMPARE(writes.size(), 248);
        QCOMPARE(writes.at(246).bytes, NiimbotImageEncoder::statusRequest().toBytes());
        QCOMPARE(writes.last().bytes, NiimbotImageEncoder::printEnd().toBytes());
        QCOMPARE(rig.printer.printedRows(), pattern());
        QVERIFY(!rig.driver.isBusy());
        // Rows are paced 3 ms apart on the clock.
        QVERIFY(start.msecsTo(rig.clock.now()) >= (240 - 7) * 3);

        QVERIFY(rig.logged(QStringLiteral("Invio 246 pacchetti (240 righe), copie=1, write con risposta=true")));
        QVERIFY(rig.logged(QStringLiteral("→ TX 55 55 21 01 03 23 aa aa")));
        QVERIFY(rig.logged(QStringLiteral("  ✓ ack 0x31")));
        QVERIFY(rig.logged(QStringLiteral("← RX 55 55 31 01 01 31 aa aa")));
        QVERIFY(rig.logged(QStringLiteral("Righe + PageEnd inviati (246 pacchetti TX OK)")));
        QVERIFY(rig.logged(QStringLiteral("  stato: page=1 / 1")));
        QVERIFY(rig.logged(QStringLiteral("  ✓ stampa pagina completata (page=1)")));
        QVERIFY(rig.logged(QStringLiteral("→ TX 55 55 f3 01 01 f3 aa aa")));
        QVERIFY(rig.logged(QStringLiteral("  ✓ ack 0xf4")));
        QCOMPARE(rig.lines.last(), QStringLiteral("[NIIMBOT] Stampa completata (pagine confermate: 1/1)"));
        QCOMPARE(rig.countLogged(QStringLiteral("  ✓ ack")), 7);
        QCOMPARE(rig.countLogged(QStringLiteral("→ TX")), 7);
    }

    // When the printer lacks the write-with-response property, no packet uses it. Acks still
    // arrive, so all 7 are logged.
    void withoutTheWriteProperty_nothingIsWrittenWithResponse()
    {
        Rig rig;
        rig.printer.setCanWriteWithResponse(false);
        QCOMPARE(rig.print(), 1);
        for (const auto &w : rig.printer.writes())
            QVERIFY(!w.withResponse);
        QVERIFY(rig.logged(QStringLiteral("Invio 246 pacchetti (240 righe), copie=1, write con risposta=false")));
        // Acknowledgements still come through the notifications.
        QCOMPARE(rig.countLogged(QStringLiteral("  ✓ ack")), 7);
    }

    // The label-type ack never comes. The driver waits kAckTimeoutMs, logs the gap and goes on, so
    // 6 acks are logged. The job still ends with exactly one print end, within 1.5 s of the
    // time-out.
    void missingAck_costsFiveSecondsAndTheJobGoesOn()
    {
        Rig rig;
        rig.printer.dropReplies(NiimbotCmd::kSetLabelType);
        const QDateTime start = rig.clock.now();
        QCOMPARE(rig.print(), 1);
        QVERIFY(rig.logged(QStringLiteral("  ⚠ nessun ack 0x33 (proseguo) per TX 0x23")));
        QCOMPARE(rig.countLogged(QStringLiteral("  ✓ ack")), 6);
        QVERIFY(start.msecsTo(rig.clock.now()) >= NiimbotDriver::kAckTimeoutMs);
        QVERIFY(start.msecsTo(rig.clock.now()) < NiimbotDriver::kAckTimeoutMs + 1500);
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kPrintEnd), 1);
    }

    // A reply one millisecond past the time-out is still logged as RX, but it is no longer counted
    // as the awaited ack.
    void lateAck_afterItsTimeIsDropped()
    {
        Rig rig;
        rig.printer.setReplyDelay(NiimbotCmd::kPageStart, NiimbotDriver::kAckTimeoutMs + 1);
        QCOMPARE(rig.print(), 1);
        QVERIFY(rig.logged(QStringLiteral("  ⚠ nessun ack 0x4 (proseguo) per TX 0x3")));
        QVERIFY(rig.logged(QStringLiteral("← RX 55 55 04 01 01 04 aa aa")));
        QCOMPARE(rig.countLogged(QStringLiteral("  ✓ ack")), 6);
    }

    // The fake reports one more page per status request, so three copies need three polls before
    // page 3 is confirmed.
    void statusPolls_stopAtTheExpectedPage()
    {
        Rig rig;
        QCOMPARE(rig.print(3), 3);
        // One more page is reported at each request: three polls, 120 ms apart.
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kGetPrintStatus), 3);
        QVERIFY(rig.logged(QStringLiteral("  stato: page=2 / 3")));
        QVERIFY(rig.logged(QStringLiteral("  ✓ stampa pagina completata (page=3)")));
        QVERIFY(rig.logged(QStringLiteral("Stampa completata (pagine confermate: 3/3)")));
    }

    void statusPolls_runOut_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("pageLimit");
        QTest::addColumn<bool>("statusWithoutPage");
        QTest::addColumn<bool>("statusDropped");
        QTest::addColumn<int>("confirmed");
        QTest::newRow("two copies confirmed as one") << 2 << 1 << false << false << 1;
        QTest::newRow("replies without a page value") << 1 << 1 << true << false << 0;
        QTest::newRow("no status reply at all") << 1 << 1 << false << true << 0;
    }
    // Polling stops after copies × kPollsPerCopy requests, logs how far it got, and still sends
    // print end. With a page limit of 1, two copies confirm only one page. Replies without a page
    // value, or no replies at all, confirm none. Only dropped replies produce time-out lines, one
    // per poll.
    void statusPolls_runOut()
    {
        QFETCH(int, copies);
        QFETCH(int, pageLimit);
        QFETCH(bool, statusWithoutPage);
        QFETCH(bool, statusDropped);
        QFETCH(int, confirmed);
        Rig rig;
        rig.printer.setPageLimit(pageLimit);
        rig.printer.setStatusWithoutPage(statusWithoutPage);
        if (statusDropped)
            rig.printer.dropReplies(NiimbotCmd::kGetPrintStatus);
        const QDateTime start = rig.clock.now();
        QCOMPARE(rig.print(copies, 10), confirmed);

        const int polls = copies * NiimbotDriver::kPollsPerCopy;
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kGetPrintStatus), polls);
        QVERIFY(rig.logged(QStringLiteral("  ⚠ polling stato esaurito (%1 tentativi, ultima pagina confermata=%2): chiudo comunque")
                               .arg(polls)
                               .arg(confirmed)));
        // Print end still closes the job.
        QCOMPARE(rig.printer.packets().last(), NiimbotImageEncoder::printEnd());
        QVERIFY(rig.logged(QStringLiteral("Stampa completata (pagine confermate: %1/%2)").arg(confirmed).arg(copies)));
        // A reply without value is a reply: no time-out line, only 120 ms pauses.
        const int timeouts = rig.countLogged(QStringLiteral("  ⚠ nessuna risposta stato"));
        QCOMPARE(timeouts, statusDropped ? polls : 0);
        if (statusDropped) {
            QVERIFY(rig.logged(QStringLiteral("  ⚠ nessuna risposta stato (poll 1/150)")));
            QVERIFY(start.msecsTo(rig.clock.now()) >= 150 * (820 + 120));
        }
        if (statusWithoutPage)
            QVERIFY(rig.logged(QStringLiteral("  stato: page=null / 1")));
    }

    // Write #100 fails, so 101 writes are recorded (0–100). The error propagates with its message.
    // No status request or print end follows, and the driver is idle again. A failure on command
    // packet #2 ends the job the same way.
    void failedWrite_endsTheJobWithoutPrintEnd()
    {
        Rig rig;
        rig.printer.failWrite(100, QStringLiteral("GATT: scrittura rifiutata"));
        const QString failure = failureOf([&] { rig.print(); });
        QCOMPARE(failure, QStringLiteral("GATT: scrittura rifiutata"));
        QVERIFY(rig.logged(QStringLiteral("ERRORE pacchetto #100 (type=0x85): GATT: scrittura rifiutata")));
        QCOMPARE(rig.printer.writes().size(), 101);
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kGetPrintStatus), 0);
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kPrintEnd), 0);
        QVERIFY(!rig.driver.isBusy());

        // A failing command (not a row) ends the job the same way.
        Rig second;
        second.printer.failWrite(2, QStringLiteral("link perso"));
        QCOMPARE(failureOf([&] { second.print(); }), QStringLiteral("link perso"));
        QVERIFY(second.logged(QStringLiteral("ERRORE pacchetto #2 (type=0x1): link perso")));
        QCOMPARE(second.printer.countOf(NiimbotCmd::kPrintEnd), 0);
    }

    // A disconnected printer raises NiimbotScollegataException, and an empty bitmap fails with
    // "immagine vuota". Neither writes a packet or leaves the driver busy.
    void refusedJobs_writeNothing()
    {
        Rig rig;
        rig.printer.setConnected(false);
        bool scollegata = false;
        try {
            rig.print();
        } catch (const NiimbotScollegataException &e) {
            scollegata = e.message() == QStringLiteral("Stampante non connessa");
        }
        QVERIFY(scollegata);
        rig.printer.setConnected(true);
        QCOMPARE(failureOf([&] { driveOnClock(rig.clock, rig.driver.printImage(NiimbotBitmap{}, 3, 1)); }),
                 QStringLiteral("immagine vuota"));
        QVERIFY(rig.printer.writes().isEmpty());
        QVERIFY(!rig.driver.isBusy());
    }

    // A copy count of 0 still prints one page. The third packet is checked against the exact bytes
    // the driver must send in that case.
    void copiesBelowOne_printOne()
    {
        Rig rig;
        QCOMPARE(driveOnClock(rig.clock, rig.driver.printImage(pattern(), 3, 1, 0)), 1);
        QCOMPARE(rig.printer.packets().at(2), (NiimbotPacket{0x01, {0, 1, 0, 0, 0, 0, 0}}));
        QVERIFY(rig.logged(QStringLiteral("Stampa completata (pagine confermate: 1/1)")));
    }

    // A battery byte of 3 reads as level 3. A byte of 9, or an empty reply, gives no level. A
    // dropped reply gives no level only after kBatteryTimeoutMs. Every case writes one request,
    // with response.
    void battery_data()
    {
        QTest::addColumn<std::optional<int>>("byte");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<std::optional<NiimbotBatteryLevel>>("level");
        QTest::addColumn<QString>("line");
        QTest::newRow("three bars") << std::optional<int>(3) << false << std::optional(NiimbotBatteryLevel{3})
                                    << QStringLiteral("Batteria stampante: 3/4");
        QTest::newRow("unreadable level") << std::optional<int>(9) << false << std::optional<NiimbotBatteryLevel>()
                                          << QStringLiteral("Batteria stampante: non interpretabile");
        QTest::newRow("empty reply") << std::optional<int>() << false << std::optional<NiimbotBatteryLevel>()
                                     << QStringLiteral("Batteria stampante: non interpretabile");
        QTest::newRow("no reply") << std::optional<int>(3) << true << std::optional<NiimbotBatteryLevel>()
                                  << QStringLiteral("⚠ nessuna risposta al comando batteria (0x4a): firmware che non lo supporta");
    }
    void battery()
    {
        QFETCH(std::optional<int>, byte);
        QFETCH(bool, dropped);
        QFETCH(std::optional<NiimbotBatteryLevel>, level);
        QFETCH(QString, line);
        Rig rig;
        rig.printer.setBatteryByte(byte);
        if (dropped)
            rig.printer.dropReplies(NiimbotCmd::kBattery);
        const QDateTime start = rig.clock.now();
        QCOMPARE(driveOnClock(rig.clock, rig.driver.readBattery()), level);
        QVERIFY(rig.logged(QStringLiteral("→ TX batteria 55 55 40 01 0a 4b aa aa")));
        QVERIFY(rig.logged(line));
        QCOMPARE(start.msecsTo(rig.clock.now()) >= NiimbotDriver::kBatteryTimeoutMs, dropped);
        QCOMPARE(rig.printer.writes().size(), 1);
        QVERIFY(rig.printer.writes().first().withResponse);
    }

    // Disconnected, the read returns nothing and neither writes nor logs. A failing write is
    // logged and also returns nothing.
    void battery_failsQuietly()
    {
        Rig rig;
        rig.printer.setConnected(false);
        QCOMPARE(driveOnClock(rig.clock, rig.driver.readBattery()), std::nullopt);
        QVERIFY(rig.printer.writes().isEmpty());
        QVERIFY(rig.lines.isEmpty());

        rig.printer.setConnected(true);
        rig.printer.failWrite(0, QStringLiteral("scrittura fallita"));
        QCOMPARE(driveOnClock(rig.clock, rig.driver.readBattery()), std::nullopt);
        QVERIFY(rig.logged(QStringLiteral("Lettura batteria fallita: scrittura fallita")));
    }

    // Fifty one-millisecond ticks get the job under way. A battery read then returns nothing
    // without writing, and the job still completes with no warning lines.
    void batteryDuringAJob_answersNoneWithoutWriting()
    {
        Rig rig;
        Started<int> job(rig.driver.printImage(pattern(), 3, 1));
        for (int i = 0; i < 50; ++i) {
            settle();
            rig.clock.advance(1);
        }
        QVERIFY(rig.driver.isBusy());
        const auto writes = rig.printer.writes().size();
        QCOMPARE(driveOnClock(rig.clock, rig.driver.readBattery()), std::nullopt);
        QVERIFY(rig.logged(QStringLiteral("Batteria: stampa in corso, lettura rimandata")));
        QCOMPARE(rig.printer.writes().size(), writes);
        while (!job.done) {
            settle();
            rig.clock.advance(1);
        }
        QCOMPARE(job.value, 1);
        QCOMPARE(rig.countLogged(QStringLiteral("  ⚠")), 0);
    }

    // The battery read times out at the first tick after 1000 ms, before the job's first ack
    // arrives at 2500 ms. The job must then still receive every ack, so none are reported missing.
    void batteryEndingDuringAJob_leavesTheJobsListener()
    {
        Rig rig;
        rig.printer.dropReplies(NiimbotCmd::kBattery);
        // The job's first acknowledgement comes after the battery reading has given up.
        rig.printer.setReplyDelay(NiimbotCmd::kSetDensity, 2500);
        Started<std::optional<NiimbotBatteryLevel>> battery(rig.driver.readBattery());
        rig.clock.advance(1000);
        settle();
        Started<int> job(rig.driver.printImage(pattern(), 3, 1));
        while (!job.done) {
            settle();
            rig.clock.advance(1);
        }
        QVERIFY(battery.done);
        QVERIFY(battery.value && !battery.value->has_value());
        QCOMPARE(job.value, 1);
        QVERIFY(rig.logged(QStringLiteral("  ✓ ack 0x31")));
        QCOMPARE(rig.countLogged(QStringLiteral("  ⚠ nessun ack")), 0);
    }

    // A frame cut short and a frame with a different header are only logged as RX, and the same
    // lines reach the debug output.
    void framesThatAreNotReplies_areOnlyLogged()
    {
        Rig rig;
        LogCapture debugOutput;
        rig.driver.handleRx(QByteArray::fromHex("5555b3"));
        rig.driver.handleRx(QByteArray::fromHex("aa55b3020001b0aaaa"));
        QCOMPARE(rig.lines,
                 (QStringList{QStringLiteral("[NIIMBOT] ← RX 55 55 b3"), QStringLiteral("[NIIMBOT] ← RX aa 55 b3 02 00 01 b0 aa aa")}));
        QCOMPARE(debugOutput.lines(), rig.lines);
    }
};

QTEST_GUILESS_MAIN(TstNiimbotDriver)
#include "tst_niimbot_driver.moc"
