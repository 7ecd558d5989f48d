/*
 * Tests NiimbotService end to end against a fake BLE central and fake printers, all run on a
 * controlled clock. Rig builds the stack in order: platform and clock, preferences, AuthStorage
 * holding the chosen printer, the fake central with up to two printers, and then the service. The
 * service's driver factory creates a NiimbotWinDriver over that central. Each test starts service
 * coroutines and advances the fake clock until they finish. It then checks what the fake printers
 * received, what was stored, the status the service publishes and the lines written to the agent
 * log.
 */
#include "core/auth/auth_storage.h"
#include "core/utils/app_log.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "support/drive_clock.h"
#include "support/fake_ble_central.h"

#include <QFile>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Device ids for the first printer, the second printer and any other peripheral.
const QString kA = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");
const QString kB = QStringLiteral("bbbbbbbb-0000-0000-0000-000000000002");
const QString kOther = QStringLiteral("cccccccc-0000-0000-0000-000000000003");

// A store, a central with up to two printers nearby, and the service over them.
struct Rig {
    // Members are built in declaration order. The clock and preferences come from the platform,
    // and the storage and fakes use them, so this order has to stay.
    TestPlatform platform;
    FakeClock &clock = platform.clock();
    std::unique_ptr<Preferences> prefs = platform.openPreferences();
    AuthStorage storage{*prefs};
    FakeBleCentral central{clock};
    FakeNiimbotPrinter printerA{clock};
    FakeNiimbotPrinter printerB{clock};
    std::unique_ptr<NiimbotService> service;
    // Every state the status passes through, appended on each change.
    QList<NiimbotState> states;

    // `printers` sets how many fake printers are in range: 0, 1 or 2.
    explicit Rig(int printers = 1)
    {
        // The log is reset and pointed at this rig's directory before the service starts, so log()
        // sees only this test's lines.
        AppLog::resetForTests();
        AppLog::init(platform.dir());
        if (printers >= 1)
            central.addPrinter(kA, QStringLiteral("B21-A"), &printerA);
        if (printers >= 2)
            central.addPrinter(kB, QStringLiteral("D110-B"), &printerB);
        makeService();
    }
    ~Rig()
    {
        // A silent battery read may still wait its turn after the last print.
        runClockUntil(clock, [this] { return !service->occupato(); });
        // The service is destroyed before the log is reset. The wait above dereferences service,
        // so a test that resets it must build a new one before the rig ends.
        service.reset();
        AppLog::resetForTests();
    }
    void makeService()
    {
        // Each time the service needs a driver it gets a new NiimbotWinDriver over the same
        // central and clock.
        service = std::make_unique<NiimbotService>(storage, clock, [this] {
            return std::make_unique<NiimbotWinDriver>(central, clock);
        });
        // Appends the new state on every status change, so tests can check which states a call
        // passed through.
        QObject::connect(&service->status(), &StateHolder::changed, &service->status(),
                         [this] { states.append(service->status().value().state); });
        settle();
    }
    [[nodiscard]] const NiimbotStatus &status() const { return service->status().value(); }
    [[nodiscard]] QStringList log() const
    {
        // A missing log file gives an empty list.
        QFile file(platform.dir() + QStringLiteral("/agent.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            lines.append(QString::fromUtf8(line).mid(10));
        return lines;
    }
    template<typename T>
    T drive(QCoro::Task<T> task)
    {
        // Runs the task to completion on the fake clock in 10 ms steps and returns its value.
        return driveOnClock(clock, std::move(task), 10);
    }
    void drive(QCoro::Task<> task)
    {
        // driveOnClock needs a task with a value, so a void task is wrapped in one that returns
        // true.
        driveOnClock(clock, [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)), 10);
    }
    QString failure(QCoro::Task<> task)
    {
        // Returns the description of whatever the task throws, or an empty string if it succeeds.
        try {
            drive(std::move(task));
        } catch (...) {
            return describeException(std::current_exception());
        }
        return {};
    }
};

NiimbotLabelContent label(const QString &title)
{
    // Two text lines and no QR.
    return {title, {QStringLiteral("Lotto: L1"), QStringLiteral("Scad: 10/03/2025")}, std::nullopt};
}

QList<int> typesOf(const FakeNiimbotPrinter &printer)
{
    QList<int> types;
    for (const auto &p : printer.packets()) {
        // Row packets are skipped, leaving only the command packets in their sent order.
        if (!NiimbotCmd::isRow(p.type))
            types.append(p.type);
    }
    return types;
}

QtMessageHandler g_previous = nullptr;
void quiet(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Silences debug output tagged [NIIMBOT] and passes every other message to the handler that
    // was installed before.
    if (type == QtDebugMsg && message.startsWith(QStringLiteral("[NIIMBOT] ")))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

class TstNiimbotService : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the whole test case; the previous handler is kept so other messages can
    // still be forwarded.
    void initTestCase() { g_previous = qInstallMessageHandler(quiet); }

    void printOnDemand_choosesTheOnlyPrinterNearby_data()
    {
        QTest::addColumn<int>("printers");
        QTest::addColumn<QString>("error");
        // With no printer or with two the print fails with the given message; with exactly one it
        // goes ahead.
        QTest::newRow("none") << 0
                              << "Non trovo nessuna Niimbot accesa qui vicino: accendila e tienila vicina al dispositivo";
        QTest::newRow("one") << 1 << "";
        QTest::newRow("two") << 2 << "Qui vicino ci sono 2 stampanti Niimbot: scegli quella da usare";
    }
    void printOnDemand_choosesTheOnlyPrinterNearby()
    {
        QFETCH(int, printers);
        QFETCH(QString, error);
        Rig rig(printers);
        // Nothing is stored beforehand, so printLabel has to choose a printer itself.
        QCOMPARE(rig.failure(rig.service->printLabel(label(QStringLiteral("Ragù")), 1)), error);
        if (error.isEmpty()) {
            // The chosen printer's id and name are stored for later prints.
            QCOMPARE(rig.storage.niimbotDeviceId(), std::optional<QString>(kA));
            QCOMPARE(rig.storage.niimbotDeviceName(), std::optional<QString>(QStringLiteral("B21-A")));
            // 240 rows, the height in dots of the 50 × 30 label.
            QCOMPARE(rig.printerA.printedRows().size(), 240);
            QCOMPARE(rig.status().state, NiimbotState::ready);
            QCOMPARE(rig.status().message, QStringLiteral("Stampato"));
            QVERIFY(rig.log().contains(QStringLiteral("[NIIMBOT] Una sola Niimbot qui vicino: la scelgo (B21-A)")));
            QVERIFY(rig.log().contains(QStringLiteral("[NIIMBOT] === STAMPA (1 copie) ===")));
        } else {
            QCOMPARE(rig.status().state, NiimbotState::error);
            QCOMPARE(rig.status().message, error);
            // On failure nothing is stored and neither printer receives a write.
            QVERIFY(!rig.storage.niimbotDeviceId());
            QVERIFY(rig.printerA.writes().isEmpty());
            QVERIFY(rig.printerB.writes().isEmpty());
        }
    }

    // A device with a printer's name but neither the printer service nor the print
    // characteristic is never written to unless the user picked it.
    void lookalike_isNotChosenUnattended()
    {
        Rig rig(0);
        FakeBleCentral::Peripheral p;
        p.id = kOther;
        p.advertisement.name = QStringLiteral("B1-Cuffie");
        // One writable characteristic under an unrelated service.
        p.services = {{QStringLiteral("0000ffe0-0000-1000-8000-00805f9b34fb"),
                       {{QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb"), true, true, true, true, false}}}};
        p.printer = &rig.printerA;
        rig.central.add(p);
        // The lookalike counts as one nearby candidate, yet it is not chosen without the user.
        QCOMPARE(rig.failure(rig.service->printLabel(label(QStringLiteral("X")))),
                 QStringLiteral("Qui vicino ci sono 1 stampanti Niimbot: scegli quella da usare"));
        QVERIFY(!rig.storage.niimbotDeviceId());
        // No write reaches any characteristic.
        QVERIFY(rig.central.writeTargets().isEmpty());
        QCOMPARE(rig.status().state, NiimbotState::error);

        // Picked by the user: its first writable characteristic serves.
        rig.drive(rig.service->selectDevice({kOther, QStringLiteral("B1-Cuffie")}));
        QCOMPARE(rig.status().message, QStringLiteral("Pronta"));
        rig.drive(rig.service->printLabel(label(QStringLiteral("X"))));
        QVERIFY(rig.central.writeTargets().first().endsWith(QStringLiteral("0000ffe1-0000-1000-8000-00805f9b34fb")));
    }

    // Unadvertised but exposing the print characteristic once connected: chosen.
    void unadvertisedPrinterWithPrintCharacteristic_isChosen()
    {
        Rig rig(0);
        // Passing false leaves this printer unadvertised; it is found through its print
        // characteristic after connecting.
        rig.central.addPrinter(kA, QStringLiteral("B21-A"), &rig.printerA, false);
        rig.drive(rig.service->printLabel(label(QStringLiteral("X"))));
        QCOMPARE(rig.storage.niimbotDeviceId(), std::optional<QString>(kA));
    }

    void missingCopies_arePrintedOneByOne_data()
    {
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<int>("jobs");
        // The fake printer confirms only `confirmed` pages. With 1 of 3, the service sends one job
        // for 3 copies and then two single jobs, making 3 print starts. With 0 or 3 confirmed,
        // only the first job is sent.
        QTest::newRow("1 of 3") << 1 << 3;
        QTest::newRow("0 of 3") << 0 << 1;
        QTest::newRow("3 of 3") << 3 << 1;
    }
    void missingCopies_arePrintedOneByOne()
    {
        QFETCH(int, confirmed);
        QFETCH(int, jobs);
        Rig rig;
        // Storing the device up front skips the choice step.
        rig.drive(rig.storage.setNiimbotDevice(kA, QStringLiteral("B21-A")));
        rig.printerA.setPageLimit(confirmed);
        rig.drive(rig.service->printLabel(label(QStringLiteral("Copie")), 3));
        QCOMPARE(rig.printerA.countOf(NiimbotCmd::kPrintStart), jobs);
        if (jobs > 1)
            QVERIFY(rig.log().contains(
                QStringLiteral("[NIIMBOT] Copie via firmware incomplete (1/3): stampo le restanti una per una")));
    }

    void twoLabelsAndABatteryRead_comeOutInOrderAndWhole()
    {
        Rig rig;
        std::optional<NiimbotBatteryLevel> battery;
        int done = 0;
        // Runs a task and counts it as done. The returned task is never awaited, so all three
        // calls are in flight together and the test checks the order in which they reach the
        // printer.
        auto run = [&](QCoro::Task<> t) -> QCoro::Task<> {
            co_await std::move(t);
            ++done;
        };
        auto readBattery = [&]() -> QCoro::Task<> { battery = co_await rig.service->leggiBatteria(); };
        rig.drive(rig.storage.setNiimbotDevice(kA, QStringLiteral("B21-A")));
        run(rig.service->printLabel(label(QStringLiteral("Primo"))));
        run(rig.service->printLabel(label(QStringLiteral("Secondo"))));
        run(readBattery());
        // Advances in 10 ms steps until all three finish, capped at 100000 steps.
        for (int i = 0; i < 100000 && done < 3; ++i) {
            settle();
            rig.clock.advance(10);
        }
        QCOMPARE(done, 3);
        // The silent battery reads queued after each label.
        for (int i = 0; i < 500; ++i) {
            settle();
            rig.clock.advance(10);
        }
        // The level the fake printer reports.
        QCOMPARE(battery, std::optional<NiimbotBatteryLevel>(NiimbotBatteryLevel{3}));
        const QList<int> types = typesOf(rig.printerA);
        // One job's commands with rows left out: settings, print start, page start, page size,
        // page end, then a status check and print end.
        const QList<int> job = {NiimbotCmd::kSetDensity,  NiimbotCmd::kSetLabelType, NiimbotCmd::kPrintStart,
                                NiimbotCmd::kPageStart,   NiimbotCmd::kSetPageSize,  NiimbotCmd::kPageEnd,
                                NiimbotCmd::kGetPrintStatus, NiimbotCmd::kPrintEnd};
        // Job, job, then the battery reads: the asked one and the silent ones after each label.
        QCOMPARE(types.mid(0, 8), job);
        QCOMPARE(types.mid(8, 8), job);
        QCOMPARE(types.mid(16), QList<int>(3, NiimbotCmd::kBattery));
        // Each job's rows lie between its own page start and page end.
        const auto packets = rig.printerA.packets();
        // `open` is pages begun minus pages ended. Every row must arrive while exactly one page is
        // open, which shows the two jobs never interleave.
        int open = 0;
        for (const auto &p : packets) {
            if (p.type == NiimbotCmd::kPageStart)
                ++open;
            if (p.type == NiimbotCmd::kPageEnd)
                --open;
            if (NiimbotCmd::isRow(p.type))
                QCOMPARE(open, 1);
        }
    }

    // The service ends while a job is half sent and another waits its turn: both callers get a
    // failure, and the paused job resumes into a driver that still exists.
    void serviceGoneMidJob_failsItsCallers()
    {
        Rig rig;
        rig.drive(rig.storage.setNiimbotDevice(kA, QStringLiteral("B21-A")));
        QStringList outcomes;
        auto run = [&](QCoro::Task<> t) -> QCoro::Task<> {
            try {
                co_await std::move(t);
                outcomes.append(QStringLiteral("ok"));
            } catch (...) {
                outcomes.append(describeException(std::current_exception()));
            }
        };
        // Two copies keep the first job busy long enough to be cut off mid-way.
        run(rig.service->printLabel(label(QStringLiteral("Primo")), 2));
        run(rig.service->printLabel(label(QStringLiteral("Secondo"))));
        // Steps of 1 ms stop right after the first page start, while the job is half sent.
        QVERIFY(runClockUntil(rig.clock, [&] { return rig.printerA.countOf(NiimbotCmd::kPageStart) == 1; }, 1));
        // Destroys the service while its job is paused and the second one waits.
        rig.service.reset();
        QVERIFY(runClockUntil(rig.clock, [&] { return outcomes.size() == 2; }));
        const QString gone = QStringLiteral("Stampante non più disponibile: riprova");
        QCOMPARE(outcomes, (QStringList{gone, gone}));
        // Only the first job reached print start; the waiting one never reached the printer.
        QCOMPARE(rig.printerA.countOf(NiimbotCmd::kPrintStart), 1);
        // Nothing is left running on the old driver.
        for (int i = 0; i < 200; ++i) {
            settle();
            rig.clock.advance(50);
        }
        // A new service, so the Rig destructor, which calls service->occupato(), has one to use.
        rig.makeService();
    }

    void idleLink_isDroppedAfter20Seconds()
    {
        Rig rig;
        rig.drive(rig.storage.setNiimbotDevice(kA, QStringLiteral("B21-A")));
        rig.drive(rig.service->printLabel(label(QStringLiteral("Uno"))));
        // 19 s after the last print the link is still up, and the next print reuses it without
        // passing through connecting.
        rig.clock.advance(19000);
        settle();
        QVERIFY(rig.service->driver().isConnected());
        rig.states.clear();
        rig.drive(rig.service->printLabel(label(QStringLiteral("Due"))));
        QVERIFY(!rig.states.contains(NiimbotState::connecting));

        // 20.5 s of quiet, past the 20 s limit, drops the link and sets the status to idle.
        rig.clock.advance(20500);
        settle();
        QVERIFY(!rig.service->driver().isConnected());
        QCOMPARE(rig.status().state, NiimbotState::idle);
        QCOMPARE(rig.status().message, QStringLiteral("Disconnessa: stampante libera per altri dispositivi"));
        QVERIFY(rig.log().contains(QStringLiteral("[NIIMBOT] Inattiva da 20s: disconnetto (stampante libera)")));

        rig.states.clear();
        // After the drop, the next print has to connect again.
        rig.drive(rig.service->printLabel(label(QStringLiteral("Tre"))));
        QVERIFY(rig.states.contains(NiimbotState::connecting));
    }

    void adapterStates_failWithTheirSentence_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("off");
        // Only PoweredOff raises NiimbotBluetoothOffException; the other states raise
        // NiimbotPrintException with their own sentence.
        QTest::newRow("off") << int(BleAdapterState::PoweredOff)
                             << "Bluetooth spento: attivalo dalle impostazioni di Windows" << true;
        QTest::newRow("unauthorized")
            << int(BleAdapterState::Unauthorized)
            << "Accesso al Bluetooth negato: autorizzalo nelle impostazioni privacy di Windows" << false;
        QTest::newRow("unsupported") << int(BleAdapterState::Unsupported)
                                     << "Questo PC non ha un adattatore Bluetooth LE utilizzabile" << false;
        QTest::newRow("unknown") << int(BleAdapterState::Unknown)
                                 << "Stato del Bluetooth sconosciuto: verifica che l'adattatore sia attivo" << false;
    }
    void adapterStates_failWithTheirSentence()
    {
        QFETCH(int, state);
        QFETCH(QString, message);
        QFETCH(bool, off);
        Rig rig;
        // The adapter state is set before scanning.
        rig.central.setAdapterState(BleAdapterState(state));
        bool wasOff = false;
        QString text;
        try {
            rig.drive(rig.service->scan());
        } catch (const NiimbotBluetoothOffException &e) {
            wasOff = true;
            text = e.message();
        } catch (const NiimbotPrintException &e) {
            text = e.message();
        }
        QCOMPARE(text, message);
        QCOMPARE(wasOff, off);
        QCOMPARE(rig.status().state, NiimbotState::error);
        QCOMPARE(rig.status().message, message);
        // No discovery is started while the adapter can't be used.
        QCOMPARE(rig.central.discoveries(), 0);
    }

    void adapterWatch_followsTheAdapter()
    {
        Rig rig;
        QVERIFY(rig.status().bluetoothOn);
        // bluetoothOn follows the adapter both ways, and the switch-off is logged only once.
        rig.central.setAdapterState(BleAdapterState::PoweredOff);
        QVERIFY(!rig.status().bluetoothOn);
        QVERIFY(rig.log().contains(QStringLiteral("[NIIMBOT] Bluetooth spento dal dispositivo")));
        rig.central.setAdapterState(BleAdapterState::PoweredOn);
        QVERIFY(rig.status().bluetoothOn);
        QCOMPARE(rig.log().count(QStringLiteral("[NIIMBOT] Bluetooth spento dal dispositivo")), 1);
        // accendiBluetooth fails with the instruction for the user instead of turning Bluetooth
        // on.
        QCOMPARE(rig.failure(rig.service->accendiBluetooth()),
                 QStringLiteral("Attiva il Bluetooth da Impostazioni → Bluetooth e dispositivi"));
    }

    void batteryWithoutStoredPrinter_answersNoneWithoutTheLink()
    {
        Rig rig;
        // With no stored printer the answer is none, and no connect or scan takes place.
        QCOMPARE(rig.drive(rig.service->leggiBatteria()), std::optional<NiimbotBatteryLevel>());
        QCOMPARE(rig.central.connects(), 0);
        QCOMPARE(rig.central.discoveries(), 0);
    }

    // A stored printer not seen in this run is looked for first, and the scan ends when it shows.
    void connectToUnseenPrinter_rescansUntilItShows()
    {
        Rig rig;
        // The printer appears 1500 ms into a scan, and its first GATT attempt fails.
        rig.central.find(kA)->seenAfterMs = 1500;
        rig.central.find(kA)->gattFailures = 1;
        // Stored with an empty name.
        rig.drive(rig.storage.setNiimbotDevice(kA, QString()));
        const QDateTime start = rig.clock.now();
        rig.drive(rig.service->printTestPattern());
        // One scan is enough: it ends once the printer shows, well before 6 s have passed.
        QCOMPARE(rig.central.discoveries(), 1);
        QVERIFY(start.msecsTo(rig.clock.now()) < 6000);
        QCOMPARE(rig.status().message, QStringLiteral("Pattern inviato"));
        // With no stored name, the status falls back to "Niimbot".
        QCOMPARE(rig.status().deviceName, std::optional<QString>(QStringLiteral("Niimbot")));
        const QStringList log = rig.log();
        QVERIFY(log.contains(QStringLiteral("[NIIMBOT] Stampante %1 non in cache: riscansione…").arg(kA)));
        // Each characteristic found is logged with its service and properties.
        QVERIFY(log.contains(QStringLiteral("[NIIMBOT]   svc=e7810a71-73ae-499d-8c15-faa9aef0c3f2 chr=%1 [R,W,Wnr,N]")
                                 .arg(NiimbotWinDriver::kPrintCharacteristic)));
        // The rows printed match the 50 × 30 test pattern exactly.
        QCOMPARE(rig.printerA.printedRows(), NiimbotService::testPattern(NiimbotLabelSize::mm50x30));
    }

    void scan_listsRecognisedPrintersInOrder()
    {
        Rig rig(2);
        FakeBleCentral::Peripheral unnamed;
        unnamed.id = kOther;
        // No name, only the printer service, advertised in upper case.
        unnamed.advertisement.serviceUuids = {QStringLiteral("E7810A71-73AE-499D-8C15-FAA9AEF0C3F2")};
        unnamed.seenAfterMs = 50;
        rig.central.add(unnamed);
        FakeBleCentral::Peripheral headphones;
        headphones.id = QStringLiteral("dddd");
        // A named device that doesn't advertise the service is left out.
        headphones.advertisement.name = QStringLiteral("Cuffie");
        rig.central.add(headphones);
        const QDateTime start = rig.clock.now();
        const auto devices = rig.drive(rig.service->scan());
        // A listing scan runs for at least 6 s.
        QCOMPARE(start.msecsTo(rig.clock.now()) >= 6000, true);
        // Both printers and the unnamed device are listed. The unnamed one comes first and takes
        // the name "Niimbot".
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices.at(0).name, QStringLiteral("Niimbot"));
        QVERIFY(devices.at(0).advertisesService);
        QCOMPARE(rig.status().message, QStringLiteral("3 trovate"));
    }
};

QTEST_MAIN(TstNiimbotService)
#include "tst_niimbot_service.moc"
