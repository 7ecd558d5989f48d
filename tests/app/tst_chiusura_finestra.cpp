#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/utils/async.h"
#include "features/expiry/item_card_actions.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/processi_in_corso.h"
#include "features/expiry/split_sheet.h"
#include "features/home/gestisci_allarme.h"
#include "features/olio/olio_screen.h"
#include "features/olio/registro_olio.h"
#include "features/printer/printer_service.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "features/temperature/giro_frigo_screen.h"
#include "features/temperature/temperature_screen.h"
#include "print_agent.h"
#include "support/aperti.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"
#include "widgets/photo_field.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace haccp;
using namespace haccp::test;

namespace {

enum class Modulo { Giro, Divisione, Usa, Ricevimento };

const QString kNonSalvato = QStringLiteral("Quello che hai scritto non è ancora salvato: uscendo si perde.");

// Opens the form in the application and, when `scrivi`, types into it from the keyboard: the
// field typed in (or the one that would be), with the focus.
QLineEdit *apri(StandInApp &app, Modulo modulo, bool scrivi)
{
    QLineEdit *campo = nullptr;
    QString testo;
    switch (modulo) {
    case Modulo::Giro: {
        const DailyVenue venue = seedDailyVenue(app.haccp());
        app.router().go(QStringLiteral("/temperature"));
        QPushButton *giro = nullptr;
        if (!waitFor([&] { return (giro = app.visible<QPushButton>(QStringLiteral("temperatureGiro"))) != nullptr; }))
            return nullptr;
        QTest::mouseClick(giro, Qt::LeftButton);
        GiroFrigoScreen *tour = nullptr;
        if (!waitFor([&] { return (tour = app.visible<GiroFrigoScreen>(QStringLiteral("GiroFrigoScreen"))) != nullptr; }))
            return nullptr;
        campo = tour->findChild<QWidget *>(QStringLiteral("giroCard_%1").arg(venue.fridge))->findChild<QLineEdit *>(QStringLiteral("giroCampo"));
        testo = QStringLiteral("3");
        break;
    }
    case Modulo::Divisione: {
        app.server().store().table(QStringLiteral("expiry_items")).insert(QJsonDocument::fromJson(R"({"id": 1, "environment_id": 1,
            "product_name": "Ragù di carne", "product_type": "lavorato", "batch_code": "RAG-01", "expiry_date": "2025-03-08",
            "status": "active", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokRagu"})").object());
        const QList<ExpiryItem> items = await(app.haccp().listExpiryItems(QStringLiteral("active")));
        if (items.size() != 1)
            return nullptr;
        apriLotti(app.app, items.first(), true);
        auto *sheet = apertoUltimo<SplitSheet>(app.window);
        if (!sheet)
            return nullptr;
        campo = sheet->findChild<QLineEdit *>(QStringLiteral("divisioneQuantita"));
        testo = QStringLiteral("0,5");
        break;
    }
    case Modulo::Usa: {
        spawn([](QWidget *context) -> QCoro::Task<> {
            const std::optional<double> usato = co_await chiediQuantiUsi(context, QStringLiteral("Latte"), QStringLiteral("l"), 2);
            Q_UNUSED(usato);
        }(app.app));
        auto *sheet = apertoUltimo<UsaSheet>(app.window);
        if (!sheet)
            return nullptr;
        campo = sheet->findChild<QLineEdit *>(QStringLiteral("usaQuantita"));
        testo = QStringLiteral("1,5");
        break;
    }
    case Modulo::Ricevimento: {
        app.router().go(QStringLiteral("/merce"));
        QWidget *entra = nullptr;
        if (!waitFor([&] { return (entra = app.visible(QStringLiteral("merceRicevimento"))) != nullptr; }))
            return nullptr;
        settle();
        QTest::mouseClick(entra, Qt::LeftButton);
        if (!waitFor([&] { return app.visible(QStringLiteral("RicevimentoScreen")) != nullptr; }))
            return nullptr;
        settle();
        if (!scrivi)
            return app.visible<QLineEdit>(QStringLiteral("ricevimentoNumero"));
        // A line added by hand, a product written in it.
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ricevimentoAggiungiRiga")), Qt::LeftButton);
        settle();
        const auto righe = app.window.findChildren<QWidget *>(QStringLiteral("rigaBolla"));
        if (righe.size() != 1)
            return nullptr;
        campo = righe.first()->findChild<QLineEdit *>(QStringLiteral("rigaProdotto"));
        testo = QStringLiteral("Latte");
        break;
    }
    }
    settle();
    if (!campo)
        return nullptr;
    campo->setFocus(Qt::TabFocusReason);
    if (scrivi) {
        campo->selectAll();
        QTest::keyClicks(campo, testo);
    }
    settle();
    return campo;
}

QJsonObject riga(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A fridge of 0..4 °C in alarm at 9 °C (back within its limits when `rientrato`), read as the
// home page reads it.
QJsonObject allarme(StandInApp &app, bool rientrato)
{
    auto &store = app.server().store();
    const qint64 point = store.table(QStringLiteral("temperature_points"))
                             .insert(riga(R"({"environment_id": 1, "name": "Frigo", "type": "fridge", "min_threshold": 0,
                                 "max_threshold": 4, "is_active": true, "frequency": "daily", "ha_sonda": false})"))
                             .value(QStringLiteral("id"))
                             .toInteger();
    QJsonObject record = riga(R"({"environment_id": 1, "point_name": "Frigo", "temperature": 9, "point_min": 0, "point_max": 4,
        "status": "aperto", "severity": "media", "created_at": "2025-03-05T08:00:00+01:00"})");
    record.insert(QStringLiteral("point_id"), point);
    record.insert(QStringLiteral("rientro_log_id"), rientrato ? QJsonValue(7) : QJsonValue());
    store.table(QStringLiteral("allarmi")).insert(record);
    return await(app.haccp().allarmi()).value(0);
}

// Opens the form `modulo` in the application as a person does (or through the call its screen
// makes) and returns its field named `campo`, once it is shown.
QWidget *apriModulo(StandInApp &app, const QString &modulo, const QString &campo)
{
    const auto campoMostrato = [&]() -> QWidget * {
        QWidget *found = nullptr;
        waitFor([&] {
            settle();
            for (QWidget *w : app.window.findChildren<QWidget *>(campo))
                found = w->isVisible() ? w : found;
            return found != nullptr;
        });
        return found;
    };
    const auto premi = [&](const QString &bottone) {
        QPushButton *b = nullptr;
        if (waitFor([&] { return (b = app.visible<QPushButton>(bottone)) != nullptr && b->isEnabled(); }))
            QTest::mouseClick(b, Qt::LeftButton);
    };
    if (modulo.startsWith(QLatin1String("olio"))) {
        await(app.haccp().nuovaFriggitrice(10.0, QStringLiteral("Grande"), std::nullopt, QStringLiteral("girasole"), QString()));
        await(app.haccp().cambioOlio(1, {}, QStringLiteral("girasole"), 10));
        app.router().go(QStringLiteral("/olio"));
        OlioScreen *screen = nullptr;
        if (!waitFor([&] { return (screen = app.visible<OlioScreen>(QStringLiteral("OlioScreen"))) && screen->stato().hasData(); }))
            return nullptr;
        settle();
        if (modulo == QLatin1String("olio annulla")) {
            RegistroOlio *registro = screen->registro();
            QTest::mouseClick(registro, Qt::LeftButton, {}, registro->rettangoloRiga(0).center());
        } else {
            premi(modulo == QLatin1String("olio cambio") ? QStringLiteral("olioCambio")
                  : modulo == QLatin1String("olio ritiro") ? QStringLiteral("olioRitiro")
                                                            : QStringLiteral("olioAggiungi"));
        }
    } else if (modulo == QLatin1String("nota")) {
        app.server().store().table(QStringLiteral("expiry_items")).insert(riga(R"({"id": 1, "environment_id": 1,
            "product_name": "Panna", "product_type": "lavorato", "batch_code": "PAN-01", "expiry_date": "2025-03-08",
            "status": "active", "notes": "Banco frigo 2", "created_at": "2025-03-04T09:00:00+01:00", "qr_token": "tokPanna"})"));
        const QList<ExpiryItem> items = await(app.haccp().listExpiryItems(QStringLiteral("active")));
        if (items.size() != 1)
            return nullptr;
        // Lives with the window, as the list's own actions live with their screen.
        auto *azioni = new ItemCardActions(app.app, &app.scope());
        ItemCard card;
        card.item = items.first();
        spawn(azioni->editNote(card));
    } else if (modulo == QLatin1String("avvio abbattimento")) {
        spawn(avviaAbbattimento(app.app));
    } else if (modulo == QLatin1String("fine abbattimento")) {
        setNow(app.api, QDate(2026, 3, 5), QTime(10, 40));
        app.server().store().table(QStringLiteral("processi")).insert(riga(R"({"id": 1, "environment_id": 1, "tipo": "abbattimento",
            "prodotto": "Ragù di carne", "lotto": "RAG-1", "stato": "in_corso", "iniziato_at": "2026-03-05T10:00:00+01:00",
            "fine_prevista": "2026-03-05T11:30:00+01:00", "temp_iniziale": 75})"));
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *panel = new ProcessiInCorso(QStringLiteral("abbattimento"), page);
        column->addWidget(panel);
        column->addStretch(1);
        app.router().pushRoot(page);
        if (!waitFor([panel] { return !panel->righe().isEmpty(); }))
            return nullptr;
        settle();
        spawn(panel->righe().first()->concludi());
    } else if (modulo == QLatin1String("stampante")) {
        app.server().printAgents().setPrinterConfig(1, {{QStringLiteral("printer_host"), QStringLiteral("127.0.0.1")},
                                                        {QStringLiteral("printer_port"), 9}});
        app.router().go(QStringLiteral("/config"));
        QTabBar *tabs = nullptr;
        if (!waitFor([&] { return (tabs = app.visible<QTabBar>(QStringLiteral("configTabs"))) != nullptr; }))
            return nullptr;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("Stampante"))
                tabs->setCurrentIndex(i);
        }
        premi(QStringLiteral("stampanteAgent"));
        PrinterService &agent = PrinterServiceProvider::of(&app.window)->service();
        if (!waitFor([&] { return agent.status().state == PrinterAgentState::Connected; }))
            return nullptr;
        premi(QStringLiteral("stampanteCambiaIp"));
    } else if (modulo.startsWith(QLatin1String("allarme"))) {
        setNow(app.api, QDate(2025, 3, 5), QTime(10, 0));
        spawn(gestisciAllarme(app.app, app.scope(), allarme(app, modulo == QLatin1String("allarme rientrato"))));
    }
    return campoMostrato();
}

QString testoDi(const QWidget *campo)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(campo))
        return line->text();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(campo))
        return text->toPlainText();
    return {};
}

// Types `testo` over all that `campo` holds (erases it when empty).
void riscrivi(QWidget *campo, const QString &testo)
{
    if (auto *line = qobject_cast<QLineEdit *>(campo))
        line->selectAll();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(campo))
        text->selectAll();
    if (testo.isEmpty())
        QTest::keyClick(campo, Qt::Key_Backspace);
    else
        QTest::keyClicks(campo, testo);
}

// How many leaving questions are shown over the window.
qsizetype domandeMostrate(QWidget &window)
{
    qsizetype n = 0;
    for (QDialog *d : window.findChildren<QDialog *>(QStringLiteral("confermaDialog")))
        n += d->isVisible() ? 1 : 0;
    return n;
}

QString testoIn(QDialog *dialog, const QString &name)
{
    auto *label = dialog ? dialog->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QString();
}

const QString kReadings = QStringLiteral("/haccp/temperature-logs");
const QString kFoto = QStringLiteral("/haccp/upload-photo");

// What the window shows while its close waits for the writes, when it shows it.
QWidget *avviso(StandInApp &app)
{
    return app.visible(QStringLiteral("avvisoSalvataggio"));
}

// The notice is seen: over the whole window, its sentence whole and the first thing at its place.
bool avvisoMostrato(StandInApp &app)
{
    QWidget *cover = avviso(app);
    auto *testo = cover ? cover->findChild<QLabel *>(QStringLiteral("avvisoSalvataggioTesto")) : nullptr;
    if (!testo || cover->geometry() != app.window.rect()
        || testo->text() != QStringLiteral("Salvataggio in corso: la finestra si chiude appena finito."))
        return false;
    const QRect dove(testo->mapTo(&app.window, QPoint(0, 0)), testo->size());
    // Its lines whole: as high as they need at its width, and that width not a sliver.
    return app.window.rect().contains(dove) && testo->width() >= 300 && testo->height() >= testo->heightForWidth(testo->width())
        && app.window.childAt(dove.center()) == testo;
}

// A reading of the fridge saved through the facade, its answer held by the stand-in; the flag
// says when the call has ended.
std::shared_ptr<bool> letturaInAttesa(StandInApp &app, qint64 fridge)
{
    app.server().script(QStringLiteral("POST"), kReadings, heldAnswer());
    auto finita = std::make_shared<bool>(false);
    spawn([](std::shared_ptr<HaccpApi> api, qint64 point, std::shared_ptr<bool> fatto) -> QCoro::Task<> {
        try {
            const TemperatureLog log = co_await api->saveTemperatureLog(point, 3);
            Q_UNUSED(log);
        } catch (...) {
        }
        *fatto = true;
    }(app.scope().haccpApi(), fridge, finita));
    return finita;
}

// The "Chiudere comunque?" question shown during the wait, or none.
QDialog *domandaAttesa(StandInApp &app)
{
    for (QDialog *d : app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog"))) {
        if (d->isVisible() && testoIn(d, QStringLiteral("confermaTitolo")) == QLatin1String("Chiudere comunque?"))
            return d;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Modulo)

enum class Scrittura { Lettura, Foto };
Q_DECLARE_METATYPE(Scrittura)

enum class Risposta { Invio, Escape, ChiudiComunque, RispostaDelServer };
Q_DECLARE_METATYPE(Risposta)

class TstChiusuraFinestra : public QObject {
    Q_OBJECT

private slots:
    // The window's close asks, as the form's Escape or back does, while a form holds what was
    // typed: once, however many closes come meanwhile. "Resta" keeps the window and the values;
    // leaving closes it. An untouched form lets it close at once.
    void closingTheWindow_asksWhileAFormHoldsTypedValues_data()
    {
        QTest::addColumn<Modulo>("modulo");
        QTest::addColumn<bool>("scritto");
        QTest::addColumn<QString>("titolo");
        QTest::addColumn<QString>("testo");
        QTest::addColumn<QString>("esci");
        const QString salvare = QStringLiteral("Uscire senza salvare?");
        const QString esciSenzaSalvare = QStringLiteral("Esci senza salvare");
        QTest::newRow("fridge tour, a reading typed")
            << Modulo::Giro << true << salvare << QStringLiteral("Le temperature scritte non sono ancora salvate: uscendo si perdono.")
            << esciSenzaSalvare;
        QTest::newRow("split sheet, a quantity typed") << Modulo::Divisione << true << salvare << kNonSalvato << esciSenzaSalvare;
        QTest::newRow("Usa… sheet, a quantity typed") << Modulo::Usa << true << salvare << kNonSalvato << esciSenzaSalvare;
        QTest::newRow("goods receiving, a line")
            << Modulo::Ricevimento << true << QStringLiteral("Uscire senza tracciare?")
            << QStringLiteral("La foto della bolla e le righe lette non sono ancora registrate: uscendo si perdono, e per recuperarle "
                              "bisogna rifotografare la bolla.")
            << QStringLiteral("Esci");
        QTest::newRow("fridge tour untouched") << Modulo::Giro << false << QString() << QString() << QString();
        QTest::newRow("split sheet untouched") << Modulo::Divisione << false << QString() << QString() << QString();
        QTest::newRow("Usa… sheet untouched") << Modulo::Usa << false << QString() << QString() << QString();
        QTest::newRow("goods receiving without lines") << Modulo::Ricevimento << false << QString() << QString() << QString();
    }
    void closingTheWindow_asksWhileAFormHoldsTypedValues()
    {
        QFETCH(Modulo, modulo);
        QFETCH(bool, scritto);
        QFETCH(QString, titolo);
        QFETCH(QString, testo);
        QFETCH(QString, esci);
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        QPointer<QLineEdit> campo = apri(app, modulo, scritto);
        QVERIFY(campo);
        const QString valore = campo->text();
        if (!scritto) {
            QVERIFY(app.window.close());
            QVERIFY(!app.window.isVisible());
            settle();
            QCOMPARE(domandeMostrate(app.window), 0);
            return;
        }

        QVERIFY(!app.window.close());
        QDialog *domanda = nullptr;
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTitolo")), titolo);
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTesto")), testo);
        QCOMPARE(domanda->findChild<QPushButton *>(QStringLiteral("confermaOk"))->text(), esci);
        QCOMPARE(domanda->findChild<QPushButton *>(QStringLiteral("confermaAnnulla"))->text(), QStringLiteral("Resta"));
        // A second Alt+F4 while it is shown: no second question, the window stays.
        QVERIFY(!app.window.close());
        settle();
        QCOMPARE(domandeMostrate(app.window), 1);
        QVERIFY(app.window.isVisible());

        // "Resta": the window, the form and what was typed in it stay, the focus back in the field.
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 0; }));
        settle();
        QVERIFY(app.window.isVisible());
        QVERIFY(campo);
        QVERIFY(campo->isVisible());
        QCOMPARE(campo->text(), valore);
        QCOMPARE(app.window.focusWidget(), campo.data());

        // Asked again, leaving closes the window.
        QVERIFY(!app.window.close());
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
        settle();
        QCOMPARE(domandeMostrate(app.window), 0);
    }

    // Escape from a sheet or dialog holding what was typed asks "Uscire senza salvare?" before
    // dropping it, as the other forms do: "Resta" keeps the form open with the text and the focus
    // in its field. Written back to what it opened with, the form closes without asking.
    void escape_asksBeforeDroppingWhatWasTyped_data()
    {
        QTest::addColumn<QString>("modulo");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("testo");
        QTest::newRow("oil change, its new oil") << "olio cambio" << "cambioOlio" << "arachidi";
        QTest::newRow("new fryer, its name") << "olio friggitrice" << "friggitriceNome" << "Piccola";
        QTest::newRow("waste oil pick-up, the firm") << "olio ritiro" << "ritiroDitta" << "Eco Oli";
        QTest::newRow("oil entry cancelled, the reason") << "olio annulla" << "olioAnnullaMotivo" << "per sbaglio";
        QTest::newRow("product note") << "nota" << "notaCampo" << " e 3";
        QTest::newRow("chilling started, the product") << "avvio abbattimento" << "avvioProdotto" << "Lasagne";
        QTest::newRow("chilling ended, the destination") << "fine abbattimento" << "concludiDestinazione" << "cella 2";
        QTest::newRow("printer's new address") << "stampante" << "stampanteNuovoIp" << "10.0.0.7";
        QTest::newRow("temperature alarm, a reading") << "allarme" << "allarmeTemperatura" << "3";
        QTest::newRow("temperature alarm back within limits, the action") << "allarme rientrato" << "allarmeAzione" << "Sbrinamento";
    }
    void escape_asksBeforeDroppingWhatWasTyped()
    {
        QFETCH(QString, modulo);
        QFETCH(QString, campo);
        QFETCH(QString, testo);
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        QPointer<QWidget> field = apriModulo(app, modulo, campo);
        QVERIFY(field);
        const QString iniziale = testoDi(field);
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, testo);
        const QString scritto = testoDi(field);
        QVERIFY(scritto.contains(testo));

        QTest::keyClick(field, Qt::Key_Escape);
        QDialog *domanda = nullptr;
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza salvare?"));
        QVERIFY(field && field->isVisible());
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 0; }));
        settle();
        QVERIFY(field && field->isVisible());
        QCOMPARE(testoDi(field), scritto);
        QTRY_COMPARE(field->window()->focusWidget(), field.data());

        // Written back as it opened, it holds nothing to lose: Escape closes it at once.
        riscrivi(field, iniziale);
        QCOMPARE(testoDi(field), iniziale);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !field || !field->isVisible(); }));
        settle();
        QCOMPARE(domandeMostrate(app.window), 0);
    }

    // A sheet over the fridge tour, both holding input: one question, in the tour's own words
    // (the readings weigh more than the sheet's quantity), and leaving closes the window. A close
    // while the sheet's own question is shown (its Escape) asks nothing more.
    void severalFormsHoldingInput_askOnce()
    {
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        QPointer<QLineEdit> lettura = apri(app, Modulo::Giro, true);
        QVERIFY(lettura);
        QPointer<QLineEdit> quantita = apri(app, Modulo::Usa, true);
        QVERIFY(quantita);

        QTest::keyClick(quantita, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 1; }));
        QCOMPARE(testoIn(domandaMostrata(app.window), QStringLiteral("confermaTesto")), kNonSalvato);
        QVERIFY(!app.window.close());
        settle();
        QCOMPARE(domandeMostrate(app.window), 1);
        QVERIFY(app.window.isVisible());
        QTest::mouseClick(domandaMostrata(app.window)->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 0; }));
        settle();
        QVERIFY(quantita && quantita->isVisible());

        QVERIFY(!app.window.close());
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 1; }));
        settle();
        QCOMPARE(domandeMostrate(app.window), 1);
        QDialog *domanda = domandaMostrata(app.window);
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTesto")), QStringLiteral("Le temperature scritte non sono ancora salvate: uscendo si perdono."));
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
        settle();
        QCOMPARE(domandeMostrate(app.window), 0);
        QCOMPARE(lettura->text(), QStringLiteral("3"));
    }

    // A close from outside Qt (the Windows host's title bar) gets the same decision: let go at
    // once while the form is untouched; held while it holds typed values, asked once however many
    // closes come; "Resta" runs nothing, "Esci" runs the host's close once and leaves the closing
    // to it. A window without the guard holds nothing.
    void closeFromTheHost_isHeldAndAskedWhileAFormHoldsTypedValues()
    {
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        QPointer<QLineEdit> campo = apri(app, Modulo::Usa, false);
        QVERIFY(campo);
        int chiusure = 0;
        const auto chiudi = [&chiusure] { ++chiusure; };

        QVERIFY(!trattieniChiusura(&app.window, chiudi));
        settle();
        QCOMPARE(domandeMostrate(app.window), 0);
        QCOMPARE(chiusure, 0);

        campo->selectAll();
        QTest::keyClicks(campo, QStringLiteral("1,5"));
        QVERIFY(trattieniChiusura(&app.window, chiudi));
        QDialog *domanda = nullptr;
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTesto")), kNonSalvato);
        QVERIFY(trattieniChiusura(&app.window, chiudi));
        settle();
        QCOMPARE(domandeMostrate(app.window), 1);

        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return domandeMostrate(app.window) == 0; }));
        settle();
        QCOMPARE(chiusure, 0);
        QVERIFY(campo && campo->isVisible());
        QCOMPARE(campo->text(), QStringLiteral("1,5"));

        QVERIFY(trattieniChiusura(&app.window, chiudi));
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return chiusure == 1; }));
        settle();
        QCOMPARE(chiusure, 1);
        QCOMPARE(domandeMostrate(app.window), 0);
        QVERIFY(app.window.isVisible());

        QWidget senzaGuardia;
        QVERIFY(!trattieniChiusura(&senzaGuardia, chiudi));
    }
    // A write on its way when the window is closed (a reading just saved, a photo being uploaded
    // from the reading's sheet): the window stays, says so over everything it shows, takes no
    // input, and closes by itself once the answer is in, the write landed.
    void closingTheWindow_waitsForTheWriteOnItsWay_data()
    {
        QTest::addColumn<Scrittura>("scrittura");
        QTest::newRow("a reading, Registra pressed") << Scrittura::Lettura;
        QTest::newRow("a photo being uploaded") << Scrittura::Foto;
    }
    void closingTheWindow_waitsForTheWriteOnItsWay()
    {
        QFETCH(Scrittura, scrittura);
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        seedDailyVenue(app.haccp());
        const QString file = app.api.platform().dir() + QStringLiteral("/frigo.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("JPEGDATA");
        f.close();
        app.api.platform().imagePicker().answer = file;
        app.router().go(QStringLiteral("/temperature"));
        QWidget *pagina = nullptr;
        QVERIFY(waitFor([&] { return (pagina = app.visible(QStringLiteral("TemperatureScreen"))) != nullptr; }));
        const QList<TemperaturePoint> punti = await(app.haccp().listTemperaturePoints());
        int salvate = 0;
        spawn(apriRegistrazioneTemperatura(pagina, app.scope(), punti.mid(0, 1), [&salvate] { ++salvate; }));
        QWidget *form = nullptr;
        QVERIFY(waitFor([&] { return (form = app.visible(QStringLiteral("quickAddForm"))) != nullptr; }));
        settle();
        QPointer<QLineEdit> valore = form->findChild<QLineEdit *>(QStringLiteral("quickValore"));
        auto *foto = form->findChild<PhotoIconButton *>(QStringLiteral("quickFoto"));
        const QString rotta = scrittura == Scrittura::Lettura ? kReadings : kFoto;
        app.server().script(QStringLiteral("POST"), rotta, heldAnswer());
        if (scrittura == Scrittura::Lettura) {
            valore->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(valore, QStringLiteral("3"));
            QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("quickRegistra")), Qt::LeftButton);
        } else {
            QTest::mouseClick(foto->findChild<QToolButton *>(QStringLiteral("photoAggiungi")), Qt::LeftButton);
        }
        QVERIFY(waitFor([&] { return app.requests(QStringLiteral("POST"), rotta) == 1; }));

        QVERIFY(!app.window.close());
        QVERIFY(app.window.isVisible());
        QVERIFY(avvisoMostrato(app));
        // A second look once the events of the moment have run: the wait goes on.
        settle();
        QVERIFY(app.window.isVisible());
        QVERIFY(avvisoMostrato(app));
        // Nothing reaches the sheet meanwhile: not a key, not a click, not its Escape.
        const QString scritto = valore->text();
        // A click where the field is, as the window receives it.
        QTest::mouseClick(app.window.windowHandle(), Qt::LeftButton, {}, valore->mapTo(&app.window, valore->rect().center()));
        QTest::keyClicks(valore, QStringLiteral("9"));
        QTest::keyClick(app.window.focusWidget() ? app.window.focusWidget() : &app.window, Qt::Key_Escape);
        settle();
        QCOMPARE(valore->text(), scritto);
        QVERIFY(!valore->hasFocus());
        QVERIFY(app.visible(QStringLiteral("quickAddForm")));
        QCOMPARE(domandeMostrate(app.window), 0);

        app.server().releaseHeld();
        QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
        if (scrittura == Scrittura::Lettura) {
            // The answer was heard: the sheet did what follows a save.
            QCOMPARE(salvate, 1);
            QCOMPARE(app.server().received(QStringLiteral("POST"), kReadings).first().jsonObject().value(QStringLiteral("temperature")),
                     QJsonValue(3));
        } else {
            QVERIFY(foto->hasPhoto());
            QVERIFY(!foto->isBusy());
        }
        QCOMPARE(app.requests(QStringLiteral("POST"), rotta), 1);
    }

    // A close during that wait asks "Chiudere comunque?": Return and Escape keep waiting (the
    // window closes once the answer is in), "Chiudi comunque" closes at once; an answer arriving
    // while it is asked closes the question with the window. Asked once however many closes come.
    void aCloseDuringTheWait_asks_waitingIsTheDefault_data()
    {
        QTest::addColumn<Risposta>("risposta");
        QTest::newRow("Return") << Risposta::Invio;
        QTest::newRow("Escape") << Risposta::Escape;
        QTest::newRow("Chiudi comunque") << Risposta::ChiudiComunque;
        QTest::newRow("the answer comes meanwhile") << Risposta::RispostaDelServer;
    }
    void aCloseDuringTheWait_asks_waitingIsTheDefault()
    {
        QFETCH(Risposta, risposta);
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        const std::shared_ptr<bool> finita = letturaInAttesa(app, seedDailyVenue(app.haccp()).fridge);
        QVERIFY(waitFor([&] { return app.requests(QStringLiteral("POST"), kReadings) == 1; }));
        QVERIFY(!app.window.close());
        QVERIFY(avvisoMostrato(app));

        QVERIFY(!app.window.close());
        QDialog *domanda = nullptr;
        QVERIFY(waitFor([&] { return (domanda = domandaAttesa(app)) != nullptr; }));
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTesto")),
                 QStringLiteral("Il salvataggio non è ancora finito: chiudendo ora quello che si sta salvando può andare perso."));
        auto *aspetta = domanda->findChild<QPushButton *>(QStringLiteral("confermaAnnulla"));
        auto *chiudi = domanda->findChild<QPushButton *>(QStringLiteral("confermaOk"));
        QCOMPARE(aspetta->text(), QStringLiteral("Aspetta"));
        QCOMPARE(chiudi->text(), QStringLiteral("Chiudi comunque"));
        QVERIFY(aspetta->isDefault());
        QCOMPARE(domanda->focusWidget(), aspetta);
        // The question takes the keys and clicks the window refuses.
        QVERIFY(!app.window.close());
        settle();
        QCOMPARE(domandeMostrate(app.window), 1);

        switch (risposta) {
        case Risposta::Invio:
            QTest::keyClick(aspetta, Qt::Key_Return);
            break;
        case Risposta::Escape:
            QTest::keyClick(aspetta, Qt::Key_Escape);
            break;
        case Risposta::ChiudiComunque:
            QTest::mouseClick(chiudi, Qt::LeftButton);
            QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
            QVERIFY(!*finita);
            // The backend, a server apart in real life, answers after all.
            app.server().releaseHeld();
            QVERIFY(waitFor([&] { return *finita; }));
            return;
        case Risposta::RispostaDelServer:
            app.server().releaseHeld();
            QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
            QVERIFY(*finita);
            settle();
            QVERIFY(!domandaAttesa(app));
            return;
        }
        QVERIFY(waitFor([&] { return !domandaAttesa(app); }));
        settle();
        QVERIFY(app.window.isVisible());
        QVERIFY(avvisoMostrato(app));
        app.server().releaseHeld();
        QVERIFY(waitFor([&] { return !app.window.isVisible(); }));
        QVERIFY(*finita);
    }

    // The close from the Windows host takes the same road: a write that has ended holds nothing;
    // with a quantity typed and a write on its way it asks first, and leaving waits for the
    // write; the host's close runs once, when the answer is in.
    void closeFromTheHost_waitsForTheWritesToo()
    {
        StandInApp app;
        QApplication::setActiveWindow(&app.window);
        QVERIFY(QTest::qWaitForWindowActive(&app.window));
        int chiusure = 0;
        const auto chiudi = [&chiusure] { ++chiusure; };
        const DailyVenue venue = seedDailyVenue(app.haccp());
        const TemperatureLog ended = await(app.haccp().saveTemperatureLog(venue.fridge, 3));
        Q_UNUSED(ended);
        QVERIFY(!trattieniChiusura(&app.window, chiudi));

        QPointer<QLineEdit> campo = apri(app, Modulo::Usa, true);
        QVERIFY(campo);
        const std::shared_ptr<bool> finita = letturaInAttesa(app, venue.fridge);
        QVERIFY(waitFor([&] { return app.requests(QStringLiteral("POST"), kReadings) == 2; }));
        QVERIFY(trattieniChiusura(&app.window, chiudi));
        QDialog *domanda = nullptr;
        QVERIFY(waitFor([&] { return (domanda = domandaMostrata(app.window)) != nullptr; }));
        QCOMPARE(testoIn(domanda, QStringLiteral("confermaTesto")), kNonSalvato);
        QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return avviso(app) != nullptr; }));
        QVERIFY(avvisoMostrato(app));
        QCOMPARE(chiusure, 0);

        QVERIFY(trattieniChiusura(&app.window, chiudi));
        QVERIFY(waitFor([&] { return (domanda = domandaAttesa(app)) != nullptr; }));
        QTest::keyClick(domanda, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !domandaAttesa(app); }));
        settle();
        QCOMPARE(chiusure, 0);

        app.server().releaseHeld();
        QVERIFY(waitFor([&] { return chiusure == 1; }));
        settle();
        QCOMPARE(chiusure, 1);
        QVERIFY(*finita);
        QVERIFY(!avviso(app));
    }
};

QTEST_MAIN(TstChiusuraFinestra)
#include "tst_chiusura_finestra.moc"
