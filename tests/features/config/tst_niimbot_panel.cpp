/*
 * Tests the Niimbot Bluetooth label-printer panel on the printer settings page. It covers the
 * defaults, the stored preferences, connecting to one printer, the choice among several, a failed
 * connection, auto-scan and the battery indicator. Panel builds each scene: it registers fake
 * printers on a fake BLE central, creates a NiimbotService whose driver factory builds a
 * NiimbotWinDriver over that central, then pushes the page and waits for the panel. Every wait
 * goes through the one FakeClock shared by the central, the printers and the service. Teardown
 * order matters: the service is left idle, then dialogs, the page and the service are deleted
 * before the central is destroyed.
 */
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/config/niimbot_panel.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/printer/niimbot/niimbot_driver.h"
#include "features/printer/niimbot/niimbot_service.h"
#include "features/printer/niimbot/niimbot_win_driver.h"
#include "support/drive_clock.h"
#include "support/fake_ble_central.h"
#include "support/fake_niimbot_printer.h"
#include "support/standin_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

using namespace haccp;
using namespace haccp::test;

namespace {

// Device identifiers of the two fake printers. kA is registered whenever at least one printer is
// asked for, kB only for two or more.
const QString kA = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");
const QString kB = QStringLiteral("bbbbbbbb-0000-0000-0000-000000000002");

// An employee on the printer settings page, with a fake Bluetooth central and its printers in
// place of the adapter.
struct Panel {
    // Signed in as the employee fixture. The Niimbot panel is shown to this user without the
    // manager-only network tab.
    StandInApp app{ApiFixture::kEmployee};
    // The one clock shared by the central, both printers and the service, so runClockUntil on it
    // times all of them together.
    FakeClock &clock = app.api.clock();
    FakeBleCentral central{clock};
    FakeNiimbotPrinter printerA{clock};
    FakeNiimbotPrinter printerB{clock};
    NiimbotService *service = nullptr;

    // With printers 0 nothing is registered, with 1 only A, and with 2 or more both A and B.
    // connectFails only affects printer A. autoScan is handed to the page.
    explicit Panel(int printers, bool autoScan = false, bool connectFails = false)
    {
        if (printers >= 1)
            central.addPrinter(kA, QStringLiteral("B21-A"), &printerA).connectFails = connectFails;
        if (printers >= 2)
            central.addPrinter(kB, QStringLiteral("D110-B"), &printerB);
        // The factory captures this, so every driver the service builds uses this Panel's central
        // and clock. The service must therefore be gone before those members are destroyed.
        service = new NiimbotService(app.scope().authStorage(), clock,
                                     [this] { return std::make_unique<NiimbotWinDriver>(central, clock); }, &app.scope());
        app.router().pushRoot(new ImpostazioniStampantePage(autoScan));
        // This wait is not checked. If the panel never shows, later calls get a null from
        // app.visible.
        waitFor([this] { return app.visible(QStringLiteral("NiimbotPanel")) != nullptr; });
        settle();
    }
    ~Panel()
    {
        // service can be null when a test has already deleted it. Otherwise it is allowed to
        // finish its work before anything is torn down.
        if (service)
            runClockUntil(clock, [this] { return !service->occupato(); });
        // The service drives the fake central: both go before the central does.
        for (auto *dialog : app.window.findChildren<QDialog *>())
            delete dialog;
        // The page goes before the service, so no panel is left holding a pointer to a deleted
        // service.
        delete app.window.findChild<ImpostazioniStampantePage *>();
        delete service;
        settle();
    }
    AuthStorage &storage() { return app.scope().authStorage(); }
    NiimbotPanel *panel() const { return app.visible<NiimbotPanel>(QStringLiteral("NiimbotPanel")); }
    QPushButton *button(const QString &name) const { return app.visible<QPushButton>(name); }
    QString printerRow() const { return app.visible<QLabel>(QStringLiteral("niimbotStampante"))->text(); }
    // True only once the panel is visible and not busy. It returns false if the wait gives up,
    // which is why tests wrap it in QVERIFY.
    bool idle() { return runClockUntil(clock, [this] { return panel() && !panel()->busy(); }); }
    // "Cerca stampante" with more than one printer around: the choice it opens, once shown.
    QDialog *scegli()
    {
        button(QStringLiteral("niimbotCerca"))->click();
        QDialog *dialog = nullptr;
        // Waits until the dialog is visible, not just created, so callers can act on it at once.
        const bool shown = runClockUntil(clock, [&] {
            dialog = app.window.findChild<QDialog *>(QStringLiteral("niimbotStampantiTrovate"));
            return dialog && dialog->isVisible();
        });
        // Null when the choice never appeared, for example with a single printer.
        return shown ? dialog : nullptr;
    }
};

} // namespace

class TstNiimbotPanel : public QObject {
    Q_OBJECT

private slots:
    void freshDevice_defaults()
    {
        Panel p(1);
        QVERIFY(!p.app.visible<QCheckBox>(QStringLiteral("niimbotAttiva"))->isChecked());
        QCOMPARE(p.printerRow(), QStringLiteral("Nessuna stampante selezionata"));
        QCOMPARE(p.app.visible<QComboBox>(QStringLiteral("niimbotFormato"))->currentText(), QStringLiteral("50 × 30 mm"));
        QCOMPARE(p.app.visible<QComboBox>(QStringLiteral("niimbotDensita"))->currentText(), QStringLiteral("3"));
        QCOMPARE(p.app.visible<QComboBox>(QStringLiteral("niimbotTipo"))->currentText(), QStringLiteral("Con gap (adesive)"));
        QVERIFY(p.button(QStringLiteral("niimbotCerca"))->isEnabled());
        QVERIFY(p.button(QStringLiteral("niimbotLog"))->isEnabled());
        QVERIFY(!p.button(QStringLiteral("niimbotTest"))->isEnabled());
        QVERIFY(!p.button(QStringLiteral("niimbotPattern"))->isEnabled());
        QVERIFY(!p.button(QStringLiteral("niimbotBatteria"))->isEnabled());
        // Density 5 is stored as 5.
        auto *density = p.app.visible<QComboBox>(QStringLiteral("niimbotDensita"));
        // Index 4 is the fifth entry. activated is emitted by hand because setCurrentIndex alone
        // does not emit it, and the panel stores the density only on activated.
        density->setCurrentIndex(4);
        emit density->activated(4);
        settle();
        QCOMPARE(p.storage().niimbotDensity(), 5);
    }

    // A wheel turned to scroll the page over a drop-down leaves it, and the stored preference, as
    // they were.
    void wheelOverTheChoices_changesNothing()
    {
        Panel p(1);
        for (const char *name : {"niimbotFormato", "niimbotDensita", "niimbotTipo"}) {
            auto *combo = p.app.visible<QComboBox>(QLatin1String(name));
            QVERIFY(!combo->hasFocus());
            const int before = combo->currentIndex();
            const QPointF at = combo->rect().center();
            // An angleDelta of (0, -120) is one wheel notch down. It is sent while the combo has
            // no focus, as when a page is being scrolled.
            QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &wheel);
            settle();
            QCOMPARE(combo->currentIndex(), before);
        }
        // These are the stored defaults behind what freshDevice_defaults shows: density 3, width
        // 50 of 50 × 30, and label type 1 for the gap labels.
        QCOMPARE(p.storage().niimbotDensity(), 3);
        QCOMPARE(p.storage().niimbotLabelW(), 50);
        QCOMPARE(p.storage().niimbotLabelType(), 1);
    }

    // Each control stores its own preference and shows what is stored.
    void controls_storeTheirPreference()
    {
        Panel p(1);
        auto *size = p.app.visible<QComboBox>(QStringLiteral("niimbotFormato"));
        // Index 1 is 40 × 20 mm, stored as width 40 and height 20. Type index 2 is "Black mark",
        // stored as 2.
        size->setCurrentIndex(1);
        emit size->activated(1);
        auto *type = p.app.visible<QComboBox>(QStringLiteral("niimbotTipo"));
        type->setCurrentIndex(2);
        emit type->activated(2);
        auto *on = p.app.visible<QCheckBox>(QStringLiteral("niimbotAttiva"));
        on->click();
        // Each check is polled, because the stored values and the switch's text may update after
        // the signals return.
        QVERIFY(waitFor([&] { return p.storage().niimbotEnabled(); }));
        QVERIFY(waitFor([&] { return p.storage().niimbotLabelW() == 40 && p.storage().niimbotLabelH() == 20; }));
        QVERIFY(waitFor([&] { return p.storage().niimbotLabelType() == 2; }));
        QVERIFY(waitFor([&] { return on->isChecked() && p.app.visible<QLabel>(QStringLiteral("niimbotSpiegazione"))->text().startsWith(QLatin1String("Attiva:")); }));
        QCOMPARE(size->currentText(), QStringLiteral("40 × 20 mm"));
        QCOMPARE(type->currentText(), QStringLiteral("Black mark"));
    }

    void onePrinter_takenWithoutDialog_switchesOn()
    {
        Panel p(1);
        // With one printer found, no choice dialog opens: the name is stored and the switch is
        // turned on.
        p.button(QStringLiteral("niimbotCerca"))->click();
        QVERIFY(p.idle());
        QCOMPARE(p.storage().niimbotDeviceName(), std::optional<QString>(QStringLiteral("B21-A")));
        QVERIFY(p.storage().niimbotEnabled());
        QCOMPARE(p.app.snack(), QStringLiteral("Collegata a B21-A"));
        QCOMPARE(p.printerRow(), QStringLiteral("Stampante: B21-A"));
        QVERIFY(p.app.visible<QCheckBox>(QStringLiteral("niimbotAttiva"))->isChecked());
        QVERIFY(p.button(QStringLiteral("niimbotTest"))->isEnabled());

        // The printer's commands each answer with their snack and leave the panel idle.
        p.button(QStringLiteral("niimbotTest"))->click();
        QVERIFY(p.idle());
        QCOMPARE(p.app.snack(), QStringLiteral("Etichetta test inviata"));
        p.button(QStringLiteral("niimbotPattern"))->click();
        QVERIFY(p.idle());
        QCOMPARE(p.app.snack(), QStringLiteral("Pattern test inviato"));
        p.button(QStringLiteral("niimbotBatteria"))->click();
        QVERIFY(p.idle());
        // Either answer passes, because whether a battery level comes back depends on the fake
        // printer.
        QVERIFY2(p.app.snack().startsWith(QStringLiteral("Batteria: "))
                     || p.app.snack() == QStringLiteral("Questa stampante non comunica il livello di batteria"),
                 qPrintable(p.app.snack()));
    }

    void twoPrinters_dialogDismissed_changesNothing()
    {
        Panel p(2);
        QDialog *dialog = p.scegli();
        QVERIFY(dialog);
        // With two printers found, the list offers a button named niimbotTrovata1.
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("niimbotTrovata1")));
        dialog->reject();
        QVERIFY(p.idle());
        QVERIFY(!p.storage().niimbotDeviceName());
        QVERIFY(!p.storage().niimbotEnabled());
        QVERIFY(p.button(QStringLiteral("niimbotCerca"))->isEnabled());
    }

    // The printer service going away while the choice is open leaves the panel usable.
    void serviceGoneDuringTheChoice_panelNotBusy()
    {
        Panel p(2);
        QDialog *dialog = p.scegli();
        QVERIFY(dialog);
        // The service is let go idle first, so it is not deleted in the middle of an operation.
        runClockUntil(p.clock, [&] { return !p.service->occupato(); });
        delete p.service;
        p.service = nullptr;
        // Rejecting the choice after the service is gone must still end the panel's busy state.
        dialog->reject();
        QVERIFY(p.idle());
        QVERIFY(!p.storage().niimbotEnabled());
    }

    void failedConnection_keepsNameAndSwitch()
    {
        // Printer A is made to refuse the connection.
        Panel p(1, false, true);
        p.button(QStringLiteral("niimbotCerca"))->click();
        // The failure is shown the usual way: a dialog to reconnect or an error snack.
        QDialog *shown = nullptr;
        // Either a visible dialog or an error snack counts as the failure shown. A dialog, if any,
        // is rejected so the panel can go idle.
        QVERIFY(runClockUntil(p.clock, [&] {
            for (QDialog *d : p.app.window.findChildren<QDialog *>()) {
                if (d->isVisible())
                    shown = d;
            }
            return shown || p.app.snackIsError();
        }));
        if (shown)
            shown->reject();
        QVERIFY(p.idle());
        // The found name is still stored and shown, but the switch stays off.
        QCOMPARE(p.storage().niimbotDeviceName(), std::optional<QString>(QStringLiteral("B21-A")));
        QVERIFY(!p.storage().niimbotEnabled());
        QCOMPARE(p.printerRow(), QStringLiteral("Stampante: B21-A"));
    }

    void autoScan_snackSaysGoBack()
    {
        Panel p(1, true);
        QVERIFY(runClockUntil(p.clock, [&] { return p.app.snack().startsWith(QLatin1String("Collegata a")); }));
        QCOMPARE(p.app.snack(), QStringLiteral("Collegata a B21-A: torna indietro e riprova a stampare"));
    }

    void battery_lowLevelInDanger()
    {
        StandInApp app;
        // Level 1 reads "1/4" in the danger colour with the battery_2_bar icon. The tooltip gives
        // the read time as hours:minutes.
        auto *low = new CaricaNiimbot(NiimbotBatteryLevel{1}, QDateTime(QDate(2025, 3, 10), QTime(9, 5)), &app.window);
        QCOMPARE(low->testo(), QStringLiteral("1/4"));
        QCOMPARE(low->toolTip(), QStringLiteral("Letta alle 09:05"));
        QCOMPARE(low->coloreTesto(), dangerOf(&app.window));
        QCOMPARE(low->findChild<QLabel *>(QStringLiteral("caricaNiimbotIcona"))->property("icona").toString(), QStringLiteral("battery_2_bar"));
        // With no level and no time, the text shows a dash and the tooltip is the generic one.
        auto *none = new CaricaNiimbot(std::nullopt, std::nullopt, &app.window);
        QCOMPARE(none->testo(), QStringLiteral("Carica: —"));
        QCOMPARE(none->toolTip(), QStringLiteral("Carica della stampante"));
        // Level 7 reads "4/4" in the muted colour. The widgets are parented to app.window, so they
        // are freed with it.
        auto *full = new CaricaNiimbot(NiimbotBatteryLevel{7}, std::nullopt, &app.window);
        QCOMPARE(full->testo(), QStringLiteral("4/4"));
        QCOMPARE(full->coloreTesto(), mutedOf(&app.window));
    }
};

QTEST_MAIN(TstNiimbotPanel)
#include "tst_niimbot_panel.moc"
