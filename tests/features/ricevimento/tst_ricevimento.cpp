#include "core/api/api_client.h"
#include "core/router/app_router.h"
#include "core/utils/async.h"
#include "features/ricevimento/etichette_bolla.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "core/theme/app_theme.h"
#include "support/contrast.h"
#include "support/standin_app.h"
#include "widgets/abitudini.h"
#include "widgets/bottom_sheet.h"
#include "widgets/lista_dipinta.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace haccp;
using namespace haccp::test;

namespace {

// Endpoint of the delivery POST; tests count its requests to prove that a refused registration
// sends nothing, and read the last body to check each field sent.
const QString kRicevimenti = QStringLiteral("/haccp/ricevimenti");
// Label print endpoint. The labels tests show one POST per product, with the number of copies
// carried in its "quantity" field.
const QString kEtichetta = QStringLiteral("/print/label/expiry");

// Starts from rigaAMano() so every field not set here keeps the manual-line defaults. With only a
// name it gives a ticked line expiring 2025-03-20 with no return reason, which passes the rules
// once a supplier is known, so each data row changes just the field it is about. Passing an empty
// optional as scadenza gives a line without expiry; a non-empty reso marks it as returned.
RigaBolla riga(const QString &prodotto, bool spuntata = true, std::optional<QDate> scadenza = QDate(2025, 3, 20), const QString &reso = {})
{
    RigaBolla r = rigaAMano();
    r.prodotto = prodotto;
    r.spuntata = spuntata;
    r.scadenza = scadenza;
    r.reso = reso;
    return r;
}

// Takes the line by value and returns the copy with the quantity as raw typed text, such as " 2,5
// ", "  " or "tre"; judging it is left to verificaBolla.
RigaBolla conQuantita(RigaBolla r, const QString &quantita)
{
    r.quantita = quantita;
    return r;
}

// One product entry shaped like those in the server's "prodotti" array. Batch and token derive
// from the id: id 1 gives "L1" and "tok1", and the labels sheet then shows "Lotto L1 · scad.
// 20/03/2025".
QJsonObject prodottoJson(qint64 id, const QString &nome)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("product_name"), nome},
            {QStringLiteral("batch_code"), QStringLiteral("L%1").arg(id)},
            {QStringLiteral("expiry_date"), QStringLiteral("2025-03-20")},
            {QStringLiteral("created_at"), QStringLiteral("2025-03-05T09:00:00Z")},
            {QStringLiteral("qr_token"), QStringLiteral("tok%1").arg(id)}};
}

// Saves a PNG of the whole window only when HACCP_SHOTS names a folder; without it the call does
// nothing, so tests behave the same either way.
void shot(const StandInApp &app, const QString &name)
{
    const QString dir = qEnvironmentVariable("HACCP_SHOTS");
    if (dir.isEmpty())
        return;
    // Settling first lets pending layout and painting land before the grab; mkpath creates the
    // folder when missing.
    settle();
    QDir().mkpath(dir);
    const_cast<QWidget &>(app.window).grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// Per-test fixture: one StandInApp signed in with the kManager fixture, so no state crosses from
// one test slot to the next.
struct Ricevimento {
    StandInApp app;
    // The size is the window size; ricevimentoCompleto passes 420×860 to run the same flow in the
    // narrow layout.
    explicit Ricevimento(QSize size = {1280, 800}) : app(ApiFixture::kManager, size)
    {
        // A network printer, so that labels go through the backend.
        app.server().store().table(QStringLiteral("printer_config"))
            .insert(QJsonObject{{QStringLiteral("environment_id"), 1}, {QStringLiteral("printer_host"), QStringLiteral("192.168.1.50")}});
    }
    // Reaches the screen the way a user does, routing to /merce and clicking its merceRicevimento
    // entry, with a wait at each step because navigation and showing are asynchronous. Returns
    // null when the screen never becomes visible, which callers check with QVERIFY.
    RicevimentoScreen *apri()
    {
        app.router().go(QStringLiteral("/merce"));
        waitFor([this] { return app.visible(QStringLiteral("merceRicevimento")); });
        settle();
        QTest::mouseClick(app.visible(QStringLiteral("merceRicevimento")), Qt::LeftButton);
        waitFor([this] { return app.visible(QStringLiteral("RicevimentoScreen")); });
        settle();
        return app.visible<RicevimentoScreen>(QStringLiteral("RicevimentoScreen"));
    }
    // The screen, with the venue's one supplier "Alfa" chosen from the list.
    bool apriConFornitore()
    {
        await(app.haccp().creaFornitore(CampiFornitore{QStringLiteral("Alfa"), {}, {}, {}, {}, {}}));
        if (!apri())
            return false;
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ricevimentoScegliFornitore")), Qt::LeftButton);
        const bool lista = waitFor([this] {
            auto *l = app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
            return l && l->count() == 1;
        });
        // Returns false instead of failing here, so the caller's QVERIFY reports the failure in
        // the test itself.
        if (!lista)
            return false;
        auto *l = app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
        // Clicks the centre of the first row's rectangle as reported by rettangoloRiga(0); the
        // list gives row geometry rather than a widget per row to click.
        QTest::mouseClick(l, Qt::LeftButton, {}, l->rettangoloRiga(0).center());
        // The supplier name label appearing is the sign that the choice reached the screen; false
        // on timeout.
        return waitFor([this] { return app.visible(QStringLiteral("ricevimentoFornitoreNome")); });
    }
    // findChild searches recursively inside one card, so names shared by every card, such as
    // rigaProdotto, resolve to that card's own field.
    template<typename T = QWidget>
    T *in(QWidget *card, const QString &name) const
    {
        return card->findChild<T *>(name);
    }
    // Every line card carries the objectName "rigaBolla"; hidden ones are left out.
    QList<QWidget *> cards() const
    {
        QList<QWidget *> out;
        for (QWidget *w : app.window.findChildren<QWidget *>(QStringLiteral("rigaBolla"))) {
            if (w->isVisible())
                out.append(w);
        }
        // Sorting by global y makes index order match top-to-bottom order on screen rather than
        // child order. aggiungiRiga takes last() as the card just added, which holds while new
        // lines appear at the bottom.
        std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        return out;
    }
    // Clicks the add button, settles so the new card is laid out, then types the name key by key
    // so the screen sees real edits. An empty name leaves the field blank, as rifiutiSulloSchermo
    // needs for its nameless-line case.
    QWidget *aggiungiRiga(const QString &nome)
    {
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ricevimentoAggiungiRiga")), Qt::LeftButton);
        settle();
        QWidget *card = cards().last();
        auto *edit = in<QLineEdit>(card, QStringLiteral("rigaProdotto"));
        if (!nome.isEmpty()) {
            edit->setFocus();
            QTest::keyClicks(edit, nome);
        }
        return card;
    }
    // Select-all before typing makes the new text replace the old: writing "5" over "-5" leaves
    // "5", as quantitaNonValida relies on. The failure message names the field that was not found.
    void scriviIn(QWidget *card, const QString &name, const QString &text)
    {
        auto *edit = in<QLineEdit>(card, name);
        QVERIFY2(edit, qPrintable(name));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Answers the open date picker with `day`.
    void scegliGiorno(const QDate &day)
    {
        QVERIFY(waitFor([this] { return app.visible(QStringLiteral("pickerCalendar")); }));
        auto *calendar = app.visible<QCalendarWidget>(QStringLiteral("pickerCalendar"));
        calendar->setSelectedDate(day);
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("pickerOk")), Qt::LeftButton);
        QVERIFY(waitFor([this] { return !app.visible(QStringLiteral("pickerCalendar")); }));
        settle();
    }
    // Empty when the label is not visible, so comparing against expected text also checks that the
    // label is shown.
    QString testo(const QString &name) const
    {
        auto *l = app.visible<QLabel>(name);
        return l ? l->text() : QString();
    }
    // The registration button's text, or empty while it is hidden; with no lines the button is
    // absent.
    QString registra() const
    {
        auto *b = app.visible<QPushButton>(QStringLiteral("ricevimentoRegistra"));
        return b ? b->text() : QString();
    }
    // Only settles; it does not wait for the network, so callers expecting a POST wait on
    // requests() themselves.
    void premiRegistra()
    {
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("ricevimentoRegistra")), Qt::LeftButton);
        settle();
    }
    // Null while no picker is open, which lets tests use it as the wait condition for opening and
    // closing.
    QCalendarWidget *calendario() const { return app.visible<QCalendarWidget>(QStringLiteral("pickerCalendar")); }
};

} // namespace

// Each slot builds its own Ricevimento; slots ending in _data feed rows to the slot of the same
// name without the suffix.
class TestRicevimento : public QObject {
    Q_OBJECT

private slots:
    // ---- rules ----

    void verifica_data()
    {
        // Columns: the lines, whether a supplier is known, the expected RifiutoBolla stored and
        // compared as int, and the exact message. The rows pin an order of checks: missing names
        // first, then the supplier, then something to send, then expiries, then quantities.
        QTest::addColumn<QList<RigaBolla>>("righe");
        QTest::addColumn<bool>("fornitore");
        QTest::addColumn<int>("rifiuto");
        QTest::addColumn<QString>("messaggio");
        const auto none = std::optional<QDate>();
        // Both the two-space name and the missing supplier are wrong here, yet SenzaNome wins, so
        // a whitespace-only name counts as no name and is reported before the supplier.
        QTest::newRow("ticked without a name comes first") << QList<RigaBolla>{riga(QStringLiteral("  ")), riga(QStringLiteral("Latte"), true, none)}
                                                           << false << int(RifiutoBolla::SenzaNome)
                                                           << "Una riga spuntata non ha il nome del prodotto: scrivilo, o togli la spunta.";
        // Two nameless ticked lines switch the message to its count form, "2 righe".
        QTest::newRow("two without a name") << QList<RigaBolla>{riga({}), riga(QStringLiteral(" "))} << true << int(RifiutoBolla::SenzaNome)
                                            << "2 righe spuntate non hanno il nome del prodotto: scrivilo, o togli la spunta.";
        QTest::newRow("then the supplier") << QList<RigaBolla>{riga(QStringLiteral("Latte"), true, none)} << false << int(RifiutoBolla::SenzaFornitore)
                                           << "Di quale fornitore è la bolla? Indicalo qui sopra.";
        // Nothing ticked gives Vuota even with a supplier known.
        QTest::newRow("then something to send") << QList<RigaBolla>{riga(QStringLiteral("Latte"), false), riga({}, false)} << true
                                                << int(RifiutoBolla::Vuota) << "Spunta almeno un prodotto da tracciare";
        // A returned line with a blank name does not count as something to send either.
        QTest::newRow("a blank returned line is nothing") << QList<RigaBolla>{riga(QStringLiteral(" "), false, none, QStringLiteral("altro"))} << true
                                                          << int(RifiutoBolla::Vuota) << "Spunta almeno un prodotto da tracciare";
        // Only "Latte " lacks an expiry; the message names it as typed, trailing space included,
        // while the quantity message below names " Latte" trimmed to «Latte».
        QTest::newRow("then the expiry of one") << QList<RigaBolla>{riga(QStringLiteral("Latte "), true, none), riga(QStringLiteral("Uova"))} << true
                                                << int(RifiutoBolla::SenzaScadenza)
                                                << "Manca la scadenza di «Latte »: senza data il prodotto non finisce in nessuna scadenza.";
        // Two lines without expiry switch to the count form.
        QTest::newRow("expiry of two") << QList<RigaBolla>{riga(QStringLiteral("Latte"), true, none), riga(QStringLiteral("Uova"), true, none)} << true
                                       << int(RifiutoBolla::SenzaScadenza) << "2 prodotti sono senza scadenza: dagliela, o togli la spunta.";
        // An unticked returned line passes without expiry: a return needs none and still counts as
        // something to send.
        QTest::newRow("a return needs no expiry") << QList<RigaBolla>{riga(QStringLiteral("Yogurt"), false, none, QStringLiteral("temperatura"))} << true
                                                  << int(RifiutoBolla::Nessuno) << "";
        // Unticked, non-returned lines are not checked at all, even a nameless one.
        QTest::newRow("unticked lines need nothing") << QList<RigaBolla>{riga(QStringLiteral("Latte")), riga({}, false), riga(QStringLiteral("Uova"), false, none)}
                                                     << true << int(RifiutoBolla::Nessuno) << "";
        // A negative quantity on a ticked line is refused, with the product name trimmed in the
        // message.
        QTest::newRow("a quantity below zero") << QList<RigaBolla>{conQuantita(riga(QStringLiteral(" Latte")), QStringLiteral("-5"))} << true
                                               << int(RifiutoBolla::Quantita)
                                               << "La quantità di «Latte» non va: scrivi un numero maggiore di zero, o lasciala vuota.";
        // "0" on a ticked line and "tre" on an unticked returned line are both wrong, giving the
        // count form with 2, so quantities are checked on returns as well.
        QTest::newRow("zero and letters") << QList<RigaBolla>{conQuantita(riga(QStringLiteral("Latte")), QStringLiteral("0")),
                                                              conQuantita(riga(QStringLiteral("Uova"), false, none, QStringLiteral("altro")), QStringLiteral("tre"))}
                                          << true << int(RifiutoBolla::Quantita)
                                          << "2 righe hanno una quantità che non va: scrivi un numero maggiore di zero, o lasciala vuota.";
        // The expiry check comes before the quantity check: this line has both problems and only
        // the expiry is reported.
        QTest::newRow("expiry is asked first") << QList<RigaBolla>{conQuantita(riga(QStringLiteral("Latte"), true, none), QStringLiteral("-5"))} << true
                                               << int(RifiutoBolla::SenzaScadenza)
                                               << "Manca la scadenza di «Latte»: senza data il prodotto non finisce in nessuna scadenza.";
        // Accepted: " 2,5 " with a decimal comma and blanks around it, a whitespace-only quantity
        // treated as left empty, and "-5" on an unticked line that is not returned.
        QTest::newRow("decimal comma, blanks, none") << QList<RigaBolla>{conQuantita(riga(QStringLiteral("Latte")), QStringLiteral(" 2,5 ")),
                                                                         conQuantita(riga(QStringLiteral("Uova")), QStringLiteral("  ")),
                                                                         conQuantita(riga(QStringLiteral("Burro"), false), QStringLiteral("-5"))}
                                                     << true << int(RifiutoBolla::Nessuno) << "";
    }
    // Runs verificaBolla on the row's lines and compares both the refusal kind and the message,
    // which is empty when the result is Nessuno.
    void verifica()
    {
        QFETCH(QList<RigaBolla>, righe);
        QFETCH(bool, fornitore);
        QFETCH(int, rifiuto);
        QFETCH(QString, messaggio);
        const VerificaBolla v = verificaBolla(righe, fornitore);
        QCOMPARE(int(v.rifiuto), rifiuto);
        QCOMPARE(v.messaggio, messaggio);
    }

    // Pins singular and plural forms. With no returns the button reads "Traccia N …", otherwise
    // "Registra: …". The outcome message drops the tracked part when none are tracked but returns
    // exist, and keeps "0 prodotti tracciati" when both counts are zero.
    void testi()
    {
        QCOMPARE(etichettaRegistra(1, 0), QStringLiteral("Traccia 1 prodotto"));
        QCOMPARE(etichettaRegistra(3, 0), QStringLiteral("Traccia 3 prodotti"));
        QCOMPARE(etichettaRegistra(0, 2), QStringLiteral("Registra: 0 tracciati, 2 resi"));
        QCOMPARE(etichettaRegistra(1, 1), QStringLiteral("Registra: 1 tracciato, 1 reso"));
        QCOMPARE(esitoRicevimento(0, 0), QStringLiteral("0 prodotti tracciati"));
        QCOMPARE(esitoRicevimento(1, 0), QStringLiteral("1 prodotto tracciato"));
        QCOMPARE(esitoRicevimento(0, 1), QStringLiteral("1 reso al fornitore: aperta la non conformità"));
        QCOMPARE(esitoRicevimento(2, 3), QStringLiteral("2 prodotti tracciati · 3 resi al fornitore: aperta la non conformità"));

        // A true first argument wins over the count. With the third argument true the wording
        // speaks of labels still missing, except with a count of 0, which reads "Nessuna etichetta
        // da stampare".
        QCOMPARE(etichettaStampaBolla(true, 3, false), QStringLiteral("Stampa in corso…"));
        QCOMPARE(etichettaStampaBolla(false, 0, true), QStringLiteral("Nessuna etichetta da stampare"));
        QCOMPARE(etichettaStampaBolla(false, 1, false), QStringLiteral("Stampa 1 etichetta"));
        QCOMPARE(etichettaStampaBolla(false, 4, false), QStringLiteral("Stampa 4 etichette"));
        QCOMPARE(etichettaStampaBolla(false, 1, true), QStringLiteral("Stampa l'etichetta che manca"));
        QCOMPARE(etichettaStampaBolla(false, 3, true), QStringLiteral("Stampa le 3 che mancano"));
        // The prefix for a stopped print run: with 0 printed it is plain "Stampa fallita",
        // otherwise it counts what was printed before the stop.
        QCOMPARE(prefissoStampaFermata(0), QStringLiteral("Stampa fallita"));
        QCOMPARE(prefissoStampaFermata(1), QStringLiteral("Stampata 1 etichetta, poi la stampa si è fermata"));
        QCOMPARE(prefissoStampaFermata(2), QStringLiteral("Stampate 2 etichette, poi la stampa si è fermata"));

        // Known reason keys map to readable text and unknown text passes through unchanged.
        // singolareConfezione returns empty for a unit with no singular form such as "kg". The
        // screen tests pick units by index in unitaBolla: 1 is sent as "kg", and 5 shows the
        // pieces-per-pack box.
        QCOMPARE(etichettaMotivoReso(QStringLiteral("temperatura")), QStringLiteral("Temperatura non conforme"));
        QCOMPARE(etichettaMotivoReso(QStringLiteral("bagnato")), QStringLiteral("bagnato"));
        QCOMPARE(singolareConfezione(QStringLiteral("casse")), QStringLiteral("cassa"));
        QCOMPARE(singolareConfezione(QStringLiteral("kg")), QString());
        QCOMPARE(unitaBolla().size(), 9);
    }

    // The "prodotti" array holds four entries: two complete products, the string "x" and an object
    // with only an id. voci counts all four, illeggibili the two that do not parse, and prodotti
    // keeps the two parsed in order, so index 1 is Uova. resi counts the entries of "resi"
    // whatever they hold: two empty objects give 2. An empty response gives zeros.
    void rispostaIlleggibile()
    {
        const RispostaRicevimento r = leggiRispostaRicevimento(QJsonObject{
            {QStringLiteral("prodotti"), QJsonArray{prodottoJson(1, QStringLiteral("Burrata")), QStringLiteral("x"),
                                                    QJsonObject{{QStringLiteral("id"), 2}}, prodottoJson(3, QStringLiteral("Uova"))}},
            {QStringLiteral("resi"), QJsonArray{QJsonObject(), QJsonObject()}}});
        QCOMPARE(r.voci, 4);
        QCOMPARE(r.illeggibili, 2);
        QCOMPARE(r.prodotti.size(), 2);
        QCOMPARE(r.prodotti.at(1).productName, QStringLiteral("Uova"));
        QCOMPARE(r.resi, 2);
        const RispostaRicevimento vuota = leggiRispostaRicevimento({});
        QCOMPARE(vuota.voci, 0);
        QCOMPARE(vuota.resi, 0);
    }

    // ---- the screen ----

    // A person receives three products and a return from a new supplier, then prints the labels.
    void ricevimentoCompleto_data()
    {
        // The same flow runs in a wide window and in a 420 px one.
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("420 px") << QSize(420, 860);
    }
    void ricevimentoCompleto()
    {
        QFETCH(QSize, size);
        // The suffix only changes the screenshot names, keeping the two layouts' images apart.
        const QString suffix = size.width() < 900 ? QStringLiteral("_420") : QString();
        Ricevimento r(size);
        QVERIFY(r.apri());
        // With no lines the registration button is not shown, while the photo notice is.
        QVERIFY(!r.app.visible(QStringLiteral("ricevimentoRegistra")));
        QVERIFY(r.app.visible(QStringLiteral("ricevimentoAvvisoFoto")));

        // A new supplier.
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoNuovoFornitore")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("moduloFornitore")); }));
        r.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->setText(QStringLiteral("Latteria Nuova"));
        r.app.visible<QLineEdit>(QStringLiteral("fornitorePiva"))->setText(QStringLiteral("01234567897"));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("fornitoreConferma")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("ricevimentoFornitoreNome")); }));
        // A supplier created from the screen is chosen at once, and its details show the VAT
        // number entered followed by "confermato".
        QCOMPARE(r.testo(QStringLiteral("ricevimentoFornitoreDettagli")), QStringLiteral("P.IVA 01234567897 · confermato"));

        // Typed with surrounding blanks; the body checked below carries "B-77" trimmed.
        r.app.visible<QLineEdit>(QStringLiteral("ricevimentoNumero"))->setText(QStringLiteral(" B-77 "));
        // A dash stands for a delivery date not yet chosen.
        QCOMPARE(r.testo(QStringLiteral("ricevimentoDataValore")), QStringLiteral("—"));
        QTest::mouseClick(r.app.visible(QStringLiteral("ricevimentoData")), Qt::LeftButton);
        // Dates come from the app's own clock, not the system one, so the expected days match what
        // the screen computes.
        const QDate today = r.app.api.clock().now().date();
        r.scegliGiorno(today.addDays(-1));
        QCOMPARE(r.testo(QStringLiteral("ricevimentoDataValore")), today.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));

        QWidget *mozzarella = r.aggiungiRiga(QStringLiteral("Mozzarella"));
        // With a single line the same-expiry button is not offered; by the time it is pressed
        // below there are four.
        QVERIFY(!r.app.visible(QStringLiteral("ricevimentoStessaScadenza")));
        QCOMPARE(r.registra(), QStringLiteral("Traccia 1 prodotto"));
        r.scriviIn(mozzarella, QStringLiteral("rigaQuantita"), QStringLiteral("2,5"));
        // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so the
        // test emits it to run the screen's handler; index 1 is sent as "kg".
        r.in<QComboBox>(mozzarella, QStringLiteral("rigaUnita"))->setCurrentIndex(1);
        emit r.in<QComboBox>(mozzarella, QStringLiteral("rigaUnita"))->activated(1);
        r.scriviIn(mozzarella, QStringLiteral("rigaLotto"), QStringLiteral("M1"));
        QWidget *ricotta = r.aggiungiRiga(QStringLiteral("Ricotta"));
        // Index 5 is a packaging unit: it shows the pieces box labelled "Pezzi in ogni
        // confezione".
        r.in<QComboBox>(ricotta, QStringLiteral("rigaUnita"))->setCurrentIndex(5);
        emit r.in<QComboBox>(ricotta, QStringLiteral("rigaUnita"))->activated(5);
        QVERIFY(r.in(ricotta, QStringLiteral("rigaPezziBox"))->isVisible());
        QCOMPARE(r.in<QLabel>(ricotta, QStringLiteral("rigaPezziEtichetta"))->text(), QStringLiteral("Pezzi in ogni confezione"));
        // Typed with blanks; the body carries "pezzi" as "6".
        r.scriviIn(ricotta, QStringLiteral("rigaPezzi"), QStringLiteral(" 6 "));
        QWidget *burro = r.aggiungiRiga(QStringLiteral("Burro"));
        // Burro keeps its default unit, which has no pieces box.
        QVERIFY(!r.in(burro, QStringLiteral("rigaPezziBox"))->isVisible());
        QWidget *yogurt = r.aggiungiRiga(QStringLiteral("Yogurt"));
        QCOMPARE(r.testo(QStringLiteral("ricevimentoConteggio")), QStringLiteral("4 di 4 da tracciare"));

        // The yogurt goes back.
        QTest::mouseClick(r.in<QPushButton>(yogurt, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        QCOMPARE(r.testo(QStringLiteral("foglioResoTitolo")), QStringLiteral("Rendi «Yogurt» al fornitore"));
        auto *rendilo = r.app.visible<QPushButton>(QStringLiteral("foglioResoRendi"));
        r.app.visible<QLineEdit>(QStringLiteral("foglioResoNota"))->setText(QStringLiteral("  yogurt a 10 °C "));
        // A note alone does not enable the return button; choosing a reason does.
        QVERIFY(!rendilo->isEnabled());
        r.app.visible<QRadioButton>(QStringLiteral("reso_temperatura"))->click();
        QVERIFY(rendilo->isEnabled());
        // The counter counts the note as typed, untrimmed, against 300: two spaces, the 14
        // characters of "yogurt a 10 °C" and one trailing space make 17. The note sent below is
        // trimmed.
        QCOMPARE(r.testo(QStringLiteral("foglioResoContatore")), QStringLiteral("17/300"));
        shot(r.app, QStringLiteral("ricevimento_reso") + suffix);
        QTest::mouseClick(rendilo, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("foglioReso")); }));
        settle();
        QCOMPARE(r.in<QLabel>(yogurt, QStringLiteral("rigaResoTesto"))->text(),
                 QStringLiteral("Reso al fornitore: Temperatura non conforme (yogurt a 10 °C)"));
        // Returning a line unticks it, so it leaves the tracked count: 3 tracked and 1 return.
        QVERIFY(!r.in<QCheckBox>(yogurt, QStringLiteral("rigaSpunta"))->isChecked());
        QCOMPARE(r.registra(), QStringLiteral("Registra: 3 tracciati, 1 reso"));

        // Without expiry dates the registration is refused and the fields say so.
        r.premiRegistra();
        QCOMPARE(r.app.snack(), QStringLiteral("3 prodotti sono senza scadenza: dagliela, o togli la spunta."));
        QCOMPARE(r.in<QLabel>(burro, QStringLiteral("rigaScadenzaErrore"))->text(), QStringLiteral("obbligatoria"));
        QVERIFY(r.in(burro, QStringLiteral("rigaScadenzaErrore"))->isVisible());
        // The returned yogurt needs no expiry, so its line shows no error.
        QVERIFY(!r.in(yogurt, QStringLiteral("rigaScadenzaErrore"))->isVisible());
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kRicevimenti), 0);

        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoStessaScadenza")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.calendario(); }));
        // The shared-expiry picker opens preselected on today plus 7 days.
        QCOMPARE(r.calendario()->selectedDate(), today.addDays(7));
        r.scegliGiorno(today.addDays(10));
        // The chosen day fills every tracked line and clears their errors, while the returned
        // yogurt keeps "da indicare".
        QVERIFY(!r.in(burro, QStringLiteral("rigaScadenzaErrore"))->isVisible());
        QCOMPARE(r.in<QLabel>(burro, QStringLiteral("rigaScadenzaValore"))->text(), today.addDays(10).toString(QStringLiteral("dd/MM/yyyy")));
        QCOMPARE(r.in<QLabel>(yogurt, QStringLiteral("rigaScadenzaValore"))->text(), QStringLiteral("da indicare"));
        shot(r.app, QStringLiteral("ricevimento_righe") + suffix);

        r.premiRegistra();
        // The labels sheet appearing marks a successful registration; the snack counts tracked
        // lines and returns separately.
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        QCOMPARE(r.app.snack(), QStringLiteral("3 prodotti tracciati · 1 reso al fornitore: aperta la non conformità"));
        const auto sent = r.app.server().received(QStringLiteral("POST"), kRicevimenti);
        // Exactly one POST: the refused press above sent none.
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.last().jsonObject();
        QCOMPARE(body.value(QStringLiteral("fornitore")).toString(), QStringLiteral("Latteria Nuova"));
        QVERIFY(body.value(QStringLiteral("fornitore_id")).toInteger() > 0);
        QCOMPARE(body.value(QStringLiteral("numero_bolla")).toString(), QStringLiteral("B-77"));
        QCOMPARE(body.value(QStringLiteral("data_bolla")).toString(), today.addDays(-1).toString(Qt::ISODate));
        // No photo was taken, so the OCR text is sent empty, and the note key is left out when
        // nothing was written.
        QCOMPARE(body.value(QStringLiteral("testo_ocr")).toString(), QString());
        QVERIFY(!body.contains(QStringLiteral("note")));
        const QJsonArray righe = body.value(QStringLiteral("righe")).toArray();
        QCOMPARE(righe.size(), 4);
        QStringList prodotti;
        for (const QJsonValue &v : righe)
            prodotti << v.toObject().value(QStringLiteral("prodotto")).toString();
        // Lines are sent in screen order, the returned one included.
        QCOMPARE(prodotti, (QStringList{QStringLiteral("Mozzarella"), QStringLiteral("Ricotta"), QStringLiteral("Burro"), QStringLiteral("Yogurt")}));
        const QJsonObject m = righe.at(0).toObject();
        // The quantity is sent as typed, decimal comma included.
        QCOMPARE(m.value(QStringLiteral("quantita")).toString(), QStringLiteral("2,5"));
        QCOMPARE(m.value(QStringLiteral("unita")).toString(), QStringLiteral("kg"));
        QCOMPARE(m.value(QStringLiteral("lotto")).toString(), QStringLiteral("M1"));
        // Lines added by hand carry "(aggiunta a mano)" as their original text.
        QCOMPARE(m.value(QStringLiteral("testo_originale")).toString(), QStringLiteral("(aggiunta a mano)"));
        // The pieces key is left out for a unit without a pieces box.
        QVERIFY(!m.contains(QStringLiteral("pezzi")));
        QCOMPARE(righe.at(1).toObject().value(QStringLiteral("pezzi")).toString(), QStringLiteral("6"));
        QCOMPARE(righe.at(2).toObject().value(QStringLiteral("scadenza")).toString(), today.addDays(10).toString(Qt::ISODate));
        const QJsonObject y = righe.at(3).toObject();
        QCOMPARE(y.value(QStringLiteral("reso")).toString(), QStringLiteral("temperatura"));
        QCOMPARE(y.value(QStringLiteral("nota_reso")).toString(), QStringLiteral("yogurt a 10 °C"));
        // A returned line carries reason and trimmed note but no expiry.
        QVERIFY(!y.contains(QStringLiteral("scadenza")));
        // The stand-in opened the non-conformity of the return.
        QCOMPARE(r.app.server().store().table(QStringLiteral("non_conformita")).rows().size(), 1);

        // The screen is empty again, under the labels sheet.
        QVERIFY(r.cards().isEmpty());
        // After success the form is reset: no lines, no number, supplier chooser back, no date.
        QCOMPARE(r.app.visible<QLineEdit>(QStringLiteral("ricevimentoNumero"))->text(), QString());
        QVERIFY(r.app.visible(QStringLiteral("ricevimentoScegliFornitore")));
        QCOMPARE(r.testo(QStringLiteral("ricevimentoDataValore")), QStringLiteral("—"));

        // Two labels of the mozzarella, one of the others.
        auto *stampa = r.app.visible<QPushButton>(QStringLiteral("etichetteStampa"));
        // One label per tracked product by default and none for the return: 3. Raising the
        // mozzarella row's copies makes 4.
        QCOMPARE(stampa->text(), QStringLiteral("Stampa 3 etichette"));
        QTest::mouseClick(r.app.visible(QStringLiteral("etichetteRiga_0"))->findChild<QToolButton *>(QStringLiteral("etichettePiu")), Qt::LeftButton);
        QCOMPARE(stampa->text(), QStringLiteral("Stampa 4 etichette"));
        shot(r.app, QStringLiteral("ricevimento_etichette") + suffix);
        QTest::mouseClick(stampa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("etichetteBolla")); }));
        // The outcome counts products, 3, not labels, 4.
        QCOMPARE(r.app.snack(), QStringLiteral("Etichette inviate per 3 prodotti"));
        const auto labels = r.app.server().received(QStringLiteral("POST"), kEtichetta);
        // One POST per product: the first carries quantity 2 for the mozzarella and the third
        // quantity 1; the screen stays open after the sheet closes.
        QCOMPARE(labels.size(), 3);
        QCOMPARE(labels.at(0).jsonObject().value(QStringLiteral("quantity")).toInt(), 2);
        QCOMPARE(labels.at(0).jsonObject().value(QStringLiteral("product_name")).toString(), QStringLiteral("Mozzarella"));
        QCOMPARE(labels.at(2).jsonObject().value(QStringLiteral("quantity")).toInt(), 1);
        QVERIFY(r.app.visible(QStringLiteral("RicevimentoScreen")));
    }

    // Walks the refusals in the order verificaBolla checks them, then the return and removal
    // controls on one card.
    void rifiutiSulloSchermo()
    {
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *card = r.aggiungiRiga({});
        r.premiRegistra();
        QCOMPARE(r.app.snack(), QStringLiteral("Una riga spuntata non ha il nome del prodotto: scrivilo, o togli la spunta."));
        // The nameless card shows its own message under the name field alongside the snack.
        QCOMPARE(r.in<QLabel>(card, QStringLiteral("rigaProdottoErrore"))->text(), QStringLiteral("Scrivi il nome, o togli la spunta"));
        QVERIFY(r.in(card, QStringLiteral("rigaProdottoErrore"))->isVisible());
        r.scriviIn(card, QStringLiteral("rigaProdotto"), QStringLiteral("Latte"));
        r.premiRegistra();
        // Once named, the next refusal is the supplier: the card's error hides and the supplier
        // box gets its "segnato" property set to true.
        QCOMPARE(r.app.snack(), QStringLiteral("Di quale fornitore è la bolla? Indicalo qui sopra."));
        QVERIFY(!r.in(card, QStringLiteral("rigaProdottoErrore"))->isVisible());
        QVERIFY(r.app.visible(QStringLiteral("ricevimentoFornitore"))->property("segnato").toBool());
        // A return cancelled is unticked and no longer counted.
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        r.app.visible<QRadioButton>(QStringLiteral("reso_altro"))->click();
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("foglioResoRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.in(card, QStringLiteral("rigaResoTesto"))->isVisible(); }));
        // The "altro" reason reads "Altro", and the line counts as 0 tracked and 1 returned.
        QCOMPARE(r.in<QLabel>(card, QStringLiteral("rigaResoTesto"))->text(), QStringLiteral("Reso al fornitore: Altro"));
        QCOMPARE(r.registra(), QStringLiteral("Registra: 0 tracciati, 1 reso"));
        // Cancelling the return leaves the line unticked, so it is counted nowhere, and shows the
        // return button again.
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaResoAnnulla")), Qt::LeftButton);
        QVERIFY(!r.in<QCheckBox>(card, QStringLiteral("rigaSpunta"))->isChecked());
        QCOMPARE(r.registra(), QStringLiteral("Traccia 0 prodotti"));
        QVERIFY(r.in(card, QStringLiteral("rigaRendi"))->isVisible());
        // A dismissed returns sheet changes nothing.
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        // With nothing chosen or typed, dismissing the sheet closes it without asking and leaves
        // the line unchanged.
        BottomSheet::of(r.app.visible(QStringLiteral("foglioReso")))->dismiss();
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("foglioReso")); }));
        settle();
        QVERIFY(!r.in(card, QStringLiteral("rigaResoTesto"))->isVisible());
        // Removing a line keeps the other's text in its card.
        QWidget *altra = r.aggiungiRiga(QStringLiteral("Uova"));
        // Removing the first card leaves the second as the same widget with its own text, so
        // removal does not shift text between cards.
        QTest::mouseClick(r.in<QToolButton>(card, QStringLiteral("rigaTogli")), Qt::LeftButton);
        settle();
        QCOMPARE(r.cards().size(), 1);
        QCOMPARE(r.cards().first(), altra);
        QCOMPARE(r.in<QLineEdit>(altra, QStringLiteral("rigaProdotto"))->text(), QStringLiteral("Uova"));
    }

    // A long note typed from the keyboard: every new line comes into sight with its name field
    // ready; the wheel passing over a unit scrolls the page and leaves the unit alone.
    void righeLungheDaTastieraEMouse()
    {
        // Adds five lines in a row; each time the focus must land on the new name field and the
        // field must come fully inside the scroll viewport.
        Ricevimento r;
        QVERIFY(r.apri());
        auto *scroll = r.app.visible<QScrollArea>(QStringLiteral("ricevimentoScorri"));
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoAggiungiRiga")), Qt::LeftButton);
            settle();
            QWidget *edit = r.app.window.focusWidget();
            QVERIFY(edit && edit->objectName() == QStringLiteral("rigaProdotto"));
            // Waited for rather than checked at once, so that scrolling still in progress can
            // finish.
            QVERIFY(waitFor([&] {
                const QRect shown(edit->mapTo(scroll->viewport(), QPoint()), edit->size());
                return scroll->viewport()->rect().contains(shown);
            }));
        }
        // Five lines overflow the viewport, so the page ended up scrolled down.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);

        // The wheel goes to a unit box that has no focus: 120 is one notch upward at the box's
        // centre, sent straight to the combo.
        QWidget *card = r.cards().at(2);
        auto *unita = r.in<QComboBox>(card, QStringLiteral("rigaUnita"));
        QVERIFY(!unita->hasFocus());
        const QPointF at = QPointF(unita->rect().center());
        const int before = scroll->verticalScrollBar()->value();
        QWheelEvent wheel(at, unita->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(unita, &wheel);
        settle();
        // Left to the page, which scrolls with it.
        QVERIFY(scroll->verticalScrollBar()->value() < before);
        QCOMPARE(unita->currentText(), QStringLiteral("pz"));
        QVERIFY(!r.in(card, QStringLiteral("rigaPezzi"))->isVisible());
    }

    // The delivery is registered once the POST succeeds: an unreadable product entry only loses
    // its label; a failed POST keeps every line.
    void rispostaEFallimento()
    {
        // The supplier exists before the screen opens, so it is chosen from the list; its details
        // read "Fornitore confermato" with no VAT number.
        Ricevimento r;
        const Fornitore alfa = await(r.app.haccp().creaFornitore(CampiFornitore{QStringLiteral("Alfa"), {}, {}, {}, {}, {}})).fornitore;
        QVERIFY(r.apri());
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoScegliFornitore")), Qt::LeftButton);
        QVERIFY(waitFor([&] {
            auto *l = r.app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
            return l && l->count() == 1;
        }));
        auto *lista = r.app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
        QTest::mouseClick(lista, Qt::LeftButton, {}, lista->rettangoloRiga(0).center());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("ricevimentoFornitoreNome")); }));
        QCOMPARE(r.testo(QStringLiteral("ricevimentoFornitoreDettagli")), QStringLiteral("Fornitore confermato"));
        for (const QString &nome : {QStringLiteral("Burrata"), QStringLiteral("Uova")})
            r.aggiungiRiga(nome);
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoStessaScadenza")), Qt::LeftButton);
        // A shared expiry for both lines, so the only thing that can stop the registration is the
        // server.
        r.scegliGiorno(r.app.api.clock().now().date().addDays(5));

        devserver::DevServer::Scripted fallita = answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Disco pieno")}}, 1);
        fallita.delayMs = -1;
        r.app.server().script(QStringLiteral("POST"), kRicevimenti, fallita);
        // The data-refresh counter must stay the same after a failure and grow after a success.
        const int dataBefore = r.app.scope().dataRefresh().value();
        // From the keyboard: while it runs the focus stays on the screen, then it is back on the button.
        auto *fab = r.app.visible<QPushButton>(QStringLiteral("ricevimentoRegistra"));
        fab->setFocus();
        // Space on the focused button starts the registration; the button is disabled at once, and
        // focus must stay inside the screen rather than being lost while it is disabled.
        QTest::keyClick(fab, Qt::Key_Space);
        QVERIFY(!fab->isEnabled());
        QVERIFY(r.app.visible(QStringLiteral("RicevimentoScreen"))->isAncestorOf(r.app.window.focusWidget()));
        // Back while it runs neither leaves nor calls the lines unregistered: they are on their way.
        QVERIFY(waitFor([&] { return r.app.requests(QStringLiteral("POST"), kRicevimenti) == 1; }));
        // Back returns true while the request runs, yet neither leaves the screen nor opens the
        // exit confirmation.
        QVERIFY(r.app.router().back());
        settle();
        QVERIFY(!r.app.visible(QStringLiteral("confermaAnnulla")));
        QVERIFY(r.app.visible(QStringLiteral("RicevimentoScreen")));
        r.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return !r.app.snack().isEmpty(); }));
        // The server's error text is shown after "Non riuscito:", and focus goes back to the
        // registration button.
        QCOMPARE(r.app.snack(), QStringLiteral("Non riuscito: Disco pieno"));
        QCOMPARE(r.app.window.focusWidget(), fab);
        // After the failure, lines, supplier and button are kept, and no data refresh happens.
        QCOMPARE(r.cards().size(), 2);
        QVERIFY(r.app.visible(QStringLiteral("ricevimentoFornitoreNome")));
        QVERIFY(r.app.visible<QPushButton>(QStringLiteral("ricevimentoRegistra"))->isEnabled());
        QCOMPARE(r.app.scope().dataRefresh().value(), dataBefore);

        // Success with one readable product and the broken entry "rotto". The outcome counts both
        // entries, "2 prodotti tracciati", while the labels sheet lists only the readable one.
        r.app.server().script(QStringLiteral("POST"), kRicevimenti,
                              answer(200, QJsonObject{{QStringLiteral("prodotti"), QJsonArray{prodottoJson(41, QStringLiteral("Burrata")), QStringLiteral("rotto")}}}, 1));
        auto *registra = r.app.visible<QPushButton>(QStringLiteral("ricevimentoRegistra"));
        QTest::mouseClick(registra, Qt::LeftButton);
        // Busy at once: a second press sends nothing more.
        QVERIFY(!registra->isEnabled());
        // The second click lands on a disabled button, so the total is two POSTs: the failed one
        // and this one.
        QTest::mouseClick(registra, Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kRicevimenti), 2);
        QCOMPARE(r.app.snack(), QStringLiteral("2 prodotti tracciati"));
        QVERIFY(r.cards().isEmpty());
        QVERIFY(r.app.scope().dataRefresh().value() > dataBefore);
        QVERIFY(r.app.visible(QStringLiteral("etichetteRiga_0")));
        QVERIFY(!r.app.visible(QStringLiteral("etichetteRiga_1")));
        // "Non ora" closes the sheet without any print request.
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("etichetteNonOra")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("etichetteBolla")); }));
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kEtichetta), 0);
        Q_UNUSED(alfa);
    }

    // Leaving with unsaved lines asks first, "Resta" keeps the screen, "Esci" goes back to
    // MerceScreen, and with no lines back leaves straight away.
    void uscireConRighe()
    {
        Ricevimento r;
        QVERIFY(r.apri());
        r.aggiungiRiga(QStringLiteral("Latte"));
        // The back button inside the screen has the objectName "fornitoriIndietro".
        QTest::mouseClick(r.app.visible<QToolButton>(QStringLiteral("fornitoriIndietro")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("confermaAnnulla")); }));
        QCOMPARE(r.testo(QStringLiteral("confermaTitolo")), QStringLiteral("Uscire senza tracciare?"));
        QCOMPARE(r.app.visible<QPushButton>(QStringLiteral("confermaAnnulla"))->text(), QStringLiteral("Resta"));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("confermaAnnulla")); }));
        settle();
        QVERIFY(r.app.visible(QStringLiteral("RicevimentoScreen")));

        // The router's back asks too; "Esci" leaves to the hub.
        QVERIFY(r.app.router().back());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("confermaOk")); }));
        QCOMPARE(r.app.visible<QPushButton>(QStringLiteral("confermaOk"))->text(), QStringLiteral("Esci"));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("MerceScreen")) && !r.app.visible(QStringLiteral("RicevimentoScreen")); }));

        // Without lines it leaves at once.
        QVERIFY(r.apri());
        QTest::mouseClick(r.app.visible<QToolButton>(QStringLiteral("fornitoriIndietro")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("MerceScreen")) && !r.app.visible(QStringLiteral("RicevimentoScreen")); }));
    }


    // A quantity that is no positive number marks its line and sends nothing until mended; the
    // stand-in refuses it too, rather than storing the product without one.
    void quantitaNonValida()
    {
        // Both lines get a shared expiry first, so the quantity is the only thing wrong.
        Ricevimento r;
        QVERIFY(r.apriConFornitore());
        QWidget *latte = r.aggiungiRiga(QStringLiteral("Latte"));
        QWidget *uova = r.aggiungiRiga(QStringLiteral("Uova"));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoStessaScadenza")), Qt::LeftButton);
        r.scegliGiorno(r.app.api.clock().now().date().addDays(5));
        r.scriviIn(latte, QStringLiteral("rigaQuantita"), QStringLiteral("-5"));
        r.scriviIn(uova, QStringLiteral("rigaQuantita"), QStringLiteral("12"));

        r.premiRegistra();
        QCOMPARE(r.app.snack(), QStringLiteral("La quantità di «Latte» non va: scrivi un numero maggiore di zero, o lasciala vuota."));
        // The refusal is shown as an error snack, and only the line with "-5" is marked.
        QVERIFY(r.app.snackIsError());
        QVERIFY(r.in(latte, QStringLiteral("rigaQuantitaErrore"))->isVisible());
        QCOMPARE(r.in<QLabel>(latte, QStringLiteral("rigaQuantitaErrore"))->text(), QStringLiteral("Scrivi un numero maggiore di zero, o lasciala vuota"));
        QVERIFY(!r.in(uova, QStringLiteral("rigaQuantitaErrore"))->isVisible());
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kRicevimenti), 0);

        // Mended, the mark goes as it is typed, and the delivery goes with the number.
        r.scriviIn(latte, QStringLiteral("rigaQuantita"), QStringLiteral("5"));
        QVERIFY(!r.in(latte, QStringLiteral("rigaQuantitaErrore"))->isVisible());
        r.premiRegistra();
        QVERIFY(waitFor([&] { return r.app.requests(QStringLiteral("POST"), kRicevimenti) == 1; }));
        const QJsonArray righe = r.app.server().received(QStringLiteral("POST"), kRicevimenti).last().jsonObject().value(QStringLiteral("righe")).toArray();
        QCOMPARE(righe.at(0).toObject().value(QStringLiteral("quantita")).toString(), QStringLiteral("5"));

        // What reaches the stand-in another way is refused with the product named.
        RigaBolla negativa = riga(QStringLiteral("Panna"));
        negativa.quantita = QStringLiteral("-5");
        HaccpApi::RicevimentoOptions options;
        QString errore;
        try {
            await(r.app.haccp().registraRicevimento(QStringLiteral("Alfa"), {}, {negativa}, options));
        } catch (...) {
            errore = ApiClient::errMessage(std::current_exception());
        }
        QCOMPARE(errore, QStringLiteral("La quantità di «Panna» non va: serve un numero maggiore di zero."));
    }

    // An expiry typed on the keyboard in the line's picker is the expiry sent.
    void scadenzaScrittaEInviata()
    {
        // Opens the picker from one line's own expiry field instead of the shared button.
        Ricevimento r;
        QVERIFY(r.apriConFornitore());
        QWidget *latte = r.aggiungiRiga(QStringLiteral("Latte"));
        QTest::mouseClick(r.in(latte, QStringLiteral("rigaScadenza")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.calendario(); }));
        // Typed where the keyboard is once the picker is the active window.
        QWidget *picker = r.calendario()->window();
        // Key events go to the focus widget of the active window, so the picker window is made
        // active and must have a focus widget before typing.
        QApplication::setActiveWindow(picker);
        QVERIFY(QTest::qWaitForWindowActive(picker));
        QVERIFY(picker->focusWidget());
        // "2/1/2027" is read day first: the line shows 02/01/2027, and the body carries 2027-01-02
        // in ISO form.
        QTest::keyClicks(picker->focusWidget(), QStringLiteral("2/1/2027"));
        QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !r.calendario(); }));
        // Retried, since the line's label may update after the picker has gone.
        QTRY_COMPARE(r.in<QLabel>(latte, QStringLiteral("rigaScadenzaValore"))->text(), QStringLiteral("02/01/2027"));
        r.premiRegistra();
        QVERIFY(waitFor([&] { return r.app.requests(QStringLiteral("POST"), kRicevimenti) == 1; }));
        const QJsonArray righe = r.app.server().received(QStringLiteral("POST"), kRicevimenti).last().jsonObject().value(QStringLiteral("righe")).toArray();
        QCOMPARE(righe.at(0).toObject().value(QStringLiteral("scadenza")).toString(), QStringLiteral("2027-01-02"));
    }

    // A reason chosen or a note typed in the returns sheet is not dropped by a stray dismissal.
    void resoChiedePrimaDiChiudere()
    {
        // vaChiestoPrimaDiChiudere is false on an untouched sheet, true with a note, and true
        // again with just a reason once the note is cleared.
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *card = r.aggiungiRiga(QStringLiteral("Yogurt"));
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        QWidget *foglio = r.app.visible(QStringLiteral("foglioReso"));
        QVERIFY(!vaChiestoPrimaDiChiudere(foglio));
        r.app.visible<QLineEdit>(QStringLiteral("foglioResoNota"))->setText(QStringLiteral("a 10 °C"));
        QVERIFY(vaChiestoPrimaDiChiudere(foglio));
        r.app.visible<QLineEdit>(QStringLiteral("foglioResoNota"))->clear();
        r.app.visible<QRadioButton>(QStringLiteral("reso_temperatura"))->click();
        QVERIFY(vaChiestoPrimaDiChiudere(foglio));
        // With a reason chosen, dismissing asks for confirmation; the cancel button keeps the
        // sheet open.
        BottomSheet::of(foglio)->dismiss();
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("confermaAnnulla")); }));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        settle();
        QVERIFY(r.app.visible(QStringLiteral("foglioReso")));
    }

    void resoRendilo_leggibile_data()
    {
        // Runs the same contrast check with the light theme and with the dark one.
        QTest::addColumn<bool>("scuro");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // "Rendilo" is white on red at 4.5:1 at least in both themes.
    void resoRendilo_leggibile()
    {
        QFETCH(bool, scuro);
        Ricevimento r;
        // The theme is set before the screen opens, so the sheet is built in that theme.
        await(r.app.scope().themeMode().set(scuro ? ThemeMode::Dark : ThemeMode::Light));
        QVERIFY(r.apri());
        QWidget *card = r.aggiungiRiga(QStringLiteral("Yogurt"));
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        r.app.visible<QRadioButton>(QStringLiteral("reso_temperatura"))->click();
        auto *rendilo = r.app.visible<QPushButton>(QStringLiteral("foglioResoRendi"));
        QVERIFY(rendilo->isEnabled());
        const QImage image = rendilo->grab().toImage();
        // The fill is sampled at the horizontal centre, 3 px from the top edge, above the text.
        const QColor fill = image.pixelColor(rendilo->width() / 2, 3);
        // strongest is given a 12 px band around the vertical centre, 12 px in from each side; its
        // result is compared as a contrast ratio, printed as N:1 with the fill colour on failure.
        const double testo = strongest(image, QRect(12, rendilo->height() / 2 - 6, rendilo->width() - 24, 12), fill);
        QVERIFY2(testo >= 4.5, qPrintable(QStringLiteral("%1:1 on %2").arg(testo).arg(fill.name())));
    }

    // A supplier's or a product's name of 300 characters never widens the window.
    void nomiLunghi_data()
    {
        // Two shapes of long name: words that can wrap, and one unbroken piece.
        QTest::addColumn<bool>("conSpazi");
        QTest::newRow("in words") << true;
        QTest::newRow("one piece") << false;
    }
    void nomiLunghi()
    {
        QFETCH(bool, conSpazi);
        QString nome;
        // With spaces, 28 copies of the 11-character piece make 308, cut to 300; without, 30
        // copies of 10 make exactly 300.
        while (nome.size() < 300)
            nome += conSpazi ? QStringLiteral("Mozzarella ") : QStringLiteral("Mozzarella");
        nome = nome.left(300);
        Ricevimento r(QSize(800, 700));
        await(r.app.haccp().creaFornitore(CampiFornitore{nome, {}, {}, {}, {}, {}}));
        // Takes the larger of the window width and its minimum size hint, so a layout asking for
        // more width than it was given still fails.
        const auto larghezza = [&] {
            settle();
            return std::max(r.app.window.width(), r.app.window.minimumSizeHint().width());
        };
        QVERIFY(r.apri());
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("ricevimentoScegliFornitore")), Qt::LeftButton);
        QVERIFY(waitFor([&] {
            auto *l = r.app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
            return l && l->count() == 1;
        }));
        QVERIFY2(larghezza() <= 800, "picker");
        auto *lista = r.app.visible<ListaDipinta>(QStringLiteral("sceltaFornitoreLista"));
        QTest::mouseClick(lista, Qt::LeftButton, {}, lista->rettangoloRiga(0).center());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("ricevimentoFornitoreNome")); }));
        QVERIFY2(larghezza() <= 800, "supplier");
        QWidget *card = r.aggiungiRiga({});
        // setText does not emit textEdited, so the test emits it to have the screen react as if
        // the 300 characters were typed.
        r.in<QLineEdit>(card, QStringLiteral("rigaProdotto"))->setText(nome);
        emit r.in<QLineEdit>(card, QStringLiteral("rigaProdotto"))->textEdited(nome);
        QVERIFY2(larghezza() <= 800, "line");
        QTest::mouseClick(r.in<QPushButton>(card, QStringLiteral("rigaRendi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("foglioReso")); }));
        QVERIFY2(larghezza() <= 800, "returns sheet");
        // The returns sheet itself must also fit the 800 px window.
        QVERIFY(r.app.visible(QStringLiteral("foglioReso"))->width() <= 800);
        BottomSheet::of(r.app.visible(QStringLiteral("foglioReso")))->dismiss();
        QVERIFY(waitFor([&] { return !r.app.visible(QStringLiteral("foglioReso")); }));

        // The labels sheet of a product with that name.
        const QList<ExpiryItem> prodotti{ExpiryItem::fromJson(prodottoJson(1, nome))};
        QWidget *page = r.app.visible(QStringLiteral("RicevimentoScreen"));
        bool chiuso = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await proponiEtichetteBolla(page, prodotti);
            chiuso = true;
        };
        spawn(run());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        QVERIFY2(larghezza() <= 800, "labels sheet");
        QVERIFY(r.app.visible(QStringLiteral("etichetteBolla"))->width() <= 800);
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("etichetteNonOra")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return chiuso; }));
    }

    // ---- the labels sheet ----

    // While a label prints the button is off: a second press sends nothing more.
    void etichetteUnaVolta()
    {
        // The sheet is opened directly through proponiEtichetteBolla from the screen page, without
        // registering a delivery.
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *page = r.app.visible(QStringLiteral("RicevimentoScreen"));
        const QList<ExpiryItem> items{ExpiryItem::fromJson(prodottoJson(1, QStringLiteral("Burrata")))};
        bool chiuso = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await proponiEtichetteBolla(page, items);
            chiuso = true;
        };
        spawn(run());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        // The label answer is held, the -1 as at delayMs above, until releaseHeld().
        r.app.server().script(QStringLiteral("POST"), kEtichetta, answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
        auto *stampa = r.app.visible<QPushButton>(QStringLiteral("etichetteStampa"));
        QTest::mouseClick(stampa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return r.app.requests(QStringLiteral("POST"), kEtichetta) == 1; }));
        // While the label request is held the button is disabled, so the second click sends
        // nothing; after release the sheet closes with one POST in all.
        QVERIFY(!stampa->isEnabled());
        QTest::mouseClick(stampa, Qt::LeftButton);
        settle();
        r.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return chiuso; }));
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kEtichetta), 1);
    }

    // Three products, the first raised to 2 copies; the print run must stop at the first failure
    // and resume with only what is left.
    void etichetteFermateAlPrimoErrore()
    {
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *page = r.app.visible(QStringLiteral("RicevimentoScreen"));
        QList<ExpiryItem> items;
        for (int i = 1; i <= 3; ++i)
            items << ExpiryItem::fromJson(prodottoJson(i, QStringLiteral("Prodotto %1").arg(i)));
        bool chiuso = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await proponiEtichetteBolla(page, items);
            chiuso = true;
        };
        spawn(run());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        auto *stampa = r.app.visible<QPushButton>(QStringLiteral("etichetteStampa"));
        auto riga = [&](int i) { return r.app.visible(QStringLiteral("etichetteRiga_%1").arg(i)); };
        QTest::mouseClick(riga(0)->findChild<QToolButton *>(QStringLiteral("etichettePiu")), Qt::LeftButton);
        QCOMPARE(riga(0)->findChild<QLabel *>(QStringLiteral("etichetteCopie"))->text(), QStringLiteral("2"));
        // The second product's print fails.
        int seen = 0;
        // From the requestReceived handler the script answers the second label request itself, as
        // the snack shows: product 1's two copies count as printed and product 2 fails.
        QObject::connect(&r.app.server(), &devserver::DevServer::requestReceived, &r.app.server(), [&] {
            // last() is the request just received; other paths are ignored, so only label requests
            // are counted.
            if (r.app.server().received().last().path != kEtichetta || ++seen != 2)
                return;
            r.app.server().script(QStringLiteral("POST"), kEtichetta,
                                  answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Testina calda")}}, 1));
        });
        QTest::mouseClick(stampa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.snack().isEmpty(); }));
        // The stop message joins the "Stampate 2 etichette" prefix with the server's error, and
        // the sheet stays open.
        QCOMPARE(r.app.snack(), QStringLiteral("Stampate 2 etichette, poi la stampa si è fermata: Testina calda"));
        QVERIFY(riga(0)->findChild<QLabel *>(QStringLiteral("etichetteStampata"))->isVisible());
        QVERIFY(!riga(1)->findChild<QLabel *>(QStringLiteral("etichetteStampata"))->isVisible());
        // Product 1 is marked printed; products 2 and 3 are still missing.
        QCOMPARE(stampa->text(), QStringLiteral("Stampa le 2 che mancano"));
        QVERIFY(!chiuso);
        shot(r.app, QStringLiteral("etichette_fermate"));

        // The third is left at 0 copies; the rest goes and the sheet closes.
        QToolButton *meno = riga(2)->findChild<QToolButton *>(QStringLiteral("etichetteMeno"));
        // Taking product 3 to 0 copies disables its minus button and leaves one label missing.
        QTest::mouseClick(meno, Qt::LeftButton);
        QVERIFY(!meno->isEnabled());
        QCOMPARE(stampa->text(), QStringLiteral("Stampa l'etichetta che manca"));
        QTest::mouseClick(stampa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return chiuso; }));
        QCOMPARE(r.app.snack(), QStringLiteral("Etichette inviate per 2 prodotti"));
        // Three POSTs in all: product 1, the failed product 2 and its retry. The outcome names the
        // 2 products printed.
        QCOMPARE(r.app.requests(QStringLiteral("POST"), kEtichetta), 3);
    }

    // A printer that is not connected: the way to the printer page closes the labels sheet, so the
    // page is seen at once.
    void etichettePaginaStampante()
    {
        // A 409 with code STAMPANTE_SCOLLEGATA makes the sheet offer a link to the printer
        // settings.
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *page = r.app.visible(QStringLiteral("RicevimentoScreen"));
        const QList<ExpiryItem> items{ExpiryItem::fromJson(prodottoJson(1, QStringLiteral("Burrata")))};
        bool chiuso = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await proponiEtichetteBolla(page, items);
            chiuso = true;
        };
        spawn(run());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        r.app.server().script(QStringLiteral("POST"), kEtichetta,
                              answer(409, QJsonObject{{QStringLiteral("code"), QStringLiteral("STAMPANTE_SCOLLEGATA")},
                                                      {QStringLiteral("error"), QStringLiteral("La stampante di rete non è raggiungibile.")}}, 1));
        QTest::mouseClick(r.app.visible<QPushButton>(QStringLiteral("etichetteStampa")), Qt::LeftButton);
        QPushButton *impostazioni = nullptr;
        QVERIFY(waitFor([&] { return (impostazioni = r.app.visible<QPushButton>(QStringLiteral("collegaImpostazioni"))) != nullptr; }));
        impostazioni->click();
        QWidget *pagina = nullptr;
        // Following the link must both show ImpostazioniStampantePage and close the labels sheet,
        // so the awaited call returns.
        QVERIFY(waitFor([&] { return (pagina = r.app.visible(QStringLiteral("ImpostazioniStampantePage"))) != nullptr; }));
        QVERIFY(waitFor([&] { return chiuso; }));
        QVERIFY(!r.app.visible(QStringLiteral("etichetteBolla")));
        // The widget at the page's centre must be the page or inside it, so nothing is left
        // covering it.
        QWidget *alCentro = r.app.window.childAt(pagina->mapTo(&r.app.window, pagina->rect().center()));
        QVERIFY(alCentro && (alCentro == pagina || pagina->isAncestorOf(alCentro)));
    }

    void etichetteLimiti()
    {
        Ricevimento r;
        QVERIFY(r.apri());
        QWidget *page = r.app.visible(QStringLiteral("RicevimentoScreen"));
        // Nothing to propose: no sheet.
        bool fatto = false;
        // An empty list returns without showing any sheet.
        auto vuota = [&]() -> QCoro::Task<> {
            co_await proponiEtichetteBolla(page, {});
            fatto = true;
        };
        spawn(vuota());
        QVERIFY(waitFor([&] { return fatto; }));
        QVERIFY(!r.app.visible(QStringLiteral("etichetteBolla")));

        const QList<ExpiryItem> items{ExpiryItem::fromJson(prodottoJson(1, QStringLiteral("Burro")))};
        // The returned task is never awaited to completion here; the test only works the open
        // sheet.
        auto una = [&]() -> QCoro::Task<> { co_await proponiEtichetteBolla(page, items); };
        spawn(una());
        QVERIFY(waitFor([&] { return r.app.visible(QStringLiteral("etichetteBolla")); }));
        auto *stampa = r.app.visible<QPushButton>(QStringLiteral("etichetteStampa"));
        QCOMPARE(stampa->text(), QStringLiteral("Stampa 1 etichetta"));
        QCOMPARE(r.app.visible<QLabel>(QStringLiteral("etichetteRigaDettagli"))->text(), QStringLiteral("Lotto L1 · scad. 20/03/2025"));
        auto *piu = r.app.visible<QToolButton>(QStringLiteral("etichettePiu"));
        // 25 clicks stop at 20 copies and disable the plus button; 25 clicks on minus stop at 0,
        // which disables printing and changes the text.
        for (int i = 0; i < 25; ++i)
            QTest::mouseClick(piu, Qt::LeftButton);
        QCOMPARE(r.app.visible<QLabel>(QStringLiteral("etichetteCopie"))->text(), QStringLiteral("20"));
        QVERIFY(!piu->isEnabled());
        auto *meno = r.app.visible<QToolButton>(QStringLiteral("etichetteMeno"));
        for (int i = 0; i < 25; ++i)
            QTest::mouseClick(meno, Qt::LeftButton);
        QCOMPARE(r.app.visible<QLabel>(QStringLiteral("etichetteCopie"))->text(), QStringLiteral("0"));
        QVERIFY(!stampa->isEnabled());
        QCOMPARE(stampa->text(), QStringLiteral("Nessuna etichetta da stampare"));
        // A failure on the first: "Stampa fallita".
        QTest::mouseClick(piu, Qt::LeftButton);
        r.app.server().script(QStringLiteral("POST"), kEtichetta, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Carta finita")}}, 1));
        QTest::mouseClick(stampa, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !r.app.snack().isEmpty(); }));
        QCOMPARE(r.app.snack(), QStringLiteral("Stampa fallita: Carta finita"));
        QCOMPARE(stampa->text(), QStringLiteral("Stampa 1 etichetta"));
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestRicevimento)
#include "tst_ricevimento.moc"
