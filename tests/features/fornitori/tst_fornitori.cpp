/*
 * Exercises the supplier feature end to end. Pure rules come first: name normalisation, VAT
 * cleaning and checking, search matching, subtitles and contact links. Then the supplier list, the
 * add/edit form, the picker, the supplier card and the goods hub are each driven through a
 * StandInApp window with mouse, keyboard and wheel events. The Fornitori helper owns one app per
 * test, creates suppliers through the API and waits for named widgets before each assertion, with
 * settle() after the waits. Server behaviour is bent with script() answers and held replies that
 * releaseHeld() lets go, and traffic is checked with requests() and received().
 */
#include "core/router/app_router.h"
#include "core/state/data_refresh.h"
#include "features/fornitori/fornitore_screen.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/merce/merce_screen.h"
#include "features/ricevimento/intestazione_bolla.h"
#include "support/aperti.h"
#include "support/standin_app.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/lista_dipinta.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace haccp;
using namespace haccp::test;

namespace {

// Its last digit agrees with the usual Italian check: odd places 1+3+5+7+9 give 25, and even
// places doubled and digit-summed give 4+8+3+7+0=22. The total is 47, so the check digit is (10 −
// 7) = 3.
const QString kVat = QStringLiteral("12345678903"); // in the stand-in's registry
// Collection path of the suppliers. Item paths append "/<id>", and every request count in this
// file compares against these exact strings.
const QString kFornitori = QStringLiteral("/haccp/fornitori");

// Builds the minimal fields for a creation: only name and VAT are set and the rest keep their
// defaults. An omitted VAT stays an empty string.
CampiFornitore campi(const QString &nome, const QString &piva = {})
{
    CampiFornitore c;
    c.nome = nome;
    c.partitaIva = piva;
    return c;
}

// Saves the window when HACCP_SHOTS names a folder (a person looks at them).
void shot(const StandInApp &app, const QString &name)
{
    // An unset or empty variable makes the call a no-op, so ordinary runs write no files.
    const QString dir = qEnvironmentVariable("HACCP_SHOTS");
    if (dir.isEmpty())
        return;
    // Runs pending work before the grab, as after every wait in this file, so the picture matches
    // what the assertions saw.
    settle();
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    QDir().mkpath(dir);
    // QWidget::grab() is not const, hence the const_cast on the window of a const app. Each
    // picture is saved as "<dir>/<name>.png".
    const_cast<QWidget &>(app.window).grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// Per-test fixture holding one app signed in with the given email at the given window size. Its
// shortcuts drive the supplier screens by object name. The helpers that wait return what visible()
// finds after the wait, so callers wrap them in QVERIFY.
struct Fornitori {
    StandInApp app;
    // Defaults to the manager account and a 1280×800 window. archiviaSoloIlTitolare passes the
    // employee email, and nomiLunghi passes a narrower size.
    explicit Fornitori(const QString &email = ApiFixture::kManager, QSize size = {1280, 800}) : app(email, size) {}

    Fornitore crea(const QString &nome, const QString &piva = {})
    {
        // Creates the supplier through the API, bypassing the UI, and blocks in await until the
        // reply arrives. The returned record carries the server's id, which later goes into routes
        // and request paths.
        return await(app.haccp().creaFornitore(campi(nome, piva))).fornitore;
    }
    // Looks a painted list up by object name. Tests use a null result as "absent or hidden".
    ListaDipinta *lista(const QString &name) const { return app.visible<ListaDipinta>(name); }
    FornitoriScreen *apriLista()
    {
        // Navigates by route, then waits for any of the three end states of loading: rows shown,
        // the empty message, or the error row. Waiting only for rows would time out on an empty or
        // failing list.
        app.router().go(QStringLiteral("/fornitori"));
        waitFor([this] {
            auto *l = lista(QStringLiteral("fornitoriLista"));
            return (l && l->count() > 0) || app.visible(QStringLiteral("fornitoriVuoto")) || app.visible(QStringLiteral("fornitoriErrore"));
        });
        settle();
        return app.visible<FornitoriScreen>(QStringLiteral("FornitoriScreen"));
    }
    // rettangoloRiga gives the row's rectangle in the list's own coordinates, so the click lands
    // on the row's centre.
    void click(ListaDipinta *l, int row) { QTest::mouseClick(l, Qt::LeftButton, {}, l->rettangoloRiga(row).center()); }
    // Returns the visible supplier card, if any. It serves both as a presence check and as the
    // source of fornitoreId().
    FornitoreScreen *scheda() const { return app.visible<FornitoreScreen>(QStringLiteral("FornitoreScreen")); }
    // The card on top, loaded.
    FornitoreScreen *attendiScheda()
    {
        // The card counts as loaded when it shows either its data block or its error row, so both
        // success and failure end the wait.
        waitFor([this] { return scheda() && (app.visible(QStringLiteral("fornitoreDati")) || app.visible(QStringLiteral("fornitoreErrore"))); });
        settle();
        return scheda();
    }
    QWidget *apriModulo()
    {
        // The add button lives on the list screen, so apriLista must have run first.
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("fornitoriAggiungi")), Qt::LeftButton);
        waitFor([this] { return app.visible(QStringLiteral("moduloFornitore")); });
        settle();
        return app.visible(QStringLiteral("moduloFornitore"));
    }
    void scrivi(const QString &field, const QString &text)
    {
        auto *edit = app.visible<QLineEdit>(field);
        // A failing QVERIFY2 returns from this helper only, not from the calling test. The field
        // name in the message tells which lookup failed.
        QVERIFY2(edit, qPrintable(field));
        // Replaces the whole value at once, without key events. Tests that need real keystrokes
        // use QTest::keyClicks instead.
        edit->setText(text);
    }
    QString testo(const QString &label) const
    {
        auto *l = app.visible<QLabel>(label);
        // Yields an empty string when the label is missing or hidden, so a QCOMPARE fails with a
        // readable value instead of dereferencing null.
        return l ? l->text() : QString();
    }
    QString erroreModulo() const
    {
        auto *row = app.visible<RigaErrore>(QStringLiteral("fornitoreErrore"));
        // Empty when no error row is shown, which is what a successful or not-yet-validated form
        // gives.
        return row ? row->message() : QString();
    }
    // Clicks "Aggiungi"/"Salva" and waits until the sheet is gone or idle again.
    void conferma()
    {
        QTest::mouseClick(app.visible<QPushButton>(QStringLiteral("fornitoreConferma")), Qt::LeftButton);
        // Ends when the button is either gone, because the sheet closed after a save, or enabled
        // again, because the save was refused. The button stays disabled while a save is pending
        // (see salvaUnaVolta), so this wait cannot be used with a held reply.
        waitFor([this] {
            auto *b = app.visible<QPushButton>(QStringLiteral("fornitoreConferma"));
            return !b || b->isEnabled();
        });
        settle();
    }
    // Counts the POSTs the server received on the collection. Tests use it to prove that nothing
    // was sent.
    qsizetype posts() { return app.requests(QStringLiteral("POST"), kFornitori); }
};

// Two notches of the wheel up over `area` at its top: the pull that reloads.
void tira(QScrollArea *area)
{
    // On a null area, QVERIFY returns from this helper before anything is dereferenced.
    QVERIFY(area);
    QWidget *viewport = area->viewport();
    // A point near the viewport's top-left corner, inside the scrolled content.
    const QPointF at(20, 20);
    for (int i = 0; i < 2; ++i) {
        // Arguments in order are position, global position, no pixel delta, an angle delta of +120
        // (one notch up), no buttons, no modifiers, no scroll phase and not inverted, as a plain
        // mouse wheel sends.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        // sendEvent delivers synchronously, so both notches are handled before the caller starts
        // waiting.
        QApplication::sendEvent(viewport, &wheel);
    }
}

// A name of 300 characters, in words or in one piece.
QString nomeLungo(bool conSpazi)
{
    QString out;
    // With blanks, "Ortofrutta " is 11 characters: 27 copies reach 297, 28 reach 308, and the
    // result is cut to 300. Without blanks, 30 copies of 10 give exactly 300.
    while (out.size() < 300)
        out += conSpazi ? QStringLiteral("Ortofrutta ") : QStringLiteral("Ortofrutta");
    return out.left(300);
}

} // namespace

// Qt Test class. Each private slot is a test, and a slot named X_data supplies rows that X reads
// with QFETCH. Every test builds its own Fornitori fixture, so no app state passes from one test
// to the next through it.
class TestFornitori : public QObject {
    Q_OBJECT

private slots:
    // ---- rules ----

    void normalizzaNome_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("atteso");
        // Legal forms and the words Ditta, Società Cooperativa and Coop a r.l. vanish when they
        // stand as separate words, dotted, spaced or upper-case.
        QTest::newRow("& c. and snc") << "Rossi & C. S.n.c." << "rossi";
        QTest::newRow("upper snc") << "ROSSI SNC" << "rossi";
        QTest::newRow("dotted srl") << "ALFA S.R.L." << "alfa";
        QTest::newRow("srls") << "Beta srls" << "beta";
        QTest::newRow("spa spaced") << "Caseificio Valle Verde S. p. A." << "caseificio valle verde";
        QTest::newRow("sas") << "Bianchi s.a.s. di Mario" << "bianchi di mario";
        QTest::newRow("società cooperativa") << "Società Cooperativa Latte" << "latte";
        QTest::newRow("coop a r.l.") << "Coop a r.l. Fiore" << "fiore";
        QTest::newRow("ditta") << "Ditta Verdi" << "verdi";
        // The same letters inside a word, as in Sassi or Spaghetti, are kept.
        QTest::newRow("form inside a word stays") << "Sassi Spaghetti" << "sassi spaghetti";
        // A double blank collapses to one and the "!!" goes, while the accent stays and case is
        // lowered.
        QTest::newRow("accents kept, punctuation out") << "Caffè  Nero!!" << "caffè nero";
        // A name made only of a legal form normalises to empty, as a blank one does.
        QTest::newRow("only a form") << "S.r.l." << "";
        QTest::newRow("blank") << "   " << "";
    }
    void normalizzaNome()
    {
        QFETCH(QString, nome);
        QFETCH(QString, atteso);
        // normalizzaNome is static on LettoreIntestazione, so these rule tests need no app.
        QCOMPARE(LettoreIntestazione::normalizzaNome(nome), atteso);
    }

    void partitaIva_data()
    {
        QTest::addColumn<QString>("testo");
        QTest::addColumn<QString>("pulita");
        QTest::addColumn<bool>("coerente");
        QTest::addColumn<QString>("errore");
        // Across these rows, pulisciPartitaIva drops an IT prefix, blanks and dots but keeps other
        // letters such as DE. partitaIvaCoerente needs eleven digits that pass the check.
        // erroreIva speaks only for all-digit input of the wrong length or check digit.
        QTest::newRow("IT prefix and blanks") << "it 123 456 789 03" << "12345678903" << true << "";
        // Check digit: odd places 0+2+4+6+8 give 20, and even places doubled and digit-summed give
        // 2+6+1+5+9=23. The total is 43, so the check digit is (10 − 3) = 7.
        QTest::newRow("plain valid") << "01234567897" << "01234567897" << true << "";
        QTest::newRow("valid, dots") << "111.111.111.15" << "11111111115" << true << "";
        // These are kVat's digits ending in 1 where the check gives 3, so the length is right but
        // the check fails.
        QTest::newRow("wrong check digit") << "12345678901" << "12345678901" << false << "Non torna: controlla le cifre";
        QTest::newRow("ten digits") << "1234567890" << "1234567890" << false << "Undici cifre (ne hai scritte 10)";
        // Twelve digits are left once the IT prefix is stripped, so the count in the message is
        // taken from the cleaned text.
        QTest::newRow("twelve digits") << "IT123456789031" << "123456789031" << false << "Undici cifre (ne hai scritte 12)";
        // A foreign number is kept, upper-cased and compacted, is not coherent, and gets no
        // message either.
        QTest::newRow("foreign number") << "DE 123.456.789" << "DE123456789" << false << "";
        QTest::newRow("letter among digits") << "1234567890A" << "1234567890A" << false << "";
        QTest::newRow("empty") << "" << "" << false << "";
        // Signs and blanks alone clean to empty, which is neither coherent nor an error.
        QTest::newRow("only blanks and signs") << " - . " << "" << false << "";
    }
    void partitaIva()
    {
        QFETCH(QString, testo);
        QFETCH(QString, pulita);
        QFETCH(bool, coerente);
        QFETCH(QString, errore);
        QCOMPARE(LettoreIntestazione::pulisciPartitaIva(testo), pulita);
        // All three functions get the raw text, not the cleaned one, so each must do its own
        // cleaning.
        QCOMPARE(LettoreIntestazione::partitaIvaCoerente(testo), coerente);
        QCOMPARE(erroreIva(testo), errore);
    }

    void ricerca_data()
    {
        QTest::addColumn<QString>("ricerca");
        QTest::addColumn<bool>("trovato");
        // Matched against "Rossi & C. S.n.c." with kVat. Names are compared after normalisation,
        // so a different legal form still finds Rossi.
        QTest::newRow("name with another company form") << "rossi srl" << true;
        QTest::newRow("part of the name") << "ROSS" << true;
        QTest::newRow("other name") << "bianchi" << false;
        // "45" does occur inside kVat yet finds nothing, while "456" matches through the VAT, so
        // digits reach the VAT only from three on.
        QTest::newRow("two digits: name only") << "45" << false;
        QTest::newRow("three digits: VAT") << "456" << true;
        QTest::newRow("digits not in the VAT") << "999" << false;
        // A query that normalises to nothing, such as a bare legal form or punctuation, matches
        // this supplier.
        QTest::newRow("only a company form") << "s.r.l." << true;
        QTest::newRow("only punctuation") << "..." << true;
    }
    void ricerca()
    {
        QFETCH(QString, ricerca);
        QFETCH(bool, trovato);
        Fornitore f;
        f.nome = QStringLiteral("Rossi & C. S.n.c.");
        f.partitaIva = kVat;
        // A pure function of one supplier and the query text, with no list or app involved.
        QCOMPARE(fornitoreCorrisponde(f, ricerca), trovato);
    }

    void sottotitoli()
    {
        Fornitore f;
        // A default Fornitore has no VAT, no products and no last delivery, so only the count part
        // appears. It is plural even for zero.
        QCOMPARE(sottotitoloFornitore(f), QStringLiteral("0 prodotti in magazzino"));
        f.partitaIva = kVat;
        f.prodottiAttivi = 1;
        f.ultimaBolla = QDateTime(QDate(2025, 3, 5), QTime(9, 30));
        // Parts join with " · " in the order VAT, product count, last delivery date as dd/MM/yyyy.
        // A count of 1 takes the singular.
        QCOMPARE(sottotitoloFornitore(f), QStringLiteral("P.IVA 12345678903 · 1 prodotto in magazzino · ultima bolla 05/03/2025"));
        f.prodottiAttivi = 4;
        // ultimaBolla is optional, and resetting it drops the date part.
        f.ultimaBolla.reset();
        QCOMPARE(sottotitoloFornitore(f), QStringLiteral("P.IVA 12345678903 · 4 prodotti in magazzino"));

        QCOMPARE(righeBolla(1), QStringLiteral("1 prodotto"));
        // The count may arrive as a number or as a string of digits, and a null JSON value reads
        // as zero.
        QCOMPARE(righeBolla(QStringLiteral("1")), QStringLiteral("1 prodotto"));
        QCOMPARE(righeBolla(0), QStringLiteral("0 prodotti"));
        QCOMPARE(righeBolla(QJsonValue()), QStringLiteral("0 prodotti"));

        // Without a summary (nullopt) only the search hint shows. With one, its "attivi" count is
        // put in front.
        QCOMPARE(sottotitoloMagazzino(std::nullopt), QStringLiteral("cerca per nome, lotto o fornitore"));
        QCOMPARE(sottotitoloMagazzino(QJsonObject{{QStringLiteral("attivi"), 1}}), QStringLiteral("1 prodotto · cerca per nome, lotto o fornitore"));
        QCOMPARE(sottotitoloMagazzino(QJsonObject{{QStringLiteral("attivi"), 0}}), QStringLiteral("0 prodotti · cerca per nome, lotto o fornitore"));
        // There are three states. Not loaded gives the general line, an empty list gives the
        // "first delivery note" line, and a loaded list gives its size, singular for one.
        QCOMPARE(sottotitoloFornitori(std::nullopt), QStringLiteral("Chi ti porta la merce, con le sue bolle e i suoi prodotti"));
        QCOMPARE(sottotitoloFornitori(QList<Fornitore>()), QStringLiteral("Nascono dalla prima bolla che fotografi"));
        QCOMPARE(sottotitoloFornitori(QList<Fornitore>{f}), QStringLiteral("1 fornitore · le loro bolle e i loro prodotti"));
        QCOMPARE(sottotitoloFornitori(QList<Fornitore>{f, f, f}), QStringLiteral("3 fornitori · le loro bolle e i loro prodotti"));

        // Each part is trimmed and they join as "street - postcode city (province)".
        QCOMPARE(indirizzoDalRegistro(QJsonObject{{QStringLiteral("indirizzo"), QStringLiteral(" Via Roma 1 ")},
                                                  {QStringLiteral("cap"), QStringLiteral("37100")},
                                                  {QStringLiteral("citta"), QStringLiteral("Verona")},
                                                  {QStringLiteral("provincia"), QStringLiteral("VR")}}),
                 QStringLiteral("Via Roma 1 - 37100 Verona (VR)"));
        // Missing or blank parts drop out together with their separators, so a lone city has no
        // dangling parentheses.
        QCOMPARE(indirizzoDalRegistro(QJsonObject{{QStringLiteral("citta"), QStringLiteral("Verona")}, {QStringLiteral("provincia"), QStringLiteral(" ")}}),
                 QStringLiteral("Verona"));
        // A null street with nothing else yields an empty string.
        QCOMPARE(indirizzoDalRegistro(QJsonObject{{QStringLiteral("indirizzo"), QJsonValue()}}), QString());
    }

    void collegamenti_data()
    {
        QTest::addColumn<QString>("telefono");
        QTest::addColumn<QString>("tel");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("mailto");
        // The tel: link keeps only '+' and digits from the typed number. "n/d" has no digits and
        // yields an empty URL, while a lone "+" still gives "tel:+".
        QTest::newRow("plain") << "+39 045-123 45 67" << "tel:+390451234567" << "info@valle.it" << "mailto:info@valle.it";
        // From here on, an e-mail with a query, ampersand, fragment, blank, line break, second or
        // missing at sign, or nothing before the at sign is refused with an empty URL rather than
        // cleaned up.
        QTest::newRow("query of extra headers") << "045 (123) 4567" << "tel:0451234567" << "a@b.it?bcc=spia@x.it" << "";
        QTest::newRow("ampersand") << "tel. 045/12" << "tel:04512" << "a@b.it&subject=x" << "";
        QTest::newRow("fragment") << "n/d" << "" << "a@b.it#x" << "";
        QTest::newRow("blank inside") << "" << "" << "a b@c.it" << "";
        QTest::newRow("line break, header") << "+" << "tel:+" << "a@b.it\nBcc: x@y.it" << "";
        QTest::newRow("two at signs") << "1" << "tel:1" << "a@b@c.it" << "";
        QTest::newRow("no at sign") << "1" << "tel:1" << "mario.rossi" << "";
        QTest::newRow("nothing before the at") << "1" << "tel:1" << "@b.it" << "";
        // An otherwise well-formed address is kept but percent-encoded in its local part: ':'
        // becomes %3A and '%' becomes %25, so the scheme stays mailto.
        QTest::newRow("scheme and percent encoded") << "1" << "tel:1" << "javascript:x%0A@b.it"
                                                     << "mailto:javascript%3Ax%250A@b.it";
        // Non-ASCII letters are encoded as their UTF-8 bytes.
        QTest::newRow("non-ASCII encoded") << "1" << "tel:1" << "ünì@b.it" << "mailto:%C3%BCn%C3%AC@b.it";
    }
    void collegamenti()
    {
        QFETCH(QString, telefono);
        QFETCH(QString, tel);
        QFETCH(QString, email);
        QFETCH(QString, mailto);
        // FullyEncoded shows exactly the text a URL opener would receive.
        QCOMPARE(indirizzoTelefono(telefono).toString(QUrl::FullyEncoded), tel);
        const QUrl url = indirizzoEmail(email);
        QCOMPARE(url.toString(QUrl::FullyEncoded), mailto);
        // For each accepted address, the scheme is mailto and neither a query nor a fragment
        // survived. In a mailto link, those parts could add headers.
        if (!url.isEmpty()) {
            QCOMPARE(url.scheme(), QStringLiteral("mailto"));
            QVERIFY(!url.hasQuery());
            QVERIFY(!url.hasFragment());
        }
    }

    // ---- the list ----

    void listaCercaDaSeiFornitori()
    {
        Fornitori f;
        // Five suppliers exist before the list opens. A sixth comes later to exercise a reload.
        const char *nomi[] = {"Rossi & C. S.n.c.", "Alfa S.r.l.", "Beta", "Gamma", "Delta"};
        for (const char *nome : nomi)
            f.crea(QString::fromUtf8(nome));
        f.apriLista();
        ListaDipinta *lista = f.lista(QStringLiteral("fornitoriLista"));
        QVERIFY(lista);
        QCOMPARE(lista->count(), 5);
        // With five rows the search field stays hidden. It is found once the sixth supplier has
        // loaded.
        QVERIFY(!f.app.visible(QStringLiteral("fornitoriCerca")));
        // No room is kept for the hidden search field: the first card starts right under the bar.
        auto *barra = f.app.visible(QStringLiteral("fornitoriBarra"));
        QVERIFY(barra);
        const int sottoLaBarra = barra->mapTo(&f.app.window, QPoint(0, barra->height())).y();
        const int primaScheda = lista->mapTo(&f.app.window, lista->rettangoloRiga(0).topLeft()).y();
        // The gap is measured in window coordinates from the bar's bottom edge to the first row's
        // top, and up to 16 pixels of margin is accepted.
        QVERIFY2(primaScheda - sottoLaBarra <= 16, qPrintable(QString::number(primaScheda - sottoLaBarra)));
        QCOMPARE(lista->righe().at(0).sottotitolo, QStringLiteral("0 prodotti in magazzino"));

        const Fornitore epsilon = f.crea(QStringLiteral("Epsilon"), kVat);
        // The open list picks up the new supplier after notifyDataChanged. The wait gives the
        // reload time to land.
        notifyDataChanged(f.app.scope());
        QVERIFY(waitFor([&] { return lista->count() == 6; }));
        auto *cerca = f.app.visible<QLineEdit>(QStringLiteral("fornitoriCerca"));
        QVERIFY(cerca);
        // Filtering follows setText without any event loop turn, so the counts are checked
        // immediately.
        cerca->setText(QStringLiteral("rossi srl"));
        QCOMPARE(lista->count(), 1);
        QCOMPARE(lista->righe().at(0).titolo, QStringLiteral("Rossi & C. S.n.c."));
        // iniziale is the first letter of the title.
        QCOMPARE(lista->righe().at(0).iniziale, QStringLiteral("R"));
        cerca->setText(QStringLiteral("nessuno così"));
        // A search with no match leaves the list empty but shows no empty-state message and keeps
        // the search field, so the query can still be edited.
        QCOMPARE(lista->count(), 0);
        QVERIFY(!f.app.visible(QStringLiteral("fornitoriVuoto")));
        QVERIFY(f.app.visible(QStringLiteral("fornitoriCerca")));
        // Only Epsilon has a VAT, and "456" is a three-digit run inside it.
        cerca->setText(QStringLiteral("456"));
        QCOMPARE(lista->count(), 1);
        QCOMPARE(lista->righe().at(0).sottotitolo, QStringLiteral("P.IVA 12345678903 · 0 prodotti in magazzino"));
        shot(f.app, QStringLiteral("fornitori_ricerca"));

        // A tap opens the card over the list.
        f.click(lista, 0);
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.scheda()->fornitoreId(), epsilon.id);
    }

    void listaVuotaEErrore()
    {
        Fornitori f;
        // A fresh fixture has no suppliers, so the list ends in its empty state.
        f.apriLista();
        QVERIFY(f.app.visible(QStringLiteral("fornitoriVuoto")));
        QVERIFY(f.testo(QStringLiteral("fornitoriVuotoTesto")).startsWith(QStringLiteral("Nascono da soli dal ricevimento merce")));
        shot(f.app, QStringLiteral("fornitori_vuoto"));

        // Makes the list GET fail with 500. The message shown is the server's "error" text after a
        // fixed prefix.
        f.app.server().script(QStringLiteral("GET"), kFornitori, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}}));
        notifyDataChanged(f.app.scope());
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitoriErrore")); }));
        QCOMPARE(f.testo(QStringLiteral("fornitoriErrore")), QStringLiteral("Fornitori non caricati: Guasto"));
        // The error replaces the empty message rather than appearing beside it.
        QVERIFY(!f.app.visible(QStringLiteral("fornitoriVuoto")));
    }

    // ---- the form ----

    // A person adds a supplier found in the registry, lands on its card, and later reaches its
    // delivery note from the goods hub.
    void nuovoFornitoreDalRegistro()
    {
        Fornitori f;
        f.apriLista();
        QVERIFY(f.apriModulo());
        QCOMPARE(f.testo(QStringLiteral("foglioTitolo")), QStringLiteral("Nuovo fornitore"));
        QCOMPARE(f.app.visible<QPushButton>(QStringLiteral("fornitoreConferma"))->text(), QStringLiteral("Aggiungi"));
        // The registry button appears only once the VAT field holds a valid number. An invalid one
        // hides it again (see registro).
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreRegistro")));
        // Even gaps: from each field to the label of the next one.
        const auto gap = [&f](const QString &field, const QString &nextLabel) {
            QWidget *edit = f.app.visible(field);
            QWidget *label = f.app.visible(nextLabel);
            return label->mapTo(&f.app.window, QPoint()).y() - edit->mapTo(&f.app.window, QPoint(0, edit->height())).y();
        };
        const QList<int> gaps{gap(QStringLiteral("fornitoreNome"), QStringLiteral("fornitorePivaEtichetta")),
                              gap(QStringLiteral("fornitorePiva"), QStringLiteral("fornitoreIndirizzoEtichetta")),
                              gap(QStringLiteral("fornitoreIndirizzo"), QStringLiteral("fornitoreTelefonoEtichetta")),
                              gap(QStringLiteral("fornitoreTelefono"), QStringLiteral("fornitoreNoteEtichetta"))};
        // QList(4, x) holds four copies of the first gap, so all four gaps must be equal.
        QCOMPARE(gaps, QList<int>(4, gaps.first()));
        // The length error shows inline while typing, before any confirm. The count of 10 is taken
        // after the prefix and blanks are dropped.
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("it 123 456 789 0"));
        QCOMPARE(f.testo(QStringLiteral("fornitorePivaErrore")), QStringLiteral("Undici cifre (ne hai scritte 10)"));
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("it 123 456 789 03"));
        QVERIFY(!f.app.visible(QStringLiteral("fornitorePivaErrore")));
        auto *registro = f.app.visible<QToolButton>(QStringLiteral("fornitoreRegistro"));
        QVERIFY(registro);
        // The registry answer for kVat fills name and address with the official record, replacing
        // what the fields held.
        QTest::mouseClick(registro, Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitorePivaAiuto")); }));
        QCOMPARE(f.testo(QStringLiteral("fornitorePivaAiuto")), QStringLiteral("Trovata nel registro europeo: nome e indirizzo sono quelli ufficiali."));
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->text(), QStringLiteral("CASEIFICIO VALLE VERDE SRL"));
        // The address comes back already joined in the format that indirizzoDalRegistro produces.
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitoreIndirizzo"))->text(), QStringLiteral("VIA DEI PASCOLI 12 - 37100 VERONA (VR)"));
        // The surrounding blanks are trimmed before sending, as the POST body shows.
        f.scrivi(QStringLiteral("fornitoreTelefono"), QStringLiteral(" +39 045 1234567 "));
        shot(f.app, QStringLiteral("fornitori_modulo_registro"));
        // Saving a new supplier closes the sheet and opens that supplier's card.
        f.conferma();

        QVERIFY(f.attendiScheda());
        // Exactly one POST proves a single save, and last() is that request.
        const auto sent = f.app.server().received(QStringLiteral("POST"), kFornitori);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.last().jsonObject();
        QCOMPARE(body.value(QStringLiteral("nome")).toString(), QStringLiteral("CASEIFICIO VALLE VERDE SRL"));
        // The body carries the cleaned VAT, without the IT prefix and blanks that were typed.
        QCOMPARE(body.value(QStringLiteral("partita_iva")).toString(), kVat);
        QCOMPARE(body.value(QStringLiteral("telefono")).toString(), QStringLiteral("+39 045 1234567"));
        QCOMPARE(body.value(QStringLiteral("note")).toString(), QString());
        const qint64 id = f.scheda()->fornitoreId();
        // The id comes from the server's answer, so a positive value means a stored record.
        QVERIFY(id > 0);
        QCOMPARE(f.testo(QStringLiteral("fornitoriTitolo")), QStringLiteral("CASEIFICIO VALLE VERDE SRL"));
        QCOMPARE(f.testo(QStringLiteral("fornitorePiva")), QStringLiteral("P.IVA 12345678903"));
        QCOMPARE(f.testo(QStringLiteral("fornitoreNessunaBolla")), QStringLiteral("Nessuna bolla registrata con questo fornitore."));
        shot(f.app, QStringLiteral("fornitore_scheda_nuova"));

        // A delivery from it, then the hub.
        RigaBolla riga;
        riga.prodotto = QStringLiteral("Mozzarella");
        riga.lotto = QStringLiteral("L7");
        riga.scadenza = f.app.api.clock().now().date().addDays(5);
        riga.spuntata = true;
        HaccpApi::RicevimentoOptions options;
        // The note is tied to the supplier by id; the name is passed as well.
        options.fornitoreId = id;
        await(f.app.haccp().registraRicevimento(QStringLiteral("CASEIFICIO VALLE VERDE SRL"), QStringLiteral("A-15"), {riga}, options));
        // The hub is reached by route, so the note must come from a fresh load there.
        f.app.router().go(QStringLiteral("/merce"));
        QVERIFY(waitFor([&] {
            auto *l = f.lista(QStringLiteral("merceBolle"));
            // Waits for both the note list and the suppliers' subtitle, which load separately. A
            // subtitle starting with '1' means the count line is shown, not the general one.
            return l && l->count() == 1 && f.testo(QStringLiteral("merceFornitoriSottotitolo")).startsWith(u'1');
        }));
        ListaDipinta *bolle = f.lista(QStringLiteral("merceBolle"));
        QCOMPARE(bolle->righe().at(0).titolo, QStringLiteral("CASEIFICIO VALLE VERDE SRL"));
        // The subtitle reads "n. <number> · <date> · <lines>". The date part is left out of the
        // check because it follows the clock.
        QVERIFY(bolle->righe().at(0).sottotitolo.startsWith(QStringLiteral("n. A-15 · ")));
        QVERIFY(bolle->righe().at(0).sottotitolo.endsWith(QStringLiteral(" · 1 prodotto")));
        QCOMPARE(f.testo(QStringLiteral("merceFornitoriSottotitolo")), QStringLiteral("1 fornitore · le loro bolle e i loro prodotti"));
        shot(f.app, QStringLiteral("merce_hub"));
        // A note tied to a supplier opens that supplier's card.
        f.click(bolle, 0);
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.scheda()->fornitoreId(), id);
        QVERIFY(waitFor([&] { return f.lista(QStringLiteral("fornitoreBolle")); }));
        // The card heads its notes with their count and lists products with lot and expiry.
        QCOMPARE(f.testo(QStringLiteral("fornitoreTitoloBolle")), QStringLiteral("Bolle (1)"));
        QCOMPARE(f.lista(QStringLiteral("fornitoreBolle"))->righe().at(0).titolo, QStringLiteral("Bolla n. A-15"));
        QCOMPARE(f.lista(QStringLiteral("fornitoreProdotti"))->righe().at(0).titolo, QStringLiteral("Mozzarella"));
        QVERIFY(f.lista(QStringLiteral("fornitoreProdotti"))->righe().at(0).sottotitolo.startsWith(QStringLiteral("lotto L7 · scade il ")));
        shot(f.app, QStringLiteral("fornitore_scheda_bolle"));
    }

    // What was typed in the form is not dropped by Escape or a click outside without a question;
    // an untouched form just closes.
    void moduloChiedePrimaDiUscire()
    {
        Fornitori f;
        f.apriLista();
        // Keyboard events and focus checks need this window to be the active one.
        QApplication::setActiveWindow(&f.app.window);
        // A lambda so each call looks for the question again; the tests treat null as no question
        // shown.
        auto dialogo = [&f] { return domandaMostrata(f.app.window); };
        QWidget *modulo = f.apriModulo();
        QVERIFY(modulo);
        // Escape on an untouched new form closes it at once without asking.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("moduloFornitore")); }));
        QVERIFY(!dialogo());

        modulo = f.apriModulo();
        QVERIFY(modulo);
        // The name field receives focus after the sheet shows. QTRY polls because focus may arrive
        // a little later.
        QTRY_VERIFY(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->hasFocus());
        // Real keystrokes change the form, which turns the following Escape into a question.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Caseificio"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return dialogo() != nullptr; }));
        QCOMPARE(dialogo()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        // "Resta" keeps the form and what was typed.
        QTest::mouseClick(dialogo()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return dialogo() == nullptr; }));
        settle();
        QVERIFY(f.app.visible(QStringLiteral("moduloFornitore")));
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->text(), QStringLiteral("Caseificio"));
        // A click outside asks too; leaving drops the form and sends nothing.
        BottomSheet::of(modulo)->dismiss();
        QVERIFY(waitFor([&] { return dialogo() != nullptr; }));
        // confermaOk is the "leave" answer. The sheet closes and no POST is sent.
        QTest::mouseClick(dialogo()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("moduloFornitore")); }));
        QCOMPARE(f.posts(), 0);
    }

    // The form opened on a stored supplier starts filled in: left as it opened, Escape closes it at
    // once; after a change Escape asks, "Resta" keeps the change and leaving sends nothing.
    void moduloModificaChiedeSoloDopoUnCambio_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::newRow("untouched") << QString();
        QTest::newRow("name") << QStringLiteral("fornitoreNome");
        QTest::newRow("vat number") << QStringLiteral("fornitorePiva");
        QTest::newRow("e-mail") << QStringLiteral("fornitoreEmail");
    }
    void moduloModificaChiedeSoloDopoUnCambio()
    {
        QFETCH(QString, campo);
        Fornitori f;
        CampiFornitore c = campi(QStringLiteral("Ortofrutta Sole"), QStringLiteral("01234567897"));
        c.email = QStringLiteral("ordini@sole.it");
        // The e-mail is set so that every field listed in the data starts non-empty.
        const Fornitore sole = await(f.app.haccp().creaFornitore(c)).fornitore;
        QApplication::setActiveWindow(&f.app.window);
        // The card is opened by route with the id, then its edit button opens the form.
        f.app.router().go(QStringLiteral("/fornitori/%1").arg(sole.id));
        QVERIFY(f.attendiScheda());
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreModifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("moduloFornitore")); }));
        settle();
        const auto dialogo = [&f] { return domandaMostrata(f.app.window); };
        // The "untouched" row has an empty campo, so no field is edited.
        auto *edit = campo.isEmpty() ? nullptr : f.app.visible<QLineEdit>(campo);
        QVERIFY(campo.isEmpty() || edit);
        if (edit) {
            QVERIFY(!edit->text().isEmpty());
            edit->setFocus();
            // end(false) moves the cursor to the end without selecting, so the typed "x" appends
            // instead of replacing the stored value.
            edit->end(false);
            QTest::keyClicks(edit, QStringLiteral("x"));
        }
        // The text after the change, compared again after "Resta" to show nothing was lost.
        const QString scritto = edit ? edit->text() : QString();
        QWidget *focus = QApplication::focusWidget();
        // Escape goes to the focused widget, or to the sheet itself when nothing has focus, as in
        // the untouched row.
        QTest::keyClick(focus ? focus : f.app.visible(QStringLiteral("moduloFornitore")), Qt::Key_Escape);
        settle();
        if (!edit) {
            QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("moduloFornitore")); }));
            QVERIFY(!dialogo());
            return;
        }
        QVERIFY(waitFor([&] { return dialogo() != nullptr; }));
        QCOMPARE(dialogo()->findChild<QLabel *>(QStringLiteral("confermaTitolo"))->text(), QStringLiteral("Uscire senza salvare?"));
        QTest::mouseClick(dialogo()->findChild<QPushButton *>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        // Waits until no dialog named confermaDialog is left among the window's children.
        QVERIFY(waitFor([&] { return f.app.window.findChildren<QDialog *>(QStringLiteral("confermaDialog")).isEmpty(); }));
        QVERIFY(f.app.visible(QStringLiteral("moduloFornitore")));
        QCOMPARE(edit->text(), scritto);
        // A second Escape asks again, since the change is still in the field.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(waitFor([&] { return dialogo() != nullptr; }));
        QTest::mouseClick(dialogo()->findChild<QPushButton *>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("moduloFornitore")); }));
        // Leaving after a change sends no PUT for this supplier.
        QCOMPARE(f.app.requests(QStringLiteral("PUT"), kFornitori + QStringLiteral("/%1").arg(sole.id)), 0);
    }

    void moduloRifiuta_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("piva");
        QTest::addColumn<QString>("errore");
        // A single letter between blanks gets the same refusal as a missing name.
        QTest::newRow("one letter") << " A " << "" << "Serve il nome del fornitore.";
        // The form's message wraps erroreIva's text, with its first letter lower-cased and a full
        // stop added, in "La partita IVA non va: …".
        QTest::newRow("check digit") << "Alfa" << "12345678901" << "La partita IVA non va: non torna: controlla le cifre.";
        QTest::newRow("ten digits") << "Alfa" << "1234567890" << "La partita IVA non va: undici cifre (ne hai scritte 10).";
    }
    void moduloRifiuta()
    {
        QFETCH(QString, nome);
        QFETCH(QString, piva);
        QFETCH(QString, errore);
        Fornitori f;
        f.apriLista();
        QVERIFY(f.apriModulo());
        f.scrivi(QStringLiteral("fornitoreNome"), nome);
        f.scrivi(QStringLiteral("fornitorePiva"), piva);
        f.conferma();
        QCOMPARE(f.erroreModulo(), errore);
        // The refusal happens before any request: no POST reaches the server and the sheet stays
        // open.
        QCOMPARE(f.posts(), 0);
        QVERIFY(f.app.visible(QStringLiteral("moduloFornitore")));
    }

    void moduloPartitaIvaEsteraEFallimento()
    {
        Fornitori f;
        f.apriLista();
        QVERIFY(f.apriModulo());
        f.scrivi(QStringLiteral("fornitoreNome"), QStringLiteral("Käserei Alpen"));
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("de 123.456.789"));
        // Foreign input gets no inline error, matching erroreIva's empty result for "DE" numbers.
        QVERIFY(!f.app.visible(QStringLiteral("fornitorePivaErrore")));
        // A refusal keeps the sheet and what was typed.
        f.app.server().script(QStringLiteral("POST"), kFornitori, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Archivio pieno")}}));
        f.conferma();
        // A server refusal shows the "error" text as is, without a prefix.
        QCOMPARE(f.erroreModulo(), QStringLiteral("Archivio pieno"));
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->text(), QStringLiteral("Käserei Alpen"));
        // The POST did go out, with the VAT cleaned to "DE" plus digits.
        QCOMPARE(f.app.server().received(QStringLiteral("POST"), kFornitori).last().jsonObject().value(QStringLiteral("partita_iva")).toString(),
                 QStringLiteral("DE123456789"));
    }

    void giaPresenteApreQuelloEsistente()
    {
        Fornitori f;
        const Fornitore esistente = f.crea(QStringLiteral("Latteria Rossi"), kVat);
        f.apriLista();
        QVERIFY(f.apriModulo());
        f.scrivi(QStringLiteral("fornitoreNome"), QStringLiteral("Rossi latte"));
        // Same VAT as the stored supplier, with an IT prefix, under a name that normalises
        // differently. The match can only come from the VAT.
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("IT") + kVat);
        f.conferma();
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.scheda()->fornitoreId(), esistente.id);
        // The existing card opens instead of a new one, and the snack names the stored supplier.
        QCOMPARE(f.app.snack(), QStringLiteral("Era già fra i fornitori: Latteria Rossi"));
    }

    void registro_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("risposta");
        QTest::addColumn<QString>("suggerimento");
        QTest::addColumn<QString>("nome");
        // In every row the typed name survives: not found, a message of the registry's own, a
        // blank official name, and a registry out of reach.
        QTest::newRow("not found") << 200 << QJsonObject{{QStringLiteral("trovata"), false}} << "Non trovata nel registro europeo." << "Mio nome";
        QTest::newRow("registry's message") << 200
                                            << QJsonObject{{QStringLiteral("trovata"), false}, {QStringLiteral("messaggio"), QStringLiteral("Servizio VIES fermo.")}}
                                            << "Servizio VIES fermo." << "Mio nome";
        QTest::newRow("found without a name") << 200
                                              << QJsonObject{{QStringLiteral("trovata"), true}, {QStringLiteral("ragione_sociale"), QStringLiteral("  ")},
                                                             {QStringLiteral("citta"), QStringLiteral("Ragusa")}}
                                              << "Trovata nel registro europeo: nome e indirizzo sono quelli ufficiali." << "Mio nome";
        // A non-200 reply shows the server's error after a fixed prefix.
        QTest::newRow("unreachable") << 503 << QJsonObject{{QStringLiteral("error"), QStringLiteral("Registro fermo")}}
                                     << "Registro non raggiunto: Registro fermo" << "Mio nome";
    }
    void registro()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, risposta);
        QFETCH(QString, suggerimento);
        QFETCH(QString, nome);
        Fornitori f;
        // The check digit holds here: the 1s in odd places give 5, the 1s in even places doubled
        // give 10, and a total of 15 makes the check 5. So the lookup button is offered.
        f.app.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/partita-iva/11111111115"), answer(status, risposta));
        f.apriLista();
        QVERIFY(f.apriModulo());
        f.scrivi(QStringLiteral("fornitoreNome"), QStringLiteral("Mio nome"));
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("11111111115"));
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreRegistro")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitorePivaAiuto")); }));
        QCOMPARE(f.testo(QStringLiteral("fornitorePivaAiuto")), suggerimento);
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome"))->text(), nome);
        // The button is enabled again after each answer, so the lookup can be repeated.
        QVERIFY(f.app.visible<QToolButton>(QStringLiteral("fornitoreRegistro"))->isEnabled());
        // Typing in the field again clears the hint.
        f.scrivi(QStringLiteral("fornitorePiva"), QStringLiteral("1111111111"));
        QVERIFY(!f.app.visible(QStringLiteral("fornitorePivaAiuto")));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreRegistro")));
    }

    // ---- the picker ----

    void sceltaFornitore()
    {
        Fornitori f;
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"), kVat);
        f.crea(QStringLiteral("Beta"));
        f.apriLista();
        QWidget *page = f.app.visible(QStringLiteral("FornitoriScreen"));

        // Without "no supplier", a supplier is picked from the list.
        std::optional<std::optional<Fornitore>> scelto;
        // The coroutine is started with spawn, so the test keeps driving the UI while the picker
        // waits for a choice.
        auto pick = [&](bool nessuno) -> QCoro::Task<> { scelto = co_await scegliFornitore(page, nessuno); };
        spawn(pick(false));
        QVERIFY(waitFor([&] {
            auto *l = f.lista(QStringLiteral("sceltaFornitoreLista"));
            return l && l->count() == 2;
        }));
        // Without the flag there is no "Nessun fornitore" button.
        QVERIFY(!f.app.visible(QStringLiteral("sceltaFornitoreNessuno")));
        ListaDipinta *lista = f.lista(QStringLiteral("sceltaFornitoreLista"));
        QCOMPARE(lista->righe().at(0).sottotitolo, QStringLiteral("P.IVA 12345678903"));
        // Picker rows show only the VAT as subtitle, and nothing when there is none.
        QCOMPARE(lista->righe().at(1).sottotitolo, QString());
        f.app.visible<QLineEdit>(QStringLiteral("sceltaFornitoreCerca"))->setText(QStringLiteral("zeta"));
        // A search without matches shows a message instead of a silent empty list.
        QCOMPARE(f.testo(QStringLiteral("sceltaFornitoreMessaggio")), QStringLiteral("Nessuno con questo nome."));
        f.app.visible<QLineEdit>(QStringLiteral("sceltaFornitoreCerca"))->setText(QString());
        // From the search field the keyboard reaches the list in two visible steps.
        f.app.visible(QStringLiteral("sceltaFornitoreCerca"))->setFocus();
        // Tab goes from the search field to the add button, then to the list.
        QTest::keyClick(f.app.window.focusWidget(), Qt::Key_Tab);
        QCOMPARE(f.app.window.focusWidget(), f.app.visible(QStringLiteral("sceltaFornitoreAggiungi")));
        QTest::keyClick(f.app.window.focusWidget(), Qt::Key_Tab);
        QCOMPARE(f.app.window.focusWidget(), lista);
        shot(f.app, QStringLiteral("fornitori_scelta"));
        f.click(lista, 0);
        QVERIFY(waitFor([&] { return scelto.has_value(); }));
        QVERIFY(scelto->has_value());
        QCOMPARE((*scelto)->id, alfa.id);

        // With it, "Nessun fornitore" answers the supplier of id 0.
        scelto.reset();
        spawn(pick(true));
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("sceltaFornitoreNessuno")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("sceltaFornitoreNessuno")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return scelto.has_value(); }));
        QVERIFY(scelto->has_value());
        QCOMPARE((*scelto)->id, 0);
        // "Nessun fornitore" yields a present value, the id-0 record from nessunFornitore(), not
        // an empty optional.
        QCOMPARE(**scelto, nessunFornitore());

        // Dismissed: nothing.
        scelto.reset();
        spawn(pick(true));
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("sceltaFornitore")); }));
        // Dismissal finishes the picker with an empty inner optional.
        BottomSheet::of(f.app.visible(QStringLiteral("sceltaFornitore")))->dismiss();
        QVERIFY(waitFor([&] { return scelto.has_value(); }));
        QVERIFY(!scelto->has_value());

        // "Aggiungi un fornitore" returns the new one.
        scelto.reset();
        spawn(pick(false));
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("sceltaFornitoreAggiungi")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("sceltaFornitoreAggiungi")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("moduloFornitore")); }));
        f.scrivi(QStringLiteral("fornitoreNome"), QStringLiteral("Gamma"));
        // Saving the nested form returns the new supplier and closes the picker too.
        f.conferma();
        QVERIFY(waitFor([&] { return scelto.has_value(); }));
        QVERIFY(scelto->has_value());
        QCOMPARE((*scelto)->nome, QStringLiteral("Gamma"));
        QVERIFY(!f.app.visible(QStringLiteral("sceltaFornitore")));
    }

    // ---- the card ----

    void archiviaSoloIlTitolare_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("archivia");
        QTest::newRow("manager") << ApiFixture::kManager << true;
        QTest::newRow("employee") << ApiFixture::kEmployee << false;
    }
    void archiviaSoloIlTitolare()
    {
        QFETCH(QString, email);
        QFETCH(bool, archivia);
        // Signs in with the row's account.
        Fornitori f(email);
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"));
        f.apriLista();
        f.click(f.lista(QStringLiteral("fornitoriLista")), 0);
        QVERIFY(f.attendiScheda());
        QVERIFY(f.app.visible(QStringLiteral("fornitoreModifica")));
        // Both roles can edit, and only the manager gets the archive button.
        QCOMPARE(f.app.visible(QStringLiteral("fornitoreArchivia")) != nullptr, archivia);
        // A supplier without VAT shows a placeholder, and empty address, phone and e-mail rows are
        // not shown at all.
        QCOMPARE(f.testo(QStringLiteral("fornitorePiva")), QStringLiteral("Partita IVA non indicata"));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreIndirizzo")));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreTelefono")));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreEmail")));
        // The employee row ends here, since the rest needs the archive button.
        if (!archivia)
            return;

        // Cancelled: nothing sent.
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreArchivia")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("confermaAnnulla")); }));
        // The question names the supplier.
        QCOMPARE(f.testo(QStringLiteral("confermaTitolo")), QStringLiteral("Archiviare Alfa?"));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("confermaAnnulla")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("confermaAnnulla")); }));
        settle();
        QCOMPARE(f.app.requests(QStringLiteral("DELETE"), kFornitori + QStringLiteral("/%1").arg(alfa.id)), 0);

        // The question opens on "Annulla": Return out of habit archives nothing.
        QApplication::setActiveWindow(&f.app.window);
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreArchivia")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("confermaAnnulla")); }));
        // Focus opens on Annulla, so the Return that follows cancels.
        QTRY_COMPARE(QApplication::focusWidget(), f.app.visible(QStringLiteral("confermaAnnulla")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("confermaAnnulla")); }));
        settle();
        QCOMPARE(f.app.requests(QStringLiteral("DELETE"), kFornitori + QStringLiteral("/%1").arg(alfa.id)), 0);
        QVERIFY(f.scheda());

        // A failure keeps the card.
        devserver::DevServer::Scripted guasto = answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}});
        // Only one DELETE fails, so the next attempt below reaches the real handler.
        guasto.times = 1;
        f.app.server().script(QStringLiteral("DELETE"), kFornitori + QStringLiteral("/%1").arg(alfa.id), guasto);
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreArchivia")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("confermaOk")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.snack() == QStringLiteral("Non riuscito: Guasto"); }));
        // The failure snack is flagged as an error, and the card stays open.
        QVERIFY(f.app.snackIsError());
        QVERIFY(f.scheda());

        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreArchivia")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("confermaOk")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("confermaOk")), Qt::LeftButton);
        // On success the snack names the supplier, the card closes back to the list, and the
        // reloaded list is empty.
        QVERIFY(waitFor([&] { return f.app.snack() == QStringLiteral("Alfa archiviato"); }));
        QVERIFY(waitFor([&] { return !f.scheda(); }));
        QVERIFY(f.app.visible(QStringLiteral("FornitoriScreen")));
        // The list no longer holds it.
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitoriVuoto")); }));
    }

    void schedaArchiviataEContatti()
    {
        Fornitori f;
        CampiFornitore c = campi(QStringLiteral("Ortofrutta Sole"), QStringLiteral("01234567897"));
        c.telefono = QStringLiteral("+39 0932-12 34 56");
        // An address carrying a query part; the card shows it as text and offers no mail button
        // for it.
        c.email = QStringLiteral("ordini@sole.it?bcc=spia@x.it");
        c.indirizzo = QStringLiteral("Contrada Favara 3, Ragusa");
        c.note = QStringLiteral("Consegna il martedì");
        const Fornitore sole = await(f.app.haccp().creaFornitore(c)).fornitore;
        // Archived before the card opens, so it shows its archived state.
        await(f.app.haccp().archiviaFornitore(sole.id));
        f.app.router().go(QStringLiteral("/fornitori/%1").arg(sole.id));
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.testo(QStringLiteral("fornitoreArchiviato")), QStringLiteral("Archiviato: non viene più proposto al ricevimento."));
        // An archived supplier cannot be archived again but can still be edited.
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreArchivia")));
        QVERIFY(f.app.visible(QStringLiteral("fornitoreModifica")));
        QCOMPARE(f.testo(QStringLiteral("fornitoreNote")), QStringLiteral("Consegna il martedì"));
        shot(f.app, QStringLiteral("fornitore_archiviato"));

        // The telephone opens as digits; the hostile address is only shown.
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("fornitoreTelefono")), Qt::LeftButton);
        // urlOpener records every URL asked to open. The phone is reduced to '+' and digits.
        QCOMPARE(f.app.api.platform().urlOpener().last(), QUrl(QStringLiteral("tel:+390932123456")));
        QVERIFY(!f.app.visible<QPushButton>(QStringLiteral("fornitoreEmail")));
        QCOMPARE(f.testo(QStringLiteral("fornitoreEmail")), QStringLiteral("ordini@sole.it?bcc=spia@x.it"));
        // Only the phone was opened, since the e-mail was never offered as a link.
        QCOMPARE(f.app.api.platform().urlOpener().opened.size(), 1);

        // Edit opens the form with its data; saving reloads the card.
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoreModifica")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("moduloFornitore")); }));
        QCOMPARE(f.testo(QStringLiteral("foglioTitolo")), QStringLiteral("Modifica fornitore"));
        QCOMPARE(f.app.visible<QLineEdit>(QStringLiteral("fornitorePiva"))->text(), QStringLiteral("01234567897"));
        // A clean address makes the mail button appear once the save has reloaded the card.
        f.scrivi(QStringLiteral("fornitoreEmail"), QStringLiteral("ordini@sole.it"));
        f.conferma();
        QVERIFY(waitFor([&] { return f.app.visible<QPushButton>(QStringLiteral("fornitoreEmail")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("fornitoreEmail")), Qt::LeftButton);
        QCOMPARE(f.app.api.platform().urlOpener().last(), QUrl(QStringLiteral("mailto:ordini@sole.it")));
        // Exactly one PUT for the edit.
        QCOMPARE(f.app.requests(QStringLiteral("PUT"), kFornitori + QStringLiteral("/%1").arg(sole.id)), 1);
    }

    // ---- the hub ----

    void hubUltimeBolle()
    {
        Fornitori f;
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"));
        // Seven notes go straight into the server's table, bypassing the API. created_at runs from
        // the 9th back to the 3rd of March, so i = 0 is the newest.
        auto &notes = f.app.server().store().table(QStringLiteral("ricevimenti"));
        for (int i = 0; i < 7; ++i) {
            QJsonObject note{{QStringLiteral("environment_id"), 1},
                             {QStringLiteral("fornitore"), i == 0 ? QStringLiteral("  ") : QStringLiteral("Alfa")},
                             {QStringLiteral("numero_bolla"), i == 1 ? QString() : QStringLiteral("B%1").arg(i)},
                             {QStringLiteral("righe"), i},
                             {QStringLiteral("created_at"), QStringLiteral("2025-03-0%1T08:00:00Z").arg(9 - i)}};
            // Only notes from i = 1 on carry a supplier id. The newest one has none.
            if (i > 0)
                note.insert(QStringLiteral("fornitore_id"), alfa.id);
            notes.insert(note);
        }
        // The supplier GET fails, so the hub must still show the notes and its general suppliers
        // line.
        f.app.server().script(QStringLiteral("GET"), kFornitori, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}}));
        f.app.router().go(QStringLiteral("/merce"));
        QVERIFY(waitFor([&] {
            auto *l = f.lista(QStringLiteral("merceBolle"));
            return l && l->count() > 0;
        }));
        settle();
        ListaDipinta *bolle = f.lista(QStringLiteral("merceBolle"));
        // Seven notes are stored, and the row count must equal MerceScreen::kUltimeBolle.
        QCOMPARE(bolle->count(), MerceScreen::kUltimeBolle);
        const RigaLista blank = bolle->righe().at(0);
        // The blank-supplier note gets a placeholder title and is not active. Its stored 08:00Z
        // shows as 09:00.
        QCOMPARE(blank.titolo, QStringLiteral("Fornitore non indicato"));
        QVERIFY(!blank.attiva);
        QCOMPARE(blank.sottotitolo, QStringLiteral("n. B0 · 09/03/2025 09:00 · 0 prodotti"));
        // Without a number, the subtitle starts at the date.
        QCOMPARE(bolle->righe().at(1).sottotitolo, QStringLiteral("08/03/2025 09:00 · 1 prodotto"));
        QVERIFY(bolle->righe().at(1).attiva);
        // A tap on the note without a supplier does nothing.
        f.click(bolle, 0);
        settle();
        QVERIFY(!f.scheda());

        // The suppliers' entry keeps its general line and still leads to the list.
        QVERIFY(waitFor([&] { return !f.testo(QStringLiteral("merceFornitoriSottotitolo")).isEmpty(); }));
        // With the supplier list failing, the subtitle falls back to the general line.
        QCOMPARE(f.testo(QStringLiteral("merceFornitoriSottotitolo")), QStringLiteral("Chi ti porta la merce, con le sue bolle e i suoi prodotti"));
        QVERIFY(f.app.visible(QStringLiteral("merceMagazzino"))->isEnabled());
        QVERIFY(waitFor([&] { return f.testo(QStringLiteral("merceMagazzinoSottotitolo")).startsWith(QStringLiteral("0 prodotti · ")); }));
        auto *entry = f.app.visible(QStringLiteral("merceFornitori"));
        entry->setFocus();
        // Return on the focused entry acts like a click.
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("FornitoriScreen")); }));
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitoriErrore")); }));
        // Back returns to the hub.
        QTest::mouseClick(f.app.visible<QToolButton>(QStringLiteral("fornitoriIndietro")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("MerceScreen")); }));

        // By keyboard: the second note leads to its supplier.
        ListaDipinta *lista = f.lista(QStringLiteral("merceBolle"));
        lista->setFocus();
        // Down moves the current row from 0 to 1, the newest note tied to Alfa.
        QTest::keyClick(lista, Qt::Key_Down);
        QCOMPARE(lista->corrente(), 1);
        QTest::keyClick(lista, Qt::Key_Return);
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.scheda()->fornitoreId(), alfa.id);
    }

    // ---- one write at a time, reloads, failures ----

    // A second press while the archive request is held asks nothing and sends nothing.
    void archiviaUnaVolta()
    {
        Fornitori f;
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"));
        f.app.router().go(QStringLiteral("/fornitori/%1").arg(alfa.id));
        QVERIFY(f.attendiScheda());
        const QString path = kFornitori + QStringLiteral("/%1").arg(alfa.id);
        // This answer is held: the DELETE stays pending until releaseHeld().
        f.app.server().script(QStringLiteral("DELETE"), path, answer(200, QJsonObject{{QStringLiteral("ok"), true}}, 1, -1));
        auto *archivia = f.app.visible<QToolButton>(QStringLiteral("fornitoreArchivia"));
        QTest::mouseClick(archivia, Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("confermaOk")); }));
        QTest::mouseClick(f.app.visible<QPushButton>(QStringLiteral("confermaOk")), Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.app.requests(QStringLiteral("DELETE"), path) == 1; }));
        // The archive button is disabled while the request is pending, so the second click opens
        // no question.
        QVERIFY(!archivia->isEnabled());
        QTest::mouseClick(archivia, Qt::LeftButton);
        settle();
        QVERIFY(!f.app.visible(QStringLiteral("confermaOk")));
        f.app.server().releaseHeld();
        QVERIFY(waitFor([&] { return f.app.snack() == QStringLiteral("Alfa archiviato"); }));
        // Still one DELETE after the release.
        QCOMPARE(f.app.requests(QStringLiteral("DELETE"), path), 1);
    }

    // The form's button is off while its save runs: Enter and a second click send nothing more.
    void salvaUnaVolta()
    {
        Fornitori f;
        f.apriLista();
        f.apriModulo();
        f.scrivi(QStringLiteral("fornitoreNome"), QStringLiteral("Beta"));
        const QJsonObject beta{{QStringLiteral("id"), 77}, {QStringLiteral("nome"), QStringLiteral("Beta")}};
        // A held answer: the POST stays pending until releaseHeld().
        f.app.server().script(QStringLiteral("POST"), kFornitori, answer(200, QJsonObject{{QStringLiteral("fornitore"), beta}}, 1, -1));
        auto *conferma = f.app.visible<QPushButton>(QStringLiteral("fornitoreConferma"));
        // A direct click rather than conferma(), whose wait for a re-enabled button cannot finish
        // while the reply is held.
        QTest::mouseClick(conferma, Qt::LeftButton);
        QVERIFY(waitFor([&] { return f.posts() == 1; }));
        QVERIFY(!conferma->isEnabled());
        QTest::mouseClick(conferma, Qt::LeftButton);
        // Return in the name field is the other way to confirm, and it is refused too.
        QTest::keyClick(f.app.visible<QLineEdit>(QStringLiteral("fornitoreNome")), Qt::Key_Return);
        settle();
        QCOMPARE(f.posts(), 1);
        f.app.server().releaseHeld();
        // After the release the save completes and the sheet closes, still after a single POST.
        QVERIFY(waitFor([&] { return !f.app.visible(QStringLiteral("moduloFornitore")); }));
        QCOMPARE(f.posts(), 1);
    }

    // The card that cannot load says why; F5 and the pull load it again once the backend is back.
    void schedaNonCaricata()
    {
        Fornitori f;
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"));
        const QString path = kFornitori + QStringLiteral("/%1").arg(alfa.id);
        // Only the first card GET fails. The reload finds the data, for two GETs in all.
        f.app.server().script(QStringLiteral("GET"), path, answer(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("Guasto")}}, 1));
        f.app.router().go(QStringLiteral("/fornitori/%1").arg(alfa.id));
        QVERIFY(f.attendiScheda());
        QCOMPARE(f.testo(QStringLiteral("fornitoreErrore")), QStringLiteral("Fornitore non caricato: Guasto"));
        // While failing, the title falls back to the generic "Fornitore" and both edit and archive
        // are hidden.
        QCOMPARE(f.testo(QStringLiteral("fornitoriTitolo")), QStringLiteral("Fornitore"));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreModifica")));
        QVERIFY(!f.app.visible(QStringLiteral("fornitoreArchivia")));
        // The pull is what triggers the second GET.
        tira(f.app.visible<QScrollArea>(QStringLiteral("fornitoreScorri")));
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("fornitoreDati")); }));
        QCOMPARE(f.testo(QStringLiteral("fornitoriTitolo")), QStringLiteral("Alfa"));
        QCOMPARE(f.app.requests(QStringLiteral("GET"), path), 2);
        QVERIFY(f.app.visible(QStringLiteral("fornitoreArchivia")));
    }

    // Pulling the list, the card and the hub down reloads what each shows.
    void tiraGiuRicarica()
    {
        Fornitori f;
        const Fornitore alfa = f.crea(QStringLiteral("Alfa"));
        f.apriLista();
        // Counts are taken before each pull, so a later increase shows the pull caused a new
        // request.
        qsizetype prima = f.app.requests(QStringLiteral("GET"), kFornitori);
        tira(f.app.visible<QScrollArea>(QStringLiteral("fornitoriScorri")));
        QVERIFY(waitFor([&] { return f.app.requests(QStringLiteral("GET"), kFornitori) > prima; }));

        const QString scheda = kFornitori + QStringLiteral("/%1").arg(alfa.id);
        f.app.router().go(QStringLiteral("/fornitori/%1").arg(alfa.id));
        QVERIFY(f.attendiScheda());
        prima = f.app.requests(QStringLiteral("GET"), scheda);
        tira(f.app.visible<QScrollArea>(QStringLiteral("fornitoreScorri")));
        QVERIFY(waitFor([&] { return f.app.requests(QStringLiteral("GET"), scheda) > prima; }));

        f.app.router().go(QStringLiteral("/merce"));
        // Waits until the hub's loading placeholder is gone, so the counts taken next already
        // include the first load.
        QVERIFY(waitFor([&] { return f.app.visible(QStringLiteral("MerceScreen")) && !f.app.visible(QStringLiteral("merceBolleAttesa")); }));
        settle();
        const QString bolle = QStringLiteral("/haccp/ricevimenti");
        const qsizetype bollePrima = f.app.requests(QStringLiteral("GET"), bolle);
        prima = f.app.requests(QStringLiteral("GET"), kFornitori);
        // A hub pull reloads both the notes and the supplier data behind its subtitle.
        tira(f.app.visible<QScrollArea>(QStringLiteral("merceScorri")));
        QVERIFY(waitFor([&] {
            return f.app.requests(QStringLiteral("GET"), bolle) > bollePrima && f.app.requests(QStringLiteral("GET"), kFornitori) > prima;
        }));
    }

    // A name of 300 characters is cut or wrapped: the window keeps its width on every goods page.
    void nomiLunghi_data()
    {
        QTest::addColumn<bool>("conSpazi");
        QTest::newRow("in words") << true;
        QTest::newRow("one piece") << false;
    }
    void nomiLunghi()
    {
        QFETCH(bool, conSpazi);
        // A narrower 800×700 window so any forced widening would show.
        Fornitori f(ApiFixture::kManager, QSize(800, 700));
        const Fornitore lungo = f.crea(nomeLungo(conSpazi));
        auto &notes = f.app.server().store().table(QStringLiteral("ricevimenti"));
        // The note number is also 300 characters, stressing the hub row and the card's note list.
        notes.insert(QJsonObject{{QStringLiteral("environment_id"), 1}, {QStringLiteral("fornitore"), lungo.nome},
                                 {QStringLiteral("fornitore_id"), lungo.id}, {QStringLiteral("numero_bolla"), nomeLungo(conSpazi)},
                                 {QStringLiteral("righe"), 1}, {QStringLiteral("created_at"), QStringLiteral("2025-03-04T08:00:00Z")}});
        // Takes the larger of the real width and the minimum size hint, so a layout that only
        // demands more width is caught too.
        const auto larghezza = [&] {
            settle();
            return std::max(f.app.window.width(), f.app.window.minimumSizeHint().width());
        };
        f.apriLista();
        QCOMPARE(f.lista(QStringLiteral("fornitoriLista"))->count(), 1);
        // Each page is checked against the starting 800 pixels.
        QVERIFY2(larghezza() <= 800, "list");
        f.click(f.lista(QStringLiteral("fornitoriLista")), 0);
        QVERIFY(f.attendiScheda());
        QVERIFY(f.app.visible(QStringLiteral("fornitoreDati")));
        QVERIFY2(larghezza() <= 800, "card");
        f.app.router().go(QStringLiteral("/merce"));
        QVERIFY(waitFor([&] {
            auto *l = f.lista(QStringLiteral("merceBolle"));
            return l && l->count() == 1;
        }));
        QVERIFY2(larghezza() <= 800, "hub");
    }
};

// QTEST_MAIN creates the QApplication and runs every slot. The .moc include provides the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_MAIN(TestFornitori)
#include "tst_fornitori.moc"
