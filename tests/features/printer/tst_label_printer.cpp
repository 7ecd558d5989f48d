/*
 * Tests label printing in both directions. They check the backend request bodies and the NIIMBOT
 * content built from lot, custom and product labels. They check that each print call picks between
 * a backend POST and the Bluetooth printer by reading the stored NIIMBOT preference at that
 * moment, that a backend error reaches the caller with its code, and how QR addresses are joined.
 * Every test builds a fresh Rig. Backend calls are awaited directly. NIIMBOT prints go through
 * Rig::run, because their waits only pass as the fake clock moves.
 */
#include "core/api/api_error.h"
#include "core/api/haccp_api.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/label_printer.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "support/api_fixture.h"
#include "support/drive_clock.h"
#include "support/fake_ble_central.h"
#include "stock_records.h"

#include <QJsonDocument>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// The identifier the fake central lists the nearby printer under; it takes no part in the
// assertions.
const QString kPrinter = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");

// A signed-in manager of a venue with a network printer, and a NIIMBOT printer nearby.
struct Rig {
    // Members are built in declaration order, so the fixture must come first: the central and the
    // printer both take its clock.
    ApiFixture f{ApiFixture::kManager};
    FakeBleCentral central{f.clock()};
    FakeNiimbotPrinter printer{f.clock()};
    // Raw pointer built in the constructor and deleted by hand in the destructor, after the wait
    // there.
    NiimbotService *service;

    Rig()
    {
        f.server().store().table(QStringLiteral("printer_config"))
            .insert(QJsonObject{{QStringLiteral("environment_id"), 1},
                                {QStringLiteral("printer_host"), QStringLiteral("192.168.1.50")}});
        // Registers the fake printer with the central, so a driver made from the central can reach
        // it.
        central.addPrinter(kPrinter, QStringLiteral("B21-Cucina"), &printer);
        // The factory captures this and builds a new driver over the rig's central and clock each
        // time the service calls it.
        service = new NiimbotService(f.storage(), f.clock(),
                                     [this] { return std::make_unique<NiimbotWinDriver>(central, f.clock()); },
                                     &f.scope());
        // Lets startup work triggered by the new service finish before any test runs.
        settle();
    }
    ~Rig()
    {
        // The service goes before the central it drives; a silent battery read may still wait.
        runClockUntil(f.clock(), [this] { return !service->occupato(); });
        delete service;
    }
    void niimbot(bool on) { await(f.storage().setNiimbotEnabled(on)); }
    // NIIMBOT waits run on the fake clock; backend calls are awaited without moving it.
    void run(QCoro::Task<> task)
    {
        bool done = false;
        std::exception_ptr failure;
        // The wrapper coroutine catches any exception and always sets the flag. The loop can
        // therefore stop on failure as well as success, and the error is rethrown here rather than
        // lost inside the task.
        [](QCoro::Task<> t, bool &d, std::exception_ptr &e) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
        }(std::move(task), done, failure);
        // Each round processes events for at most 1 ms of real time and moves the fake clock by 10
        // ms. The 200000 rounds allow up to 2,000,000 ms of fake time before QVERIFY fails.
        for (int i = 0; !done && i < 200000; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            f.clock().advance(10);
        }
        // On a timeout QVERIFY returns from run, so a stored failure is not rethrown.
        QVERIFY(done);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    [[nodiscard]] QJsonObject lastBody(const QString &path) const
    {
        const auto requests = const_cast<ApiFixture &>(f).server().received(QStringLiteral("POST"), path);
        // Uses the last POST to the path. When there is none it gives an empty object, so a
        // comparison fails plainly instead of reading an empty list.
        return requests.isEmpty() ? QJsonObject() : requests.last().jsonObject();
    }
    [[nodiscard]] int posts(const QString &path) const
    {
        return int(const_cast<ApiFixture &>(f).server().received(QStringLiteral("POST"), path).size());
    }
};

LotQrLabelFields lot(const std::optional<QString> &notes)
{
    LotQrLabelFields l;
    l.productName = QStringLiteral("Ragù");
    l.lotCode = QStringLiteral("L-7");
    l.batchCode = QStringLiteral("B-9");
    l.expiryDate = QStringLiteral("12/03/2025");
    l.prepDate = QStringLiteral("05/03/2025");
    l.qrData = QStringLiteral("http://srv/api/haccp/lots/qr/abc");
    l.notes = notes;
    // Two copies, so the body's "copies" value is checked as a number that is not the default.
    l.copies = 2;
    return l;
}

ExpiryItem product(const std::optional<QString> &token)
{
    ExpiryItem item;
    item.id = 4;
    item.productName = QStringLiteral("Besciamella");
    item.productType = QStringLiteral("lavorato");
    item.expiryDate = QDate(2025, 3, 9);
    item.productionDate = QDate(2025, 3, 2);
    item.qrToken = token;
    return item;
}

} // namespace

class TstLabelPrinter : public QObject {
    Q_OBJECT

private slots:
    void lotQr_bodiesAndContent_data()
    {
        QTest::addColumn<std::optional<QString>>("notes");
        QTest::addColumn<QString>("sentNotes");
        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << QString();
        // Blank notes count as absent and padded notes are trimmed. An empty sentNotes means no
        // "notes" key and no "Note:" line.
        QTest::newRow("padded") << std::optional<QString>(QStringLiteral("  senza glutine ")) << "senza glutine";
    }
    void lotQr_bodiesAndContent()
    {
        QFETCH(std::optional<QString>, notes);
        QFETCH(QString, sentNotes);
        const QJsonObject body = LabelPrinter::lotQrBody(lot(notes));
        QJsonObject expected{{"product_name", "Ragù"},   {"lot_code", "L-7"},
                             {"qr_data", "http://srv/api/haccp/lots/qr/abc"},
                             {"expiry_date", "12/03/2025"}, {"batch_code", "B-9"},
                             {"prep_date", "05/03/2025"},   {"copies", 2}};
        // For example, "   " leaves the key out, while "  senza glutine " sends "senza glutine".
        if (!sentNotes.isEmpty())
            expected.insert(QStringLiteral("notes"), sentNotes);
        QCOMPARE(body, expected);

        const NiimbotLabelContent content = LabelPrinter::lotQrContent(lot(notes));
        QStringList lines{"Lotto: L-7", "Scad: 12/03/2025", "Prod: 05/03/2025"};
        if (!sentNotes.isEmpty())
            lines.append(QStringLiteral("Note: ") + sentNotes);
        QCOMPARE(content.title, QStringLiteral("Ragù"));
        QCOMPARE(content.lines, lines);
        QCOMPARE(content.qrData, std::optional<QString>(QStringLiteral("http://srv/api/haccp/lots/qr/abc")));
    }

    void custom_niimbotLinesAreTrimmedBackendBodyIsNot()
    {
        const QString body = QStringLiteral("Allergeni\n\n  uova  ");
        // NIIMBOT lines are split on newlines, trimmed, and emptied lines are dropped:
        // "Allergeni\n\n  uova  " gives two lines. The backend body is compared with the untouched
        // string.
        QCOMPARE(LabelPrinter::customContent(QStringLiteral("Avviso"), body).lines,
                 QStringList({"Allergeni", "uova"}));
        Rig rig;
        await(LabelPrinter(rig.f.scope()).printCustom(QStringLiteral("Avviso"), body, 2));
        QCOMPARE(rig.lastBody(QStringLiteral("/print/label/custom")),
                 QJsonObject({{"title", "Avviso"}, {"body", body}, {"copies", 2}}));
    }

    // The preference is read at every call: switching it moves the next label.
    void path_followsNiimbotEnabledAtEachCall()
    {
        Rig rig;
        LabelPrinter printer(rig.f.scope());
        QVERIFY(!printer.niimbotActive());
        await(printer.printLotQr(lot(std::nullopt)));
        // With NIIMBOT off, one POST is made and nothing is written to the printer.
        QCOMPARE(rig.posts(QStringLiteral("/print/label/lot-qr")), 1);
        QVERIFY(rig.printer.writes().isEmpty());

        rig.niimbot(true);
        QVERIFY(printer.niimbotActive());
        // Once enabled, the same printer object sends no further POST and starts one NIIMBOT
        // print.
        rig.run(printer.printLotQr(lot(std::nullopt)));
        QCOMPARE(rig.posts(QStringLiteral("/print/label/lot-qr")), 1);
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kPrintStart), 1);

        rig.niimbot(false);
        await(printer.printCustom(QStringLiteral("T"), QStringLiteral("riga"), 1));
        QCOMPARE(rig.posts(QStringLiteral("/print/label/custom")), 1);
        // Switching back routes the custom label to the backend, and the print-start count stays
        // at one.
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kPrintStart), 1);
    }

    void backendFailure_reachesTheCallerWithItsCode()
    {
        Rig rig;
        // Marks environment 1's printer disconnected in the fake store. If nothing throws, code
        // stays empty and the comparison fails.
        devserver::stock::setPrinterConnected(rig.f.server().store(), 1, false);
        QString code;
        try {
            await(LabelPrinter(rig.f.scope()).printLotQr(lot(std::nullopt)));
        } catch (const ApiError &e) {
            code = e.code();
        }
        QCOMPARE(code, QStringLiteral("STAMPANTE_SCOLLEGATA"));
    }

    void productLabel_backendBody_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("withQr");
        QTest::newRow("token") << std::optional<QString>(QStringLiteral("tok_9-x")) << true;
        QTest::newRow("empty token") << std::optional<QString>(QString()) << false;
        // Only a non-empty token adds "qr_data"; an empty string is treated like a missing token.
        QTest::newRow("no token") << std::optional<QString>() << false;
    }
    void productLabel_backendBody()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, withQr);
        Rig rig;
        await(stampaEtichettaProdotto(rig.f.scope(), product(token), 3));
        // Dates are sent as dd/MM/yyyy, so QDate(2025, 3, 9) becomes "09/03/2025". Quantity is the
        // 3 passed in, and the empty batch and notes are still sent as keys.
        QJsonObject expected{{"product_name", "Besciamella"}, {"product_type", "lavorato"}, {"batch_code", ""},
                             {"expiry_date", "09/03/2025"},   {"production_date", "02/03/2025"},
                             {"prep_date", "05/03/2025"},     {"quantity", 3},
                             {"notes", ""}};
        if (withQr)
            expected.insert(QStringLiteral("qr_data"),
                            QString(rig.f.storage().serverBase() + QStringLiteral("/api/haccp/expiry-items/qr/tok_9-x")));
        QCOMPARE(rig.lastBody(QStringLiteral("/print/label/expiry")), expected);
    }

    void productLabel_niimbotPathPrintsTheLotLabel()
    {
        Rig rig;
        rig.niimbot(true);
        rig.run(stampaEtichettaProdotto(rig.f.scope(), product(QStringLiteral("t1"))));
        // Even with a QR token the NIIMBOT path makes no expiry POST. It prints once, and the
        // printed row count is pinned at 240.
        QCOMPARE(rig.posts(QStringLiteral("/print/label/expiry")), 0);
        QCOMPARE(rig.printer.countOf(NiimbotCmd::kPrintStart), 1);
        QCOMPARE(rig.printer.printedRows().size(), 240);
    }

    void qrAddresses_keepTheStoredBase()
    {
        // The stored base is kept as given, so a trailing slash produces a double slash.
        QCOMPARE(indirizzoQrProdotto(QStringLiteral("https://srv.it/"), QStringLiteral("a1")),
                 QStringLiteral("https://srv.it//api/haccp/expiry-items/qr/a1"));
        QCOMPARE(indirizzoQrLotto(QStringLiteral("https://srv.it"), QStringLiteral("b_2")),
                 QStringLiteral("https://srv.it/api/haccp/lots/qr/b_2"));
    }
};

QTEST_MAIN(TstLabelPrinter)
#include "tst_label_printer.moc"
