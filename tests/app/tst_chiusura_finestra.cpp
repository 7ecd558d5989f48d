#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/utils/async.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/split_sheet.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "features/temperature/giro_frigo_screen.h"
#include "support/aperti.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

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

} // namespace

Q_DECLARE_METATYPE(Modulo)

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
};

QTEST_MAIN(TstChiusuraFinestra)
#include "tst_chiusura_finestra.moc"
