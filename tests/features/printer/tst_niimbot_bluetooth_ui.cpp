/*
 * Exercises the printer-error and log user interface: how mostraErroreStampa turns each kind of
 * print failure into a dialog or a snack, when the Bluetooth banner shows, how log lines are read,
 * and how the log dialog behaves. Each dialog test starts a coroutine that awaits the function and
 * then sets a flag. It finds widgets by object name and settles the event loop between steps. A
 * test can then tell whether the function is still waiting on a dialog or page, or has returned.
 * Log tests write agent.log into the fixture directory and point the platform's support directory
 * at it.
 */
#include "core/api/api_error.h"
#include "core/auth/auth_storage.h"
#include "core/platform/preferences.h"
#include "core/router/app_router.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/printer/niimbot/niimbot_log_dialog.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "support/app_fixture.h"
#include "support/fake_ble_central.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Builds the error a backend call fails with when the network printer is unreachable: a 409
// BadResponse whose body carries the STAMPANTE_SCOLLEGATA code and a readable message. The
// "network printer" rows expect that message inside their dialog text.
std::exception_ptr backendScollegata()
{
    ApiResponse response;
    response.status = 409;
    response.data = QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}};
    return std::make_exception_ptr(
        ApiError(ApiErrorKind::BadResponse, "POST", QStringLiteral("http://127.0.0.1/api/print/label/custom"), {}, response));
}

// The dialog appears asynchronously, so this settles up to 20 times looking for a visible dialog
// with that object name. It returns nullptr if none appears, so the caller's QVERIFY fails instead
// of hanging.
QDialog *openDialog(QWidget &window, const QString &name)
{
    for (int i = 0; i < 20; ++i) {
        settle();
        if (auto *d = window.findChild<QDialog *>(name); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Returns the label text of the appSnack frame, or an empty string when no snack frame exists.
QString snackText(QWidget &window)
{
    auto *snack = window.findChild<QFrame *>(QStringLiteral("appSnack"));
    return snack ? snack->findChild<QLabel *>(QStringLiteral("appSnackText"))->text() : QString();
}

} // namespace

class TstNiimbotBluetoothUi : public QObject {
    Q_OBJECT

private slots:
    // Column kind selects the failure: 0 Bluetooth off, 1 Niimbot not connected, 2 backend network
    // printer unreachable, anything else a plain print error. An empty dialog means a snack is
    // expected. An empty button means no settings button is expected. Scan is whether the opened
    // settings page starts a scan.
    void mostraErroreStampa_routesEachFailure_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("conImpostazioni");
        QTest::addColumn<QString>("prefisso");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("scan"); // -1: no page opened
        const QString off = QStringLiteral("Bluetooth spento: attivalo dalle impostazioni di Windows");
        const QString nessuna = QStringLiteral("Stampante non connessa");
        const QString rete = QStringLiteral("La stampante di rete non è raggiungibile.");
        const QString titolare = QStringLiteral("Se non si risolve, avvisa il titolare: la stampante di rete la imposta "
                                                "lui. Se qui usate la Niimbot, sceglila in «Stampante Bluetooth» dal menu.");
        // Bluetooth off offers no button even though settings are allowed; the text is the
        // exception message, a full stop, and the retry hint.
        QTest::newRow("adapter off") << "user" << 0 << true << "Errore" << "bluetoothSpentoDialog"
                                     << off + ".\n\nPoi riprova a stampare." << "" << -1;
        QTest::newRow("niimbot not connected, any user")
            << "user" << 1 << true << "Stampa fallita" << "collegaStampanteDialog"
            << nessuna + "\n\nPoi riprova a stampare." << "Cerca la stampante" << 1;
        // For a manager the prefix becomes its own first paragraph before the backend message. The
        // button opens the printer settings without a scan.
        QTest::newRow("network printer, manager")
            << "manager" << 2 << true << "Salvato, ma stampa fallita" << "collegaStampanteDialog"
            << "Salvato, ma stampa fallita.\n\n" + rete + "\n\nPoi riprova a stampare." << "Impostazioni stampante" << 0;
        // The same failure for an employee gets no button; the owner hint replaces the retry hint.
        QTest::newRow("network printer, employee") << "user" << 2 << true << "Errore" << "collegaStampanteDialog"
                                                   << rete + "\n\n" + titolare << "" << -1;
        // With settings not allowed, the dialog holds only the backend message, even for a
        // manager.
        QTest::newRow("inside the printer settings, manager")
            << "manager" << 2 << false << "Errore" << "collegaStampanteDialog" << rete << "" << -1;
        // Any other failure shows a snack of the form "prefix: message" and no dialog.
        QTest::newRow("anything else") << "manager" << 3 << true << "Salvato, ma stampa fallita" << ""
                                       << "Salvato, ma stampa fallita: Carta finita" << "" << -1;
    }
    void mostraErroreStampa_routesEachFailure()
    {
        QFETCH(QString, role);
        QFETCH(int, kind);
        QFETCH(bool, conImpostazioni);
        QFETCH(QString, prefisso);
        QFETCH(QString, dialog);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(int, scan);
        AppFixture f(makeUser(role));
        f.window.show();
        std::exception_ptr error;
        if (kind == 0)
            error = std::make_exception_ptr(
                NiimbotBluetoothOffException(QStringLiteral("Bluetooth spento: attivalo dalle impostazioni di Windows")));
        else if (kind == 1)
            error = std::make_exception_ptr(NiimbotScollegataException(QStringLiteral("Stampante non connessa")));
        else if (kind == 2)
            error = backendScollegata();
        else
            error = std::make_exception_ptr(NiimbotPrintException(QStringLiteral("Carta finita")));

        // The flag turns true only once mostraErroreStampa has returned, so later checks of it
        // show whether the call is still waiting.
        bool done = false;
        // The lambda coroutine runs at once until mostraErroreStampa first suspends; done is
        // captured by reference and outlives it within this test.
        [](QWidget *context, std::exception_ptr e, ErroreStampaOptions o, bool &d) -> QCoro::Task<> {
            co_await mostraErroreStampa(context, e, o);
            d = true;
        }(f.app, error, {conImpostazioni, prefisso}, done);

        // In the snack case the function does not wait on any widget, so one settle is enough for
        // it to finish.
        if (dialog.isEmpty()) {
            settle();
            QVERIFY(done);
            QCOMPARE(snackText(f.window), text);
            return;
        }
        QDialog *d = openDialog(f.window, dialog);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLabel *>(dialog + QStringLiteral("Testo"))->text(), text);
        auto *settings = d->findChild<QPushButton *>(QStringLiteral("collegaImpostazioni"));
        QCOMPARE(settings ? settings->text() : QString(), button);
        // While the dialog is open, the function has not returned.
        QVERIFY(!done);
        // With no settings button, dismissing the dialog is the only way out, and it ends the
        // call.
        if (!settings) {
            d->reject();
            settle();
            QVERIFY(done);
            return;
        }
        settings->click();
        settle();
        auto *page = f.window.findChild<ImpostazioniStampantePage *>();
        QVERIFY(page);
        // Only the not-connected row expects the page to be opened with a scan request.
        QCOMPARE(page->avviaScansione(), scan == 1);
        QVERIFY(!done);
        // Leaving the page ends the wait.
        delete page;
        // Deleting the page schedules deferred deletions; flushing them over up to 10 settle
        // rounds lets the coroutine resume.
        for (int i = 0; i < 10 && !done; ++i) {
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(done);
    }

    // The banner shows only when the Niimbot preference is on and the adapter is off. Each case is
    // checked, and the preference is toggled while the adapter stays off.
    void banner_showsOnlyWithNiimbotOnAndAdapterOff()
    {
        AppFixture f;
        FakeBleCentral central(f.platform.clock());
        auto *service = new NiimbotService(
            f.scope->authStorage(), f.platform.clock(),
            [&] { return std::make_unique<NiimbotWinDriver>(central, f.platform.clock()); }, f.scope);
        // Lets the events queued while building the service run before the banner reads its state.
        settle();
        NiimbotBluetoothBanner banner(f.scope->authStorage(), *service);
        central.setAdapterState(BleAdapterState::PoweredOff);
        QVERIFY(!banner.mostrato());
        // The preference is followed while the banner is shown, both ways.
        test::await(f.scope->authStorage().setNiimbotEnabled(true));
        QVERIFY(banner.mostrato());
        test::await(f.scope->authStorage().setNiimbotEnabled(false));
        QVERIFY(!banner.mostrato());
        test::await(f.scope->authStorage().setNiimbotEnabled(true));
        QVERIFY(banner.mostrato());
        central.setAdapterState(BleAdapterState::PoweredOn);
        QVERIFY(!banner.mostrato());
    }

    // A missing file gives an empty list. Writing 800 pairs gives 1600 lines, of which 800 carry
    // [NIIMBOT]. The filtered result keeps the last 500, starting at "riga 300" (800 − 500). The
    // unfiltered result also keeps 500, ending at "altro 799".
    void logLines_lastFiveHundredOfTheFilter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("agent.log"));
        QCOMPARE(leggiRigheLog(path, std::nullopt), QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 800; ++i)
            file.write(QStringLiteral("10:00:00  [NIIMBOT] riga %1\n10:00:00  altro %1\n").arg(i).toUtf8());
        file.close();
        const QStringList niimbot = leggiRigheLog(path, QStringLiteral("[NIIMBOT]"));
        QCOMPARE(niimbot.size(), 500);
        QCOMPARE(niimbot.first(), QStringLiteral("10:00:00  [NIIMBOT] riga 300"));
        const QStringList all = leggiRigheLog(path, std::nullopt);
        QCOMPARE(all.size(), 500);
        QCOMPARE(all.last(), QStringLiteral("10:00:00  altro 799"));

        // Blank lines of the application log are lines too; the final new line opens none.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Reopening with WriteOnly truncates the file, so only these six lines remain.
        file.write("prima\n\n  \ndopo [NIIMBOT]\n\nfine\n");
        file.close();
        QCOMPARE(leggiRigheLog(path, std::nullopt), (QStringList{"prima", "", "  ", "dopo [NIIMBOT]", "", "fine"}));
        QCOMPARE(leggiRigheLog(path, QStringLiteral("[NIIMBOT]")), QStringList{"dopo [NIIMBOT]"});
    }

    // A 1500-character log goes into the body followed by a newline. At 1501 characters the body
    // is replaced by a paste instruction. The query percent-encodes &, =, space, +, newline and #,
    // and writes the em dash as its UTF-8 bytes.
    void mail_bodyAndEncoding()
    {
        QCOMPARE(corpoMailLog(QString(1500, u'x')), QString(1500, u'x') + u'\n');
        QCOMPARE(corpoMailLog(QString(1501, u'x')),
                 QStringLiteral("Log copiato negli appunti: incollalo qui sotto (Ctrl/Cmd+V).\n\n"));
        QCOMPARE(mailtoQuery(QStringLiteral("a&b=c —"), QStringLiteral("1 + 1\n#")),
                 QStringLiteral("subject=a%26b%3Dc%20%E2%80%94&body=1%20%2B%201%0A%23"));
    }

    // The dialog shows only the [NIIMBOT] line. The first share click opens a mailto URL. The
    // second click, with the opener reporting NotOpened, copies the shown text to the clipboard
    // and shows a snack inside the dialog. Closing the dialog ends the awaited call.
    void logDialog_sharesByMailAndCopies()
    {
        AppFixture f;
        f.window.show();
        QFile file(f.platform.dir() + QStringLiteral("/agent.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("10:00:00  [NIIMBOT] Connesso, caratteristica pronta\n10:00:01  altro\n");
        file.close();
        // Points the app support directory at the fixture directory so the dialog reads the
        // agent.log written above.
        f.platform.platform().appSupportDir = f.platform.dir();
        bool done = false;
        [](QWidget *c, bool &d) -> QCoro::Task<> {
            co_await showNiimbotLogDialog(c);
            d = true;
        }(f.app, done);
        QDialog *d = openDialog(f.window, QStringLiteral("logDialog"));
        QVERIFY(d);
        QCOMPARE(d->findChild<QPlainTextEdit *>(QStringLiteral("logTesto"))->toPlainText(),
                 QStringLiteral("10:00:00  [NIIMBOT] Connesso, caratteristica pronta"));
        d->findChild<QPushButton *>(QStringLiteral("logCondividi"))->click();
        const QString url = f.platform.urlOpener().last().toString(QUrl::FullyEncoded);
        QVERIFY2(url.startsWith(QStringLiteral("mailto:?subject=Log%20stampante%20Niimbot%20%E2%80%94%20Ulmavia%20HACCP&body=10%3A00%3A00")), qPrintable(url));
        f.platform.urlOpener().outcome = FakeUrlOpener::Outcome::NotOpened;
        d->findChild<QPushButton *>(QStringLiteral("logCondividi"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10:00:00  [NIIMBOT] Connesso, caratteristica pronta"));
        QCOMPARE(snackText(*d), QStringLiteral("Nessun client email: log copiato negli appunti"));
        d->findChild<QPushButton *>(QStringLiteral("logChiudi"))->click();
        for (int i = 0; i < 10 && !done; ++i) {
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(done);
    }

    // Lines wider than the dialog: it opens at the newest line, scrolled to the start of the lines
    // so that each line's time shows.
    void logDialog_opensAtTheStartOfTheLines_data()
    {
        QTest::addColumn<bool>("app");
        QTest::newRow("Log applicazione") << true;
        QTest::newRow("Log stampante Niimbot") << false;
    }
    // Both log dialogs are given 81 lines over 300 characters wide. Each must open scrolled to the
    // bottom vertically and to the far left horizontally, with the start of the last line inside
    // the viewport.
    void logDialog_opensAtTheStartOfTheLines()
    {
        QFETCH(bool, app);
        AppFixture f;
        f.window.show();
        QFile file(f.platform.dir() + QStringLiteral("/agent.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray lunga = " [NIIMBOT] " + QByteArray(300, 'x') + " fine\n";
        for (int i = 0; i < 80; ++i)
            file.write(QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1() + lunga);
        file.write("11:59:59 [NIIMBOT] ultima" + lunga);
        file.close();
        f.platform.platform().appSupportDir = f.platform.dir();
        bool done = false;
        [](QWidget *c, bool app, bool &d) -> QCoro::Task<> {
            if (app)
                co_await showAppLogDialog(c);
            else
                co_await showNiimbotLogDialog(c);
            d = true;
        }(f.app, app, done);
        QDialog *d = openDialog(f.window, QStringLiteral("logDialog"));
        QVERIFY(d);
        auto *testo = d->findChild<QPlainTextEdit *>(QStringLiteral("logTesto"));
        QVERIFY(testo && testo->isVisible());
        // The scroll range is known only after layout, so the check retries until a horizontal
        // range exists.
        QTRY_VERIFY(testo->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(testo->horizontalScrollBar()->value(), 0);
        QCOMPARE(testo->verticalScrollBar()->value(), testo->verticalScrollBar()->maximum());
        // The newest line's time is in sight, at the left edge.
        QTextCursor ultima(testo->document()->lastBlock());
        const QRect inizio = testo->cursorRect(ultima);
        // On failure the message gives the cursor rectangle's position.
        QVERIFY2(testo->viewport()->rect().contains(inizio.center()), qPrintable(QStringLiteral("%1,%2").arg(inizio.x()).arg(inizio.y())));
        QVERIFY(ultima.block().text().startsWith(QStringLiteral("11:59:59")));
        d->findChild<QPushButton *>(QStringLiteral("logChiudi"))->click();
        for (int i = 0; i < 10 && !done; ++i) {
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(done);
    }
};

QTEST_MAIN(TstNiimbotBluetoothUi)
#include "tst_niimbot_bluetooth_ui.moc"
