/*
 * Tests the "Stampante" tab of the configuration screen. The tab reads and saves the network
 * printer configuration at /print/printer-config and starts and stops the print agent. Tab signs
 * in, as the manager by default, and clears the server's received requests so each count starts at
 * zero. open() routes to /config, picks the tab by its text and waits for either the host field or
 * the read-error box. Tests script server answers before the action that needs them, then inspect
 * what was sent through received() and requests(). The cases cover defaults, read errors, saving
 * and its checks, agent start and stop, test print and calibration to a loopback printer, the
 * change-IP and restart dialogs, double clicks, the agent log, and the settings page for manager
 * and employee.
 */
#include "core/auth/auth_storage.h"
#include "core/router/app_router.h"
#include "core/state/state_scope.h"
#include "features/config/niimbot_panel.h"
#include "features/config/printer_tab.h"
#include "features/printer/impostazioni_stampante_page.h"
#include "features/printer/printer_service.h"
#include "print_agent.h"
#include "support/standin_app.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// One path serves both the GET that reads the configuration and the PUT that saves it.
const QString kConfig = QStringLiteral("/print/printer-config");

// A manager on the "Stampante" tab of the configuration screen.
struct Tab {
    StandInApp app;
    // Requests made while signing in are dropped, so requests() and lastPut() see only what the
    // test itself triggers.
    explicit Tab(const QString &email = ApiFixture::kManager) : app(email) { app.server().clearReceived(); }
    PrinterTab *open()
    {
        app.router().go(QStringLiteral("/config"));
        waitFor([this] { return app.visible<QTabBar>(QStringLiteral("configTabs")) != nullptr; });
        auto *tabs = app.visible<QTabBar>(QStringLiteral("configTabs"));
        // The tab is matched by its text, not its index. If no tab matches, the current one stays
        // and the later waits run out.
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("Stampante"))
                tabs->setCurrentIndex(i);
        }
        // Either outcome of the GET ends the wait: a loaded form with the host field, or the
        // read-error box.
        waitFor([this] { return app.visible<QLineEdit>(QStringLiteral("stampanteHost")) || app.visible(QStringLiteral("stampanteErroreLettura")); });
        settle();
        return app.visible<PrinterTab>(QStringLiteral("PrinterTab"));
    }
    // Defaults to QWidget for checks that only ask whether a named widget is visible.
    template<typename T = QWidget>
    T *w(const QString &name) const
    {
        return app.visible<T>(name);
    }
    QPushButton *button(const QString &name) const { return w<QPushButton>(name); }
    // The agent's PrinterService is found through the provider attached to app.window, the one the
    // tab itself uses.
    PrinterService &agent() { return PrinterServiceProvider::of(&app.window)->service(); }
    QDialog *dialog(const QString &name)
    {
        // Polls, settling before each pass, and keeps the last visible dialog with that object
        // name. It returns null if none appears before waitFor gives up.
        QDialog *found = nullptr;
        waitFor([&] {
            settle();
            for (QDialog *d : app.window.findChildren<QDialog *>(name)) {
                if (d->isVisible())
                    found = d;
            }
            return found != nullptr;
        });
        return found;
    }
    QJsonObject lastPut()
    {
        // The body of the newest PUT to the configuration, or an empty object when none was sent.
        const auto puts = app.server().received(QStringLiteral("PUT"), kConfig);
        return puts.isEmpty() ? QJsonObject() : puts.last().jsonObject();
    }
    bool connectAgent()
    {
        // Clicks the agent button and reports whether the agent reached Connected before the wait
        // ran out.
        button(QStringLiteral("stampanteAgent"))->click();
        return waitFor([this] { return agent().status().state == PrinterAgentState::Connected; });
    }
};

// How many labels a person sees in `dialog` reading `text`.
int shownLabels(QDialog *dialog, const QString &text)
{
    // Counts visible labels with exactly this text. Tests use it to check that a title is drawn
    // once inside a dialog.
    int n = 0;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            ++n;
    }
    return n;
}

} // namespace

class TstPrinterTab : public QObject {
    Q_OBJECT

private slots:
    void emptyConfig_showsDefaults()
    {
        Tab t;
        // An empty config object leaves every field at its default: no host, port 9100, ESC/POS on
        // 80 mm paper.
        t.app.server().script(QStringLiteral("GET"), kConfig, answer(200, QJsonObject{{QStringLiteral("config"), QJsonObject()}}));
        QVERIFY(t.open());
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampanteHost"))->text(), QString());
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampantePorta"))->text(), QStringLiteral("9100"));
        QCOMPARE(t.w<QComboBox>(QStringLiteral("stampanteLinguaggio"))->currentText(), QStringLiteral("ESC/POS scontriniera"));
        QCOMPARE(t.w<QComboBox>(QStringLiteral("stampanteCarta"))->currentText(), QStringLiteral("80 mm"));
        // The label format section is only for label languages, so it is absent under ESC/POS.
        QVERIFY(!t.w(QStringLiteral("stampanteFormato")));
        QCOMPARE(t.w<QLabel>(QStringLiteral("stampanteBadge"))->text(), QStringLiteral("Non attiva"));
        QVERIFY(t.button(QStringLiteral("stampanteSalva"))->isEnabled());
        QVERIFY(!t.button(QStringLiteral("stampanteTest"))->isEnabled());
    }

    void readError_disablesSaveAndAgent_butConnectedAgentStops()
    {
        Tab t;
        // A 500 with an error body makes the read fail, which disables saving and starting the
        // agent.
        t.app.server().script(QStringLiteral("GET"), kConfig,
                              answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Disco pieno")}}));
        QVERIFY(t.open());
        QVERIFY(t.w(QStringLiteral("stampanteErroreLettura")));
        QVERIFY(t.w<QLabel>(QStringLiteral("stampanteErroreTesto"))->text().startsWith(QStringLiteral("Configurazione della stampante non letta: ")));
        QVERIFY(!t.button(QStringLiteral("stampanteSalva"))->isEnabled());
        QVERIFY(!t.button(QStringLiteral("stampanteAgent"))->isEnabled());
        // Started earlier on this device: it can still be stopped.
        await(t.agent().start());
        QVERIFY(waitFor([&] { return t.agent().status().state == PrinterAgentState::Connected; }));
        settle();
        QCOMPARE(t.button(QStringLiteral("stampanteAgent"))->text(), QStringLiteral("Disattiva agent"));
        QVERIFY(t.button(QStringLiteral("stampanteAgent"))->isEnabled());
        t.button(QStringLiteral("stampanteAgent"))->click();
        QVERIFY(waitFor([&] { return t.agent().status().state == PrinterAgentState::Idle; }));
        QVERIFY(waitFor([&] { return t.w<QLabel>(QStringLiteral("stampanteBadge"))->text() == QLatin1String("Non attiva"); }));
        // "Riprova" reads again.
        t.app.server().clearScripts();
        t.button(QStringLiteral("stampanteRiprova"))->click();
        QVERIFY(waitFor([&] { return t.button(QStringLiteral("stampanteSalva")) && t.button(QStringLiteral("stampanteSalva"))->isEnabled(); }));
        QVERIFY(!t.w(QStringLiteral("stampanteErroreLettura")));
    }

    void tspl_presetsAndSave_sendsAllSevenKeys()
    {
        Tab t;
        QVERIFY(t.open());
        auto *lang = t.w<QComboBox>(QStringLiteral("stampanteLinguaggio"));
        // Index 1 is the TSPL label language, sent as "tspl". It hides the paper width and shows
        // the label format.
        lang->setCurrentIndex(1);
        emit lang->activated(1);
        settle();
        QVERIFY(!t.w(QStringLiteral("stampanteCarta")));
        QVERIFY(t.w(QStringLiteral("stampanteFormato")));
        // The gap is set before the 50×30 preset. The preset fills width 50 and height 30 and
        // leaves the gap at 3.
        t.w<QLineEdit>(QStringLiteral("stampanteGap"))->setText(QStringLiteral("3"));
        auto *chip = t.button(QStringLiteral("stampantePreset50x30"));
        QCOMPARE(chip->text(), QStringLiteral("50×30"));
        chip->click();
        settle();
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampanteLarghezza"))->text(), QStringLiteral("50"));
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampanteAltezza"))->text(), QStringLiteral("30"));
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampanteGap"))->text(), QStringLiteral("3"));
        QVERIFY(chip->isChecked());
        QVERIFY(!t.button(QStringLiteral("stampantePreset40x30"))->isChecked());
        // The host is sent trimmed. The port "abc" does not read as a number, so 9100 goes
        // instead.
        t.w<QLineEdit>(QStringLiteral("stampanteHost"))->setText(QStringLiteral("  127.0.0.1 "));
        t.w<QLineEdit>(QStringLiteral("stampantePorta"))->setText(QStringLiteral("abc"));
        t.button(QStringLiteral("stampanteSalva"))->click();
        QVERIFY(waitFor([&] { return t.app.snack() == QLatin1String("Configurazione stampante salvata"); }));
        const QJsonObject put = t.lastPut();
        QCOMPARE(put.value(QStringLiteral("printer_host")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(put.value(QStringLiteral("printer_port")).toInteger(), 9100);
        QCOMPARE(put.value(QStringLiteral("language")).toString(), QStringLiteral("tspl"));
        // The paper width still goes as 80 though its control is hidden, so all seven keys are
        // always sent.
        QCOMPARE(put.value(QStringLiteral("width_mm")).toInteger(), 80);
        QCOMPARE(put.value(QStringLiteral("label_width_mm")).toInteger(), 50);
        QCOMPARE(put.value(QStringLiteral("label_height_mm")).toInteger(), 30);
        QCOMPARE(put.value(QStringLiteral("label_gap_mm")).toInteger(), 3);
    }

    void failedSave_stillStartsAgent_andConnectingStops()
    {
        Tab t;
        QVERIFY(t.open());
        // The PUT is scripted to fail before the agent button is pressed, because pressing it
        // saves first.
        t.app.server().script(QStringLiteral("PUT"), kConfig, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Disco pieno")}}));
        // The save fails, with one PUT and an error snack, yet the agent still connects and the
        // test button unlocks.
        QVERIFY(t.connectAgent());
        QVERIFY(t.app.snackIsError());
        QCOMPARE(t.app.requests(QStringLiteral("PUT"), kConfig), 1);
        QVERIFY(waitFor([&] { return t.w<QLabel>(QStringLiteral("stampanteBadge"))->text() == QLatin1String("Connessa"); }));
        QVERIFY(t.button(QStringLiteral("stampanteTest"))->isEnabled());
        await(t.agent().stop());
        // While connecting the button still reads "Attiva agent", and pressing it stops.
        t.app.server().clearScripts();
        // An answer that is not the acceptance keeps the agent waiting for it.
        t.app.server().printAgents().setNextAuthReply(QJsonObject{{QStringLiteral("type"), QStringLiteral("pong")}});
        // spawn lets the test go on while start is still waiting for the acceptance.
        spawn(t.agent().start());
        QVERIFY(waitFor([&] { return t.agent().status().state == PrinterAgentState::Connecting; }));
        settle();
        QCOMPARE(t.button(QStringLiteral("stampanteAgent"))->text(), QStringLiteral("Attiva agent"));
        QCOMPARE(t.w<QLabel>(QStringLiteral("stampanteBadge"))->text(), QStringLiteral("Connessione…"));
        t.button(QStringLiteral("stampanteAgent"))->click();
        QVERIFY(waitFor([&] { return t.agent().status().state == PrinterAgentState::Idle; }));
        // Stopping a connecting agent sends no second save: the PUT count is still the one from
        // before.
        QCOMPARE(t.app.requests(QStringLiteral("PUT"), kConfig), 1);
    }

    void testPrintAndCalibrate_goThroughBackend()
    {
        Tab t;
        // A printer on loopback: the stand-in hands the kept print to the agent, which writes it here.
        QTcpServer printer;
        // Listens on any free loopback port. The port is then given to the server's printer config
        // below.
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        QByteArray printed;
        // Every accepted socket appends its bytes to printed, so checks can look for text from any
        // connection.
        QObject::connect(&printer, &QTcpServer::newConnection, &printer, [&] {
            while (QTcpSocket *s = printer.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [&printed, s] { printed += s->readAll(); });
        });
        t.app.server().printAgents().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")},
                                                          {QStringLiteral("printer_port"), printer.serverPort()}});
        QVERIFY(t.open());
        QVERIFY(t.connectAgent());
        settle();
        t.button(QStringLiteral("stampanteTest"))->click();
        QVERIFY(waitFor([&] { return printed.contains("TEST HACCP") && printed.contains("la stampante funziona!"); }));
        QVERIFY(waitFor([&] { return t.app.snack() == QLatin1String("Etichetta test inviata"); }));
        const auto posts = t.app.server().received(QStringLiteral("POST"), QStringLiteral("/print/label/custom"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().jsonObject().value(QStringLiteral("title")).toString(), QStringLiteral("TEST HACCP"));
        // The test label request carries a title and no copies key.
        QVERIFY(!posts.first().jsonObject().contains(QStringLiteral("copies")));
        QVERIFY(t.button(QStringLiteral("stampanteCalibra"))->isEnabled());
        t.button(QStringLiteral("stampanteCalibra"))->click();
        const bool calibrated = waitFor([&] { return t.app.snack() == QStringLiteral("Calibrazione inviata. La stampante avanzerà di 1 etichetta."); });
        QVERIFY2(calibrated, qPrintable(t.app.snack()));
        // The calibration reaches the printer as the bytes "[calibrate]".
        QVERIFY(waitFor([&] { return printed.contains("[calibrate]"); }));
        // A refused request is the error snack with the backend's sentence.
        t.app.server().script(QStringLiteral("POST"), QStringLiteral("/print/calibrate"),
                              answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Carta finita")}}));
        t.button(QStringLiteral("stampanteCalibra"))->click();
        QVERIFY(waitFor([&] { return t.app.snackIsError(); }));
        QVERIFY2(t.app.snack().startsWith(QStringLiteral("Errore: ")) && t.app.snack().contains(QStringLiteral("Carta finita")), qPrintable(t.app.snack()));
    }

    void changeIp_onlyDottedQuad_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("valid");
        QTest::newRow("octet over 255") << "300.1.1.1" << false;
        QTest::newRow("three parts") << "10.0.0" << false;
        QTest::newRow("trailing letter") << "1.2.3.4x" << false;
        QTest::newRow("words") << "not-an-ip" << false;
        QTest::newRow("good") << "10.0.0.7" << true;
    }
    void changeIp_onlyDottedQuad()
    {
        QFETCH(QString, ip);
        QFETCH(bool, valid);
        // isDottedQuad is checked on its own first, then the same input goes through the dialog.
        QCOMPARE(isDottedQuad(ip), valid);
        Tab t;
        t.app.server().printAgents().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("printer_port"), 9}});
        QVERIFY(t.open());
        QVERIFY(t.connectAgent());
        settle();
        t.button(QStringLiteral("stampanteCambiaIp"))->click();
        QDialog *d = t.dialog(QStringLiteral("stampanteDialogoIp"));
        QVERIFY(d);
        // The frame names the product; the title is drawn inside, once.
        QCOMPARE(d->windowTitle(), QStringLiteral("Ulmavia"));
        QCOMPARE(shownLabels(d, QStringLiteral("Cambia IP stampante")), 1);
        auto *field = d->findChild<QLineEdit *>(QStringLiteral("stampanteNuovoIp"));
        QCOMPARE(field->text(), QStringLiteral("127.0.0.1"));
        // The heights before the error is shown, to compare with after.
        const int fieldHeight = field->height();
        const int dialogHeight = d->height();
        field->setText(ip);
        d->findChild<QPushButton *>(QStringLiteral("stampanteIpConferma"))->click();
        settle();
        const QString network = QStringLiteral("/print/set-printer-network");
        // An invalid address keeps the dialog open with the error label and sends no POST, not
        // even after the dialog is rejected.
        if (!valid) {
            QVERIFY(d->isVisible());
            auto *invalid = d->findChild<QLabel *>(QStringLiteral("stampanteIpNonValido"));
            QVERIFY(invalid->isVisible());
            // The dialog makes room for the error: the field keeps its height, its text whole.
            QTRY_VERIFY(d->height() > dialogHeight);
            QCOMPARE(field->height(), fieldHeight);
            QVERIFY(invalid->height() >= invalid->sizeHint().height());
            QVERIFY(d->height() >= d->heightForWidth(d->width()));
            QCOMPARE(t.app.requests(QStringLiteral("POST"), network), 0);
            d->reject();
            settle();
            QCOMPARE(t.app.requests(QStringLiteral("POST"), network), 0);
            return;
        }
        // A valid address sends exactly one POST carrying it. The host field takes the new
        // address, and the restart dialog follows.
        QVERIFY(waitFor([&] { return t.app.requests(QStringLiteral("POST"), network) == 1; }));
        QCOMPARE(t.app.server().received(QStringLiteral("POST"), network).first().jsonObject().value(QStringLiteral("ip")).toString(), ip);
        QDialog *restart = t.dialog(QStringLiteral("stampanteRiavvia"));
        QVERIFY(restart);
        QCOMPARE(restart->windowTitle(), QStringLiteral("Ulmavia"));
        QCOMPARE(shownLabels(restart, QStringLiteral("Riavvia la stampante")), 1);
        QCOMPARE(t.w<QLineEdit>(QStringLiteral("stampanteHost"))->text(), ip);
        // Only its buttons answer: neither Escape nor the window's close dismiss it.
        QTest::keyClick(restart, Qt::Key_Escape);
        restart->close();
        settle();
        QVERIFY(restart->isVisible());
        // "Annulla" on the restart dialog closes it without sending a calibration.
        restart->findChild<QPushButton *>(QStringLiteral("stampanteRiavviaAnnulla"))->click();
        settle();
        settle();
        QCOMPARE(t.app.requests(QStringLiteral("POST"), QStringLiteral("/print/calibrate")), 0);
    }

    // A wrong address loses the printer: the dialog opens on "Annulla", and an Enter in the field
    // sends nothing.
    void changeIp_enterIsTheSafeAnswer()
    {
        Tab t;
        t.app.server().printAgents().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("printer_port"), 9}});
        QVERIFY(t.open());
        QVERIFY(t.connectAgent());
        settle();
        t.button(QStringLiteral("stampanteCambiaIp"))->click();
        QDialog *d = t.dialog(QStringLiteral("stampanteDialogoIp"));
        QVERIFY(d);
        QVERIFY(d->findChild<QPushButton *>(QStringLiteral("stampanteIpAnnulla"))->isDefault());
        QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("stampanteIpConferma"))->isDefault());
        auto *field = d->findChild<QLineEdit *>(QStringLiteral("stampanteNuovoIp"));
        field->setText(QStringLiteral("10.0.0.7"));
        // Return in the field presses the default button, "Annulla", so no network change goes
        // out.
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        settle();
        QCOMPARE(t.app.requests(QStringLiteral("POST"), QStringLiteral("/print/set-printer-network")), 0);
    }

    // "Salva" sends nothing the printer could not take; what does not read as a number goes as its
    // default (as before), and a number the backend refuses comes back in words a person knows.
    void save_checksBeforeSending_data()
    {
        // Each row names a field, the text put into it, whether a PUT is sent, and the snack
        // expected. Bad values are caught locally with no PUT, and focus goes to the field. Values
        // the backend refuses are sent, and the backend's range comes back in the snack. A width
        // of "larga" goes as the default and saves.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("snack");
        QTest::newRow("address") << "stampanteHost" << "not-an-ip" << false
                                 << "Errore: IP stampante non valido: scrivilo come 192.168.1.100";
        QTest::newRow("octet over 255") << "stampanteHost" << "192.168.1.300" << false
                                        << "Errore: IP stampante non valido: scrivilo come 192.168.1.100";
        QTest::newRow("port 0") << "stampantePorta" << "0" << false << "Errore: Porta non valida: da 1 a 65535";
        QTest::newRow("port too high") << "stampantePorta" << "70000" << false << "Errore: Porta non valida: da 1 a 65535";
        QTest::newRow("negative width") << "stampanteLarghezza" << "-40" << false
                                        << "Errore: Larghezza etichetta non valida: dev'essere più di 0 mm";
        QTest::newRow("zero height") << "stampanteAltezza" << "0" << false
                                     << "Errore: Altezza etichetta non valida: dev'essere più di 0 mm";
        QTest::newRow("negative gap") << "stampanteGap" << "-1" << false << "Errore: Gap non valido: 0 mm o più";
        QTest::newRow("backend's width range") << "stampanteLarghezza" << "5" << true
                                               << "Errore: Larghezza etichetta: da 10 a 120 mm";
        QTest::newRow("backend's gap range") << "stampanteGap" << "25" << true << "Errore: Gap fra le etichette: da 0 a 20 mm";
        QTest::newRow("words go as default") << "stampanteLarghezza" << "larga" << true << "Configurazione stampante salvata";
    }
    void save_checksBeforeSending()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, sent);
        QFETCH(QString, snack);
        Tab t;
        QVERIFY(t.open());
        auto *lang = t.w<QComboBox>(QStringLiteral("stampanteLinguaggio"));
        // TSPL is chosen so that the width, height and gap fields exist for the rows that name
        // them.
        lang->setCurrentIndex(1);
        emit lang->activated(1);
        settle();
        t.w<QLineEdit>(field)->setText(value);
        t.button(QStringLiteral("stampanteSalva"))->click();
        // Waits for any snack, then compares its text, since both a refusal and a save end in one.
        QVERIFY(waitFor([&] { return !t.app.snack().isEmpty(); }));
        QCOMPARE(t.app.snack(), snack);
        QCOMPARE(t.app.requests(QStringLiteral("PUT"), kConfig), sent ? 1 : 0);
        if (!sent)
            QVERIFY(t.w<QLineEdit>(field)->hasFocus());
    }

    // A double click on a write button sends one request; the button comes back after it.
    void writeButtons_doubleClickSendsOnce()
    {
        Tab t;
        t.app.server().printAgents().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("printer_port"), 9}});
        QVERIFY(t.open());
        QVERIFY(t.connectAgent());
        settle();
        // Each write button with the path it calls. Salva sends a PUT, the other two a POST.
        const QList<std::pair<QString, QString>> buttons = {{QStringLiteral("stampanteSalva"), kConfig},
                                                            {QStringLiteral("stampanteTest"), QStringLiteral("/print/label/custom")},
                                                            {QStringLiteral("stampanteCalibra"), QStringLiteral("/print/calibrate")}};
        for (const auto &[name, path] : buttons) {
            const QString method = name == QLatin1String("stampanteSalva") ? QStringLiteral("PUT") : QStringLiteral("POST");
            QPushButton *b = t.button(name);
            const int before = int(t.app.requests(method, path));
            // As a real double click arrives: press, release, press, double click, release.
            QTest::mouseClick(b, Qt::LeftButton);
            QTest::mousePress(b, Qt::LeftButton);
            QTest::mouseDClick(b, Qt::LeftButton);
            QTest::mouseRelease(b, Qt::LeftButton);
            // The button is disabled while its request runs. Waiting for it to come back means the
            // request has ended.
            QVERIFY2(waitFor([&] { return b->isEnabled(); }), qPrintable(name));
            settle();
            // However many clicks arrived, the count grows by exactly one.
            QCOMPARE(t.app.requests(method, path), before + 1);
        }
    }

    void openLog_createsEmptyLog()
    {
        Tab t;
        QVERIFY(t.open());
        const QString path = t.app.scope().platform().appSupportDir + QStringLiteral("/agent.log");
        // The log is removed first, so the button must create it, with "(log vuoto)" as its only
        // line.
        QFile::remove(path);
        t.button(QStringLiteral("stampanteLog"))->click();
        QVERIFY(waitFor([&] { return !t.app.api.platform().urlOpener().opened.isEmpty(); }));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("(log vuoto)\n"));
        // The URL handed to the opener is the log file itself.
        QCOMPARE(t.app.api.platform().urlOpener().last().toLocalFile(), path);

        // With nothing on the system to open it, the user is told.
        t.app.api.platform().urlOpener().outcome = test::FakeUrlOpener::Outcome::NotOpened;
        t.button(QStringLiteral("stampanteLog"))->click();
        QVERIFY(waitFor([&] { return t.app.snack().startsWith(QLatin1String("Il log non si apre: Nessuna app")); }));
    }

    void page_managerAndEmployee()
    {
        // Runs once as manager and once as employee on the same page.
        for (const QString &email : {ApiFixture::kManager, ApiFixture::kEmployee}) {
            StandInApp app(email);
            auto *page = new ImpostazioniStampantePage(false);
            app.router().pushRoot(page);
            waitFor([&] { return page->isVisible() && app.visible(QStringLiteral("NiimbotPanel")); });
            settle();
            const bool manager = email == ApiFixture::kManager;
            // Only the manager gets the network PrinterTab. The employee sees the Bluetooth note
            // instead, and both see the Niimbot panel.
            QCOMPARE(page->perGestore(), manager);
            QCOMPARE(app.visible<PrinterTab>(QStringLiteral("PrinterTab")) != nullptr, manager);
            QCOMPARE(app.visible(QStringLiteral("stampanteBluetoothNota")) != nullptr, !manager);
            // The page has no voice or QR-scan buttons.
            QVERIFY(!page->findChild<QWidget *>(QStringLiteral("scaffoldVoce")));
            QVERIFY(!page->findChild<QWidget *>(QStringLiteral("scaffoldScanLotto")));
        }
    }

    // A user who cannot manage, when the configuration cannot be read, sees only the read error.
    void readError_nonManagerSeesOnlyTheError()
    {
        StandInApp app(ApiFixture::kEmployee);
        app.server().script(QStringLiteral("GET"), kConfig, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Disco pieno")}}));
        // Built directly with false and pushed as the root, with the configuration GET scripted to
        // fail.
        auto *tab = new PrinterTab(false);
        app.router().pushRoot(tab);
        QVERIFY(waitFor([&] { return app.visible(QStringLiteral("stampanteErroreLettura")) != nullptr; }));
        settle();
        // Only the read error is visible: neither the printer form nor the Niimbot panel.
        QVERIFY(!app.visible(QStringLiteral("stampanteScheda")));
        QVERIFY(!app.visible(QStringLiteral("NiimbotPanel")));
    }
};

QTEST_MAIN(TstPrinterTab)
#include "tst_printer_tab.moc"
