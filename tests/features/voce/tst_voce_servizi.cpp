/*
 * Exercises ServiziVoce, the lookups and actions behind the voice sheet, against a development
 * server loaded with the kVenue data. Banco builds a window with its snack host and opens a bottom
 * sheet over contenuto in a detached coroutine. It then creates the services and the state and
 * scripts the two print endpoints to succeed. Lookup tests run comincia or a chooser and inspect
 * the form fields. Action tests fill the form, run conferma, and check the request bodies the
 * server received, the snack text, the sounds played and whether the sheet closed; fallisce breaks
 * any endpoint a test names.
 */
#include "features/voce/voce_servizi_impl.h"

#include "core/api/haccp_api.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "features/ricette/scheda_ricetta.h"
#include "support/api_fixture.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

// Today is the fake clock's first day, Wednesday 5 March 2025.
const QDate kOggi(2025, 3, 5);

// The venue the tests work in; "@oggi+N" are days from today.
const char *const kVenue = R"({
  "expiry_items": [
    {"id": 1, "environment_id": 1, "product_name": "Mozzarella fior di latte", "product_type": "finito", "batch_code": "L1",
     "expiry_date": "@oggi+3", "status": "active", "created_at": "@oggi-2 09:00", "lot_quantita": 3, "lot_residuo": 2.5, "lot_unita": "kg"},
    {"id": 2, "environment_id": 1, "product_name": "Mozzarella di bufala", "product_type": "finito",
     "expiry_date": "@oggi+2", "status": "active", "created_at": "@oggi-1 09:00", "lot_quantita": 1, "lot_residuo": 1, "lot_unita": "pz"},
    {"id": 3, "environment_id": 1, "product_name": "Uova fresche", "product_type": "finito", "batch_code": "UO-45",
     "expiry_date": "@oggi-1", "status": "active", "created_at": "@oggi-9 08:00", "lot_quantita": 12, "lot_residuo": 8, "lot_unita": "pz"},
    {"id": 4, "environment_id": 1, "product_name": "Ragù di carne", "product_type": "lavorato",
     "expiry_date": "@oggi+2", "status": "active", "created_at": "@oggi-1 18:00"},
    {"id": 5, "environment_id": 1, "product_name": "Lasagne", "product_type": "lavorato",
     "expiry_date": "@oggi+2", "status": "consumed", "created_at": "@oggi-1 18:00"}
  ],
  "recipes": [
    {"id": 1, "environment_id": 1, "name": "Ragù", "product_type": "lavorato", "default_expiry_days": 4, "is_active": true,
     "ingredients": [{"name": "Carne macinata"}, {"name": "Passata di pomodoro"}]}
  ],
  "ingredients": [
    {"id": 1, "environment_id": 1, "name": "Ragù", "default_days": 3},
    {"id": 2, "environment_id": 1, "name": "Farina 00", "default_days": 180}
  ],
  "checklist_templates": [
    {"id": 1, "environment_id": 1, "title": "Cucina", "frequency": "daily", "is_active": true, "created_at": "@oggi-9 07:00",
     "items_json": [{"description": "Forno", "required": true}, {"description": "Piani", "required": true}]},
    {"id": 2, "environment_id": 1, "title": "Bagno", "frequency": "daily", "is_active": true, "created_at": "@oggi-9 07:00",
     "items_json": [{"description": "Lavandini", "required": true}]},
    {"id": 3, "environment_id": 1, "title": "Celle", "frequency": "weekly", "is_active": true, "created_at": "@oggi-9 07:00",
     "items_json": [{"description": "Guarnizioni", "required": true}]}
  ],
  "checklist_logs": [
    {"id": 1, "environment_id": 1, "template_id": 3, "template_title": "Celle", "log_date": "@oggi-2",
     "items_json": [{"description": "Guarnizioni", "required": true, "checked": true}], "notes": null, "photo_urls_json": [],
     "status": "complete", "operator_name": "Mario", "completed_at": "@oggi-2 20:00", "updated_at": "@oggi-2 20:00",
     "superseded_by_id": null}
  ],
  "processi": [
    {"id": 1, "environment_id": 1, "tipo": "abbattimento", "prodotto": "Lasagne", "lotto": "P-1", "stato": "in_corso",
     "expiry_item_id": 5, "iniziato_at": "@adesso-25", "fine_prevista": "@adesso+65", "temp_iniziale": 75, "operator_name": "Mario"}
  ]
})";

// Held through shared_ptr, so a detached coroutine and the test both keep it alive, whichever
// finishes last.
struct Esito {
    bool fine = false;
};

// A voice sheet over a window with its snack bars, on the stand-in venue above. Labels print
// through the backend, which answers every print as done unless a test says otherwise.
struct Banco {
    ApiFixture f{ApiFixture::kManager};
    QWidget finestra;
    // QPointer turns null if the content widget is deleted along with the sheet, so later code can
    // tell it is gone.
    QPointer<QWidget> contenuto = new QWidget;
    // fine turns true once BottomSheet::open returns. chiuso() combines it with stato->aperto.
    std::shared_ptr<Esito> foglio = std::make_shared<Esito>();
    std::unique_ptr<ServiziVoce> servizi;
    std::unique_ptr<VoceSheetState> stato;

    Banco()
    {
        // The store reads time from the fixture clock. It is set before kVenue is loaded.
        f.server().store().setClock([this] { return f.clock().now(); });
        const QString errore = f.server().store().load(QJsonDocument::fromJson(kVenue).object());
        // load returns an empty string on success and error text otherwise.
        Q_ASSERT(errore.isEmpty());
        finestra.resize(900, 700);
        new SnackHost(&finestra, f.clock());
        finestra.show();
        // The sheet is opened without awaiting, so the constructor can go on. foglio records when
        // open returns.
        spawn([](QWidget *w, QWidget *c, std::shared_ptr<Esito> e) -> QCoro::Task<> {
            co_await BottomSheet::open(w, c);
            e->fine = true;
        }(&finestra, contenuto, foglio));
        // The services get the sheet's content widget, and the state is built over the services.
        // The destructor therefore resets them in reverse order before settling.
        servizi = std::make_unique<ServiziVoce>(f.scope(), contenuto);
        stato = std::make_unique<VoceSheetState>(f.scope(), *servizi);
        devserver::DevServer::Scripted stampata;
        stampata.body = QJsonObject{{QStringLiteral("ok"), true}};
        // Both print endpoints answer ok: true unless a test scripts a failure over them with
        // fallisce.
        f.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/custom"), stampata);
        f.server().script(QStringLiteral("POST"), QStringLiteral("/print/label/expiry"), stampata);
    }
    ~Banco()
    {
        stato.reset();
        servizi.reset();
        settle();
    }

    HaccpApi &api() { return *f.scope().haccpApi(); }
    // Scripts a 500 with ok false and error Guasto. The failure snacks quote that text after Non
    // fatto, or after the "è registrato, ma" phrases.
    void fallisce(const QString &metodo, const QString &percorso, int volte = 0)
    {
        devserver::DevServer::Scripted guasto;
        guasto.status = 500;
        guasto.body = QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Guasto")}};
        guasto.times = volte;
        f.server().script(metodo, percorso, guasto);
    }
    qsizetype richieste(const QString &metodo, const QString &percorso) { return f.server().received(metodo, percorso).size(); }
    // Returns the JSON body of each matching request in arrival order.
    QList<QJsonObject> corpi(const QString &metodo, const QString &percorso)
    {
        QList<QJsonObject> out;
        for (const devserver::Request &r : f.server().received(metodo, percorso))
            out.append(r.jsonObject());
        return out;
    }

    // Awaited to completion, so the test continues only after every lookup that comincia starts
    // has finished.
    void comincia(ComandoVocale comando) { await(servizi->comincia(*stato, std::move(comando))); }
    // Starts the confirmation; it may stop on a dialog the test answers.
    std::shared_ptr<Esito> conferma()
    {
        auto esito = std::make_shared<Esito>();
        spawn([](ServiziVoce &s, VoceSheetState &st, std::shared_ptr<Esito> e) -> QCoro::Task<> {
            co_await s.conferma(st);
            e->fine = true;
        }(*servizi, *stato, esito));
        return esito;
    }
    bool confermaFinita()
    {
        // For confirmations that need no dialog. It returns false if waitFor gives up before
        // conferma returns.
        const auto esito = conferma();
        return waitFor([&] { return esito->fine; });
    }

    [[nodiscard]] QFrame *snackFrame() const
    {
        // Snacks are found by object name, and only a visible one counts, so a snack that has gone
        // away reads as no snack.
        for (QFrame *frame : finestra.findChildren<QFrame *>(QStringLiteral("appSnack"))) {
            if (frame->isVisible())
                return frame;
        }
        return nullptr;
    }
    [[nodiscard]] QString snack() const
    {
        QFrame *frame = snackFrame();
        // The text comes from the appSnackText label inside the visible frame; it is an empty
        // QString when no snack shows.
        return frame ? frame->findChild<QLabel *>(QStringLiteral("appSnackText"))->text() : QString();
    }
    // Closed means the bottom sheet's open has returned and the state no longer reports aperto.
    [[nodiscard]] bool chiuso() const { return foglio->fine && !stato->aperto; }
    [[nodiscard]] QStringList suoni() { return f.platform().audio().played; }
};

// Builds a command with an optional quantity and a unit that defaults to pz.
ComandoVocale comando(TipoComando tipo, const QString &nome, std::optional<double> quanti = std::nullopt,
                      const QString &unita = QStringLiteral("pz"))
{
    ComandoVocale c;
    c.tipo = tipo;
    c.nome = nome;
    c.quantita = quanti;
    c.unita = unita;
    return c;
}

Proposta proposta(const QString &nome)
{
    Proposta p;
    p.nome = nome;
    return p;
}

// Builds a cleaning list for one template id and title. Every item is marked required and
// unchecked, like the items of kVenue.
DaPulire lista(qint64 id, const QString &titolo, const QStringList &voci)
{
    DaPulire d;
    d.modello.id = id;
    d.modello.title = titolo;
    for (const QString &v : voci)
        d.voci.append(ChecklistItem{v, true, false, std::nullopt});
    return d;
}

// Sorts the set into a list, so comparisons do not depend on QSet's iteration order.
QStringList ordinate(const QSet<QString> &chiavi)
{
    QStringList out(chiavi.begin(), chiavi.end());
    out.sort();
    return out;
}

// Reads today's logs through the API and returns the checked descriptions from every log of
// templateId.
QStringList spuntateNelLog(HaccpApi &api, qint64 templateId)
{
    const QList<ChecklistLog> logs = await(api.listChecklistLogs(kOggi, kOggi));
    QStringList out;
    for (const ChecklistLog &log : logs) {
        if (log.templateId != templateId)
            continue;
        for (const ChecklistItem &voce : log.items) {
            if (voce.checked)
                out.append(voce.description);
        }
    }
    return out;
}

} // namespace

class TestVoceServizi : public QObject {
    Q_OBJECT

private slots:
    // ---- lookups ----
    void candidatesConvertUnitsAndDecideTheQuantity_data();
    void candidatesConvertUnitsAndDecideTheQuantity();
    void useWithoutANameAsksNothing();
    void proposalsForRagu_data();
    void proposalsForRagu();
    void ordinalChoosers_data();
    void ordinalChoosers();
    void cleaningAnswers_data();
    void cleaningAnswers();
    void todaysCleaningSkipsWhatIsDoneForItsPeriod();
    void failedLoadsAreNeverEmptyLists_data();
    void failedLoadsAreNeverEmptyLists();
    void lateAnswersChangeNothing();
    void aSecondSearchKeepsTheCurrentNameAndTheQuantity();

    // ---- actions ----
    void newProductLabels_data();
    void newProductLabels();
    void failedLotClosesTheSheetAndASecondTapCreatesNothing();
    void loadSaysThePieces_data();
    void loadSaysThePieces();
    void openingLabel_data();
    void openingLabel();
    void endOfChilling_data();
    void endOfChilling();
    void expiredItemAsksFirst();
    void cleaningWithAClosedChecklist();
    void cleaningMergesAConcurrentEditOnce();
    void cleaningStoppedPartWayRetriesOnlyTheRest();
    void failures_data();
    void failures();
    void refusedBeforeSaving_data();
    void refusedBeforeSaving();
    void startChilling();
    void chosenIdeaOpensBeneathTheSheet();
};

// ---- lookups ----

void TestVoceServizi::candidatesConvertUnitsAndDecideTheQuantity_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<double>("quanti");
    QTest::addColumn<QString>("unita");
    QTest::addColumn<QString>("scelto");
    QTest::addColumn<QString>("quantita");
    QTest::addColumn<QString>("unitaForm");
    QTest::addColumn<bool>("usaQuantita");

    const int apertura = int(TipoComando::apertura);
    // Here 200 g meets a lot kept in kg, so the quantity is converted to 0,2 in the lot's unit and
    // used.
    QTest::newRow("200 g of a kg lot") << apertura << "Mozzarella fior di latte" << 200.0 << "g" << "Mozzarella fior di latte"
                                       << "0,2" << "kg" << true;
    // Litres cannot convert to kg, so the quantity stays empty, the form takes the lot's kg and
    // usaQuantita is false.
    QTest::newRow("litres of a kg lot: not taken") << apertura << "Mozzarella fior di latte" << 2.0 << "l"
                                                   << "Mozzarella fior di latte" << "" << "kg" << false;
    // In these rows -1 means no quantity said. For a lot counted in pz the form then defaults to
    // 1.
    QTest::newRow("pieces, nothing said") << apertura << "uova" << -1.0 << "pz" << "Uova fresche" << "1" << "pz" << true;
    // Equal scores keep the backend's order: the one expiring first.
    QTest::newRow("two mozzarelle tie") << apertura << "mozzarelle" << -1.0 << "pz" << "Mozzarella di bufala" << "1" << "pz"
                                        << true;
    // Chilling still converts the quantity to the lot's unit, but it never sets usaQuantita. In
    // the carica row the spoken 500 g is kept as said and nothing is chosen.
    QTest::newRow("blast chilling takes no quantity") << int(TipoComando::abbattimento) << "Mozzarella fior di latte" << 200.0
                                                      << "g" << "Mozzarella fior di latte" << "0,2" << "kg" << false;
    // A load looks up no stock item, so nothing converts.
    QTest::newRow("load of grams") << int(TipoComando::carica) << "Farina 00" << 500.0 << "g" << "" << "500" << "g" << false;
}

void TestVoceServizi::candidatesConvertUnitsAndDecideTheQuantity()
{
    QFETCH(int, tipo);
    QFETCH(QString, nome);
    QFETCH(double, quanti);
    QFETCH(QString, unita);
    Banco b;
    // A negative quanti becomes nullopt, following the convention of the data rows.
    b.comincia(comando(TipoComando(tipo), nome, quanti < 0 ? std::nullopt : std::optional(quanti), unita));
    QTEST(b.stato->scelto ? b.stato->scelto->productName : QString(), "scelto");
    QTEST(b.stato->quantita, "quantita");
    QTEST(b.stato->unita, "unitaForm");
    QTEST(b.stato->usaQuantita, "usaQuantita");
    // Only in the tie row are both mozzarelle candidates. The bufala comes first because it
    // expires at oggi+2, against oggi+3 for the fior di latte.
    if (QTest::currentDataTag() == QLatin1String("two mozzarelle tie")) {
        QCOMPARE(b.stato->candidati->size(), 2);
        QCOMPARE(b.stato->candidati->at(1).productName, QStringLiteral("Mozzarella fior di latte"));
    }
}

void TestVoceServizi::useWithoutANameAsksNothing()
{
    Banco b;
    // The received list is cleared, so the count below covers only comincia. With no name,
    // candidati becomes an empty list and no expiry-items request goes out.
    b.f.server().clearReceived();
    b.comincia(comando(TipoComando::usa, QString()));
    QVERIFY(b.stato->candidati && b.stato->candidati->isEmpty());
    QCOMPARE(b.richieste(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items")), 0);
}

void TestVoceServizi::proposalsForRagu_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("tipoProdotto");
    QTest::addColumn<bool>("ricetta");
    QTest::addColumn<QDate>("scadenza");
    // For etichette the Ragù recipe is proposed: lavorato, with a ricettaId and its two
    // ingredients, and an expiry of default_expiry_days 4 from today.
    QTest::newRow("labels: the recipe") << int(TipoComando::etichette) << "lavorato" << true << kOggi.addDays(4);
    // For carica the ingredient Ragù is proposed: finito, with no recipe, and an expiry of
    // default_days 3.
    QTest::newRow("load: the ingredient") << int(TipoComando::carica) << "finito" << false << kOggi.addDays(3);
}

void TestVoceServizi::proposalsForRagu()
{
    QFETCH(int, tipo);
    Banco b;
    b.comincia(comando(TipoComando(tipo), QStringLiteral("Ragù")));
    QCOMPARE(b.stato->proposte.size(), 1);
    QVERIFY(b.stato->proposta);
    QTEST(b.stato->proposta->tipoProdotto, "tipoProdotto");
    QTEST(b.stato->tipoProdotto, "tipoProdotto");
    QFETCH(bool, ricetta);
    QCOMPARE(b.stato->proposta->ricettaId.has_value(), ricetta);
    QCOMPARE(b.stato->proposta->ingredienti.isEmpty(), !ricetta);
    QTEST(b.stato->scadenza.value_or(QDate()), "scadenza");
    // Both rows report the active stock item Ragù di carne, which expires at oggi+2, written as
    // day and month.
    QCOMPARE(b.stato->giaInMagazzino.value_or(QString()), QStringLiteral("In magazzino ce n'è già: Ragù di carne, il primo scade il 07/03"));
}

void TestVoceServizi::ordinalChoosers_data()
{
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<int>("indice"); // -2: none
    // The spoken ordinal is 1-based and the result 0-based, so il secondo gives index 1.
    QTest::newRow("second") << "il secondo" << 1;
    // un altro returns -1 itself, which the test keeps apart from no answer at all (-2).
    QTest::newRow("another one") << "un altro" << -1;
    // There are only three proposals, so il sesto matches none. With more words, the name part
    // picks Ragù bianco at index 2.
    QTest::newRow("sixth falls back to nothing") << "il sesto" << -2;
    QTest::newRow("sixth falls back to the name") << "il sesto, quello bianco" << 2;
    // The words di carne match Ragù di carne by name, at index 1.
    QTest::newRow("by name") << "di carne" << 1;
}

void TestVoceServizi::ordinalChoosers()
{
    QFETCH(QString, risposta);
    QFETCH(int, indice);
    Banco b;
    b.stato->proposte = {proposta(QStringLiteral("Ragù")), proposta(QStringLiteral("Ragù di carne")),
                         proposta(QStringLiteral("Ragù bianco"))};
    const std::optional<int> scelta = b.servizi->sceltaProposta(*b.stato, risposta);
    QCOMPARE(scelta.value_or(-2), indice);
}

void TestVoceServizi::cleaningAnswers_data()
{
    QTest::addColumn<int>("liste");
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<bool>("presa");
    QTest::addColumn<QStringList>("spuntate");
    QTest::addColumn<QString>("pulizia");
    // Keys in spuntate join the template id and the item description with |. An answer of tutto
    // ticks every item, while naming a checklist only selects it as pulizia and ticks nothing.
    QTest::newRow("all of the only checklist") << 1 << "tutto" << true << QStringList{"1|Forno", "1|Piani"} << "";
    QTest::newRow("all of two checklists") << 2 << "tutto" << true << QStringList{"1|Forno", "1|Piani", "2|Lavandini"} << "";
    QTest::newRow("a checklist by its title") << 2 << "la cucina" << true << QStringList{} << "Cucina";
    QTest::newRow("a checklist by ordinal") << 2 << "la seconda" << true << QStringList{} << "Bagno";
    // Naming one item ticks just that item in its own list.
    QTest::newRow("one item") << 2 << "il forno" << true << QStringList{"1|Forno"} << "";
    // An unknown answer is not taken, and its words are quoted in «» in the avviso.
    QTest::newRow("nothing known") << 2 << "la cantina" << false << QStringList{} << "";
}

void TestVoceServizi::cleaningAnswers()
{
    QFETCH(int, liste);
    QFETCH(QString, risposta);
    Banco b;
    QList<DaPulire> oggi{lista(1, QStringLiteral("Cucina"), {QStringLiteral("Forno"), QStringLiteral("Piani")})};
    if (liste == 2)
        oggi.append(lista(2, QStringLiteral("Bagno"), {QStringLiteral("Lavandini")}));
    b.stato->tipo = TipoComando::pulizia;
    b.stato->pulizie.carica(oggi);
    QTEST(b.servizi->rispostaPulizia(*b.stato, risposta), "presa");
    QTEST(ordinate(b.stato->spuntate), "spuntate");
    QTEST(b.stato->pulizia ? b.stato->pulizia->modello.title : QString(), "pulizia");
    QFETCH(bool, presa);
    // Only the unmatched row expects a notice. Every taken answer must leave avviso empty.
    QCOMPARE(b.stato->avviso.value_or(QString()),
             presa ? QString() : QStringLiteral("Fra le pulizie di oggi non trovo «la cantina»."));
}

void TestVoceServizi::todaysCleaningSkipsWhatIsDoneForItsPeriod()
{
    Banco b;
    // Another person has finished the bathroom today.
    await(b.api().saveChecklistLog(2, kOggi, {ChecklistItem{QStringLiteral("Lavandini"), true, true, std::nullopt}}, std::nullopt,
                                   std::nullopt, std::nullopt));
    // Bagno drops out through today's complete log, saved just above. Only Cucina is offered, with
    // the spoken Forno already ticked.
    b.comincia(comando(TipoComando::pulizia, QStringLiteral("il forno")));
    QVERIFY(b.stato->pulizie.caricato());
    QCOMPARE(b.stato->pulizie.righe->size(), 1);
    // The weekly checklist was completed on Monday: not offered again this week.
    QCOMPARE(b.stato->pulizie.righe->first().modello.title, QStringLiteral("Cucina"));
    QCOMPARE(ordinate(b.stato->spuntate), QStringList{QStringLiteral("1|Forno")});
}

void TestVoceServizi::failedLoadsAreNeverEmptyLists_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QString>("riga");
    // Each row breaks the GET that loads one kind of list and names the start of the resulting
    // avviso.
    QTest::newRow("cleaning") << int(TipoComando::pulizia) << "/haccp/checklist-templates" << "Pulizie non caricate: ";
    QTest::newRow("cycles") << int(TipoComando::fineAbbattimento) << "/haccp/processi/abbattimento" << "Abbattimenti non caricati: ";
    QTest::newRow("ideas") << int(TipoComando::ricette) << "/haccp/ricette/idee" << "Idee non caricate: ";
}

void TestVoceServizi::failedLoadsAreNeverEmptyLists()
{
    QFETCH(int, tipo);
    QFETCH(QString, percorso);
    QFETCH(QString, riga);
    Banco b;
    b.fallisce(QStringLiteral("GET"), percorso);
    b.comincia(comando(TipoComando(tipo), QString()));
    const QString avviso = b.stato->avviso.value_or(QString());
    QVERIFY2(avviso.startsWith(riga), qPrintable(avviso));
    // What is missing is the failure, never "nothing to do".
    QCOMPARE(b.stato->manca().value_or(QString()), avviso);
    // vuoto stays false for all three lists after the failure, the failed one included.
    QVERIFY(!b.stato->pulizie.vuoto() && !b.stato->inCorso.vuoto() && !b.stato->idee.vuoto());
}

void TestVoceServizi::lateAnswersChangeNothing()
{
    // Two passes: one closes the sheet while the lookup waits, the other destroys the state and
    // the services.
    for (const bool tuttoVia : {false, true}) {
        Banco b;
        devserver::DevServer::Scripted tenuta;
        tenuta.body = QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("items"), QJsonArray()}};
        // delayMs -1 holds the answer until releaseHeld, so the test can act while the lookup is
        // suspended.
        tenuta.delayMs = -1;
        b.f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items"), tenuta);
        auto esito = std::make_shared<Esito>();
        spawn([](ServiziVoce &s, VoceSheetState &st, std::shared_ptr<Esito> e) -> QCoro::Task<> {
            co_await s.comincia(st, comando(TipoComando::apertura, QStringLiteral("mozzarella")));
            e->fine = true;
        }(*b.servizi, *b.stato, esito));
        // Waits until the request has reached the server, so comincia is surely waiting on it.
        QVERIFY(waitFor([&] { return b.richieste(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items")) == 1; }));
        if (tuttoVia) {
            // The sheet is gone with its state and services while the lookup waits.
            b.stato.reset();
            b.servizi.reset();
        } else {
            b.stato->chiudi();
        }
        b.f.server().releaseHeld();
        // In both passes comincia must still return once the held answer is released.
        QVERIFY(waitFor([&] { return esito->fine; }));
        if (!tuttoVia)
            QVERIFY(!b.stato->candidati.has_value());
    }
}

void TestVoceServizi::aSecondSearchKeepsTheCurrentNameAndTheQuantity()
{
    Banco b;
    b.comincia(comando(TipoComando::apertura, QStringLiteral("Mozzarella fior di latte"), 200.0, QStringLiteral("g")));
    QCOMPARE(b.stato->quantita, QStringLiteral("0,2"));
    QCOMPARE(b.stato->unita, QStringLiteral("kg"));
    // The same name searched again: the quantity is already in the lot's unit.
    await(b.servizi->cercaCandidati(*b.stato));
    QCOMPARE(b.stato->quantita, QStringLiteral("0,2"));
    QCOMPARE(b.stato->unita, QStringLiteral("kg"));

    // A search for an old name answers after the one for the new name.
    b.f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items"),
                        answer(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("items"), QJsonArray()}}, 1, -1));
    // The uova search is held at the server. The bufala search then completes, and releasing the
    // old search must not replace scelto or candidati.
    b.stato->nome = QStringLiteral("uova");
    const qsizetype prima = b.richieste(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items"));
    auto vecchia = std::make_shared<Esito>();
    spawn([](ServiziVoce &s, VoceSheetState &st, std::shared_ptr<Esito> e) -> QCoro::Task<> {
        co_await s.cercaCandidati(st);
        e->fine = true;
    }(*b.servizi, *b.stato, vecchia));
    QVERIFY(waitFor([&] { return b.richieste(QStringLiteral("GET"), QStringLiteral("/haccp/expiry-items")) == prima + 1; }));
    b.stato->nome = QStringLiteral("Mozzarella di bufala");
    await(b.servizi->cercaCandidati(*b.stato));
    QCOMPARE(b.stato->scelto->productName, QStringLiteral("Mozzarella di bufala"));
    b.f.server().releaseHeld();
    QVERIFY(waitFor([&] { return vecchia->fine; }));
    QVERIFY(b.stato->scelto.has_value());
    QCOMPARE(b.stato->scelto->productName, QStringLiteral("Mozzarella di bufala"));
    // The two candidates come from the bufala search; the late empty answer for uova changed
    // nothing.
    QCOMPARE(b.stato->candidati->size(), 2);
}

// ---- actions ----

void TestVoceServizi::newProductLabels_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("ricetta");
    // Keeping the proposed name sends recipe_id and ingredients_text. Editing the name after the
    // proposal sends neither.
    QTest::newRow("the proposal as it is") << "Ragù" << true;
    QTest::newRow("an edited name drops it") << "Ragù della nonna" << false;
}

void TestVoceServizi::newProductLabels()
{
    QFETCH(QString, nome);
    QFETCH(bool, ricetta);
    Banco b;
    // With 3 copies the lot is created with quantity 3, and one expiry print request follows.
    b.comincia(comando(TipoComando::etichette, QStringLiteral("Ragù"), 3));
    QVERIFY(b.stato->proposta);
    b.stato->nome = nome;
    QVERIFY(!b.stato->manca());
    QVERIFY(b.confermaFinita());

    const QList<QJsonObject> creati = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items"));
    QCOMPARE(creati.size(), 1);
    QCOMPARE(creati.first().value(QStringLiteral("product_name")).toString(), nome);
    QCOMPARE(creati.first().contains(QStringLiteral("recipe_id")), ricetta);
    QCOMPARE(creati.first().contains(QStringLiteral("ingredients_text")), ricetta);
    // production_date is today's date from the fixture clock, in ISO form.
    QCOMPARE(creati.first().value(QStringLiteral("production_date")).toString(), QStringLiteral("2025-03-05"));
    const QList<QJsonObject> lotti = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create"));
    QCOMPARE(lotti.size(), 1);
    QCOMPARE(lotti.first().value(QStringLiteral("quantity")).toDouble(), 3.0);
    QCOMPARE(b.richieste(QStringLiteral("POST"), QStringLiteral("/print/label/expiry")), 1);
    QTRY_VERIFY(b.chiuso());
    QCOMPARE(b.snack(), nome + QStringLiteral(": 3 etichette in stampa"));
    // A success plays fatto, and only fatto.
    QCOMPARE(b.suoni(), QStringList{QStringLiteral(":/voce/fatto.mp3")});
}

void TestVoceServizi::failedLotClosesTheSheetAndASecondTapCreatesNothing()
{
    Banco b;
    b.comincia(comando(TipoComando::etichette, QStringLiteral("Ragù"), 1));
    // Only lot creation fails; the product itself is saved.
    b.fallisce(QStringLiteral("POST"), QStringLiteral("/haccp/lots/create"));
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    // The snack says the product is registered and quotes the server's error. The sheet closes
    // with no sound.
    QCOMPARE(b.snack(), QStringLiteral("Ragù è registrato, ma il lotto non è stato creato: Guasto"));
    QVERIFY(b.suoni().isEmpty());
    // A second confirmation after the failure creates no new product and sends no print, so the
    // active list still holds one Ragù.
    QVERIFY(b.confermaFinita());
    QCOMPARE(b.richieste(QStringLiteral("POST"), QStringLiteral("/haccp/expiry-items")), 1);
    QCOMPARE(b.richieste(QStringLiteral("POST"), QStringLiteral("/print/label/expiry")), 0);
    const QList<ExpiryItem> attivi = await(b.api().listExpiryItems(QStringLiteral("active"), ExpiryListOptions{QStringLiteral("Ragù")}));
    QCOMPARE(std::count_if(attivi.begin(), attivi.end(), [](const ExpiryItem &i) { return i.productName == QStringLiteral("Ragù"); }), 1);
}

void TestVoceServizi::loadSaysThePieces_data()
{
    QTest::addColumn<QString>("unita");
    QTest::addColumn<QString>("frase");
    QTest::addColumn<QJsonValue>("pezzi");
    // With casse and pezzi 6, the snack counts 2 × 6 = 12 pz and the row sends pezzi as the string
    // 6. With kg, pezzi is left out of the row.
    QTest::newRow("2 crates of 6") << "casse" << "Latte: 12 pz in magazzino" << QJsonValue(QStringLiteral("6"));
    QTest::newRow("kg ignore pieces") << "kg" << "Latte: 2 kg in magazzino" << QJsonValue(QJsonValue::Undefined);
}

void TestVoceServizi::loadSaysThePieces()
{
    QFETCH(QString, unita);
    QFETCH(QJsonValue, pezzi);
    Banco b;
    b.stato->tipo = TipoComando::carica;
    b.stato->nome = QStringLiteral("Latte");
    b.stato->quantita = QStringLiteral("2");
    b.stato->unita = unita;
    b.stato->pezzi = QStringLiteral("6");
    // The lot is entered with spaces around it and sent trimmed, as L9.
    b.stato->lotto = QStringLiteral(" L9 ");
    b.stato->scadenza = kOggi.addDays(6);
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QTEST(b.snack(), "frase");
    const QList<QJsonObject> bolle = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/ricevimenti"));
    QCOMPARE(bolle.size(), 1);
    QCOMPARE(bolle.first().value(QStringLiteral("note")).toString(), QStringLiteral("Caricato a voce"));
    const QJsonObject riga = bolle.first().value(QStringLiteral("righe")).toArray().first().toObject();
    QCOMPARE(riga.value(QStringLiteral("prodotto")).toString(), QStringLiteral("Latte"));
    QCOMPARE(riga.value(QStringLiteral("quantita")).toString(), QStringLiteral("2"));
    QCOMPARE(riga.value(QStringLiteral("lotto")).toString(), QStringLiteral("L9"));
    QCOMPARE(riga.value(QStringLiteral("pezzi")), pezzi);
}

void TestVoceServizi::openingLabel_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<double>("quanti");
    QTest::addColumn<QString>("unita");
    QTest::addColumn<int>("giorni");
    QTest::addColumn<int>("giorniSalvati");
    QTest::addColumn<int>("giorniRicordati");
    QTest::addColumn<QString>("frase");
    // giorni is the day set on the form, giorniSalvati what the saved label carries, and
    // giorniRicordati what the name catalogue keeps. Opening the lot's only piece leaves nothing,
    // so the snack says finito.
    QTest::newRow("the last piece") << "mozzarella di bufala" << 1.0 << "pz" << 2 << 2 << 2
                                    << "Mozzarella di bufala: etichetta in stampa · Mozzarella di bufala finito";
    // Taking 2 kg from the 2,5 kg left gives ne restano 0,5 kg. In the third row, 5 days are asked
    // for a product expiring at oggi+2, so 2 are saved and 5 remembered.
    QTest::newRow("part of a kg lot") << "mozzarella fior di latte" << 2.0 << "kg" << 3 << 3 << 3
                                      << "Mozzarella fior di latte: etichetta in stampa · ne restano 0,5 kg";
    // The product expires in 2 days: the label never says later, the name keeps the days chosen.
    QTest::newRow("held to the product's expiry") << "mozzarella di bufala" << -1.0 << "pz" << 5 << 2 << 5
                                                  << "Mozzarella di bufala: etichetta in stampa · Mozzarella di bufala finito";
}

void TestVoceServizi::openingLabel()
{
    QFETCH(QString, nome);
    QFETCH(double, quanti);
    QFETCH(QString, unita);
    QFETCH(int, giorni);
    Banco b;
    b.comincia(comando(TipoComando::apertura, nome, quanti < 0 ? std::nullopt : std::optional(quanti), unita));
    // Opening takes a quantity in every row, even the one where none was said and pz defaults to
    // 1.
    QVERIFY(b.stato->usaQuantita);
    b.stato->scadenza = kOggi.addDays(giorni);
    QVERIFY(!b.stato->manca());
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QTEST(b.snack(), "frase");

    const QList<QJsonObject> etichette = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/quick-labels"));
    QCOMPARE(etichette.size(), 1);
    QTEST(etichette.first().value(QStringLiteral("days")).toInt(), "giorniSalvati");
    QFETCH(int, giorniSalvati);
    // The label saved and printed carries the day the form showed.
    QCOMPARE(b.stato->scadenzaStampata(), std::optional(kOggi.addDays(giorniSalvati)));
    const QList<QuickLabel> salvate = await(b.api().listQuickLabels());
    QCOMPARE(salvate.size(), 1);
    QCOMPARE(salvate.first().expiryDate, kOggi.addDays(giorniSalvati));
    QCOMPARE(etichette.first().value(QStringLiteral("type")).toString(), QStringLiteral("apertura"));
    QVERIFY(etichette.first().contains(QStringLiteral("usa_quantita")));
    // The name is remembered for next time, with the days of the label.
    const QList<QuickLabelDefault> catalogo = await(b.api().quickLabelDefaults(QStringLiteral("apertura")));
    const auto ricordato = std::find_if(catalogo.begin(), catalogo.end(),
                                        [&nome](const QuickLabelDefault &d) { return d.name.toLower() == nome; });
    QVERIFY(ricordato != catalogo.end());
    QTEST(int(ricordato->days), "giorniRicordati");
    QCOMPARE(b.richieste(QStringLiteral("POST"), QStringLiteral("/print/label/custom")), 1);
    QCOMPARE(b.suoni(), QStringList{QStringLiteral(":/voce/fatto.mp3")});
}

void TestVoceServizi::endOfChilling_data()
{
    QTest::addColumn<QString>("gradi");
    QTest::addColumn<int>("giorni"); // -1: no expiry
    QTest::addColumn<QString>("frase");
    QTest::addColumn<bool>("rosso");
    QTest::addColumn<int>("etichette");
    // 9 degrees at the end of chilling is out of profile. A non-conformity is opened, the snack
    // gets the colour checked below, no sound plays and no label is saved.
    QTest::newRow("out of profile") << "9" << 3 << "Lasagne: fuori dal profilo, aperta una non conformità" << true << 0;
    // With no expiry set, no label is saved.
    QTest::newRow("conforming, no label") << "2" << -1 << "Lasagne abbattuto: conforme" << false << 0;
    // The cycle's stock item is used up: the label is saved once more without it.
    QTest::newRow("label retried without the item") << "2" << 3 << "Lasagne abbattuto: etichetta in stampa" << false << 2;
}

void TestVoceServizi::endOfChilling()
{
    QFETCH(QString, gradi);
    QFETCH(int, giorni);
    QFETCH(bool, rosso);
    Banco b;
    b.comincia(comando(TipoComando::fineAbbattimento, QString()));
    QVERIFY(b.stato->ciclo);
    b.stato->temperatura = gradi;
    b.stato->destinazione = QStringLiteral("Cella frigo");
    if (giorni >= 0)
        b.stato->scadenza = kOggi.addDays(giorni);
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QTEST(b.snack(), "frase");
    // The snack background is compared exactly with one fixed colour, and only the out-of-profile
    // row expects a match.
    QCOMPARE(b.snackFrame()->property("sfondo").value<QColor>() == QColor::fromRgba(0xFFDC2626), rosso);
    QCOMPARE(b.suoni().isEmpty(), rosso);
    const QList<QJsonObject> etichette = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/quick-labels"));
    QTEST(int(etichette.size()), "etichette");
    // The first label is tied to stock item 5, the consumed Lasagne of the cycle. The second omits
    // the item and keeps type abbattitura and 3 days.
    if (etichette.size() == 2) {
        QCOMPARE(etichette.at(0).value(QStringLiteral("expiry_item_id")).toInt(), 5);
        QVERIFY(!etichette.at(1).contains(QStringLiteral("expiry_item_id")));
        QCOMPARE(etichette.at(1).value(QStringLiteral("type")).toString(), QStringLiteral("abbattitura"));
        QCOMPARE(etichette.at(1).value(QStringLiteral("days")).toInt(), 3);
    }
}

void TestVoceServizi::expiredItemAsksFirst()
{
    Banco b;
    // Uova fresche expired at oggi-1, so confirming a use first asks through usatoPrimaDialog.
    b.comincia(comando(TipoComando::usa, QStringLiteral("uova"), 2));
    QCOMPARE(b.stato->scelto->productName, QStringLiteral("Uova fresche"));

    // "Usato prima" goes on as a use.
    auto esito = b.conferma();
    QDialog *domanda = nullptr;
    QTRY_VERIFY((domanda = b.finestra.findChild<QDialog *>(QStringLiteral("usatoPrimaDialog"))));
    // Choosing consumato goes on as a use: 2 taken from the 8 pieces left gives ne restano 6 pz.
    QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("usatoPrimaConsumato")), Qt::LeftButton);
    QVERIFY(waitFor([&] { return esito->fine; }));
    QTRY_VERIFY(b.chiuso());
    QCOMPARE(b.snack(), QStringLiteral("Uova fresche: ne restano 6 pz"));
}

void TestVoceServizi::cleaningWithAClosedChecklist()
{
    // Two passes over a bathroom closed after loading. With an extra Forno tick the snack counts
    // only that item; with the bathroom alone it reports the checklist as already completed.
    for (const bool anche : {true, false}) {
        Banco b;
        b.comincia(comando(TipoComando::pulizia, QString()));
        QCOMPARE(b.stato->pulizie.righe->size(), 2);
        // The bathroom is completed by someone else after the sheet loaded it.
        await(b.api().saveChecklistLog(2, kOggi, {ChecklistItem{QStringLiteral("Lavandini"), true, true, std::nullopt}},
                                       std::nullopt, std::nullopt, std::nullopt));
        b.stato->spuntate = {QStringLiteral("2|Lavandini")};
        if (anche)
            b.stato->spuntate.insert(QStringLiteral("1|Forno"));
        QVERIFY(b.confermaFinita());
        QTRY_VERIFY(b.chiuso());
        QCOMPARE(b.snack(), anche ? QStringLiteral("Spuntata 1 voce") : QStringLiteral("Già completate: Bagno"));
    }

    // Cancelling the removal of an expired item keeps the sheet open and usable.
    Banco b;
    b.comincia(comando(TipoComando::usa, QStringLiteral("uova"), 2));
    auto esito = b.conferma();
    QDialog *domanda = nullptr;
    QTRY_VERIFY((domanda = b.finestra.findChild<QDialog *>(QStringLiteral("usatoPrimaDialog"))));
    // Choosing togli leads to a removal confirmation. Cancelling it ends conferma with the sheet
    // open and not busy, and with no PUT to item 3.
    QTest::mouseClick(domanda->findChild<QPushButton *>(QStringLiteral("usatoPrimaTogli")), Qt::LeftButton);
    QPushButton *annulla = nullptr;
    QTRY_VERIFY((annulla = b.finestra.findChild<QPushButton *>(QStringLiteral("rimozioneAnnulla"))) && annulla->isVisible());
    QTest::mouseClick(annulla, Qt::LeftButton);
    QVERIFY(waitFor([&] { return esito->fine; }));
    QVERIFY(b.stato->aperto);
    QVERIFY(!b.stato->occupato);
    QVERIFY(!b.foglio->fine);
    QCOMPARE(b.richieste(QStringLiteral("PUT"), QStringLiteral("/haccp/expiry-items/3")), 0);
}

void TestVoceServizi::cleaningMergesAConcurrentEditOnce()
{
    Banco b;
    // The other save leaves Forno unchecked and Piani checked. The voice tick of Forno must be
    // merged into that log rather than written over it.
    b.comincia(comando(TipoComando::pulizia, QStringLiteral("il forno")));
    // Someone ticks "Piani" meanwhile.
    await(b.api().saveChecklistLog(1, kOggi,
                                   {ChecklistItem{QStringLiteral("Forno"), true, false, std::nullopt},
                                    ChecklistItem{QStringLiteral("Piani"), true, true, std::nullopt}},
                                   std::nullopt, std::nullopt, std::nullopt));
    // The received list is cleared, so the POST count covers only this confirmation.
    b.f.server().clearReceived();
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QCOMPARE(b.snack(), QStringLiteral("Spuntata 1 voce · completata: Cucina"));
    QCOMPARE(b.richieste(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs")), 2);
    // After the merge, today's Cucina log holds both Forno and Piani as checked.
    QCOMPARE(spuntateNelLog(b.api(), 1), (QStringList{QStringLiteral("Forno"), QStringLiteral("Piani")}));
}

void TestVoceServizi::cleaningStoppedPartWayRetriesOnlyTheRest()
{
    Banco b;
    b.comincia(comando(TipoComando::pulizia, QString()));
    b.stato->spuntate = {QStringLiteral("1|Forno"), QStringLiteral("2|Lavandini")};
    // The bathroom's save fails once.
    b.f.server().store().table(QStringLiteral("checklist_templates")).update(2, {{QStringLiteral("is_active"), false}});
    QVERIFY(b.confermaFinita());
    // Forno is saved first and then Lavandini fails. The sheet stays open and not busy, and
    // spuntate keeps only the unsaved key.
    QCOMPARE(b.snack(), QStringLiteral("Spuntata 1 voce, poi non riuscito: Questa pulizia è archiviata."));
    QVERIFY(b.stato->aperto);
    QVERIFY(!b.stato->occupato);
    QCOMPARE(ordinate(b.stato->spuntate), QStringList{QStringLiteral("2|Lavandini")});

    b.f.server().store().table(QStringLiteral("checklist_templates")).update(2, {{QStringLiteral("is_active"), true}});
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QCOMPARE(b.snack(), QStringLiteral("Spuntata 1 voce · completata: Bagno"));
    int cucina = 0;
    // Counts the POST bodies for template 1 across both confirmations. There is one, so the retry
    // did not send Forno again.
    for (const QJsonObject &corpo : b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/checklist-logs")))
        cucina += corpo.value(QStringLiteral("template_id")).toInt() == 1;
    QCOMPARE(cucina, 1);
    QCOMPARE(spuntateNelLog(b.api(), 1), QStringList{QStringLiteral("Forno")});
    QCOMPARE(spuntateNelLog(b.api(), 2), QStringList{QStringLiteral("Lavandini")});
}

void TestVoceServizi::refusedBeforeSaving_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<int>("giorni");
    QTest::addColumn<QString>("snack");
    QTest::addColumn<QString>("percorso"); // what is never sent
    // No label gives a product past its expiry a later day.
    QTest::newRow("expired product") << int(TipoComando::apertura) << "uova" << 3 << "Non fatto: Il prodotto è scaduto il 04/03/2025"
                                     << "/haccp/quick-labels";
    // The uova row is refused because the product expired at oggi-1. A label for 366 days falls
    // outside 0 to 365, and no label is posted.
    QTest::newRow("a year and more") << int(TipoComando::scongelamento) << "mozzarella fior di latte" << 366 << "Non fatto: Da 0 a 365 giorni"
                                     << "/haccp/quick-labels";
    // 400 days on the chilled label stops the cycle from being concluded at all.
    QTest::newRow("chilled label past a year") << int(TipoComando::fineAbbattimento) << "" << 400 << "Non fatto: Da 0 a 365 giorni"
                                               << "/haccp/processi/1/concludi";
}

void TestVoceServizi::refusedBeforeSaving()
{
    QFETCH(int, tipo);
    QFETCH(QString, nome);
    QFETCH(int, giorni);
    QFETCH(QString, percorso);
    Banco b;
    // Each row names one piece. The end-of-chilling row also needs a temperature and a destination
    // to be complete.
    b.comincia(comando(TipoComando(tipo), nome, 1));
    if (TipoComando(tipo) == TipoComando::fineAbbattimento) {
        QVERIFY(b.stato->ciclo);
        b.stato->temperatura = QStringLiteral("2");
        b.stato->destinazione = QStringLiteral("Cella frigo");
    } else {
        QVERIFY(b.stato->scelto);
    }
    b.stato->scadenza = kOggi.addDays(giorni);
    QVERIFY(!b.stato->manca());
    QVERIFY(b.confermaFinita());
    QTEST(b.snack(), "snack");
    QVERIFY(b.stato->aperto);
    QVERIFY(!b.stato->occupato);
    // The sheet stays open and not busy, and the path in percorso never receives a POST.
    QCOMPARE(b.richieste(QStringLiteral("POST"), percorso), 0);
}

void TestVoceServizi::failures_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QString>("snack");
    QTest::addColumn<bool>("chiude");
    // The print fails only after the label is saved, so the sheet closes and the snack says the
    // product is registered. The two refused saves keep the sheet open.
    QTest::newRow("print after the label is saved") << int(TipoComando::apertura) << "/print/label/custom"
                                                    << "Mozzarella di bufala è registrato, ma la stampa non è partita: Guasto" << true;
    QTest::newRow("label refused") << int(TipoComando::apertura) << "/haccp/quick-labels" << "Non fatto: Guasto" << false;
    QTest::newRow("load refused") << int(TipoComando::carica) << "/haccp/ricevimenti" << "Non fatto: Guasto" << false;
}

void TestVoceServizi::failures()
{
    QFETCH(int, tipo);
    QFETCH(QString, percorso);
    QFETCH(QString, snack);
    QFETCH(bool, chiude);
    Banco b;
    b.comincia(comando(TipoComando(tipo), QStringLiteral("mozzarella di bufala"), 1));
    b.stato->scadenza = kOggi.addDays(2);
    QVERIFY(!b.stato->manca());
    b.fallisce(QStringLiteral("POST"), percorso);
    QVERIFY(b.confermaFinita());
    QTRY_COMPARE(b.snack(), snack);
    QTRY_COMPARE(b.chiuso(), chiude);
    // occupato stays true exactly in the row where the sheet closes.
    QCOMPARE(b.stato->occupato, chiude);
    QVERIFY(b.suoni().isEmpty());
    if (!chiude) {
        // The form keeps what was said, ready for another try.
        QCOMPARE(b.stato->nome, QStringLiteral("mozzarella di bufala"));
        QVERIFY(b.stato->aperto);
    }
}

void TestVoceServizi::startChilling()
{
    Banco b;
    b.comincia(comando(TipoComando::abbattimento, QStringLiteral("mozzarella fior di latte")));
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    QCOMPARE(b.snack(), QStringLiteral("Abbattimento avviato: Mozzarella fior di latte"));
    const QList<QJsonObject> avviati = b.corpi(QStringLiteral("POST"), QStringLiteral("/haccp/processi/abbattimento"));
    QCOMPARE(avviati.size(), 1);
    // Chilling takes the matching stock item, so it sends batch L1 and expiry_item_id 1.
    QCOMPARE(avviati.first().value(QStringLiteral("lotto")).toString(), QStringLiteral("L1"));
    QCOMPARE(avviati.first().value(QStringLiteral("expiry_item_id")).toInt(), 1);
}

void TestVoceServizi::chosenIdeaOpensBeneathTheSheet()
{
    Banco b;
    IdeaRicetta idea;
    idea.nome = QStringLiteral("Frittata");
    b.stato->tipo = TipoComando::ricette;
    b.stato->idee.carica({idea});
    // la prima selects index 0 among the loaded ideas.
    QCOMPARE(b.servizi->sceltaRicetta(*b.stato, QStringLiteral("la prima")), 0);
    b.stato->idea = idea;
    QVERIFY(b.confermaFinita());
    QTRY_VERIFY(b.chiuso());
    // Confirming an idea closes the sheet, sets fatto and opens a SchedaRicetta in the window,
    // with no sound.
    QVERIFY(b.stato->fatto);
    QTRY_VERIFY(b.finestra.findChild<SchedaRicetta *>());
    QVERIFY(b.suoni().isEmpty());
}

QTEST_MAIN(TestVoceServizi)
#include "tst_voce_servizi.moc"
