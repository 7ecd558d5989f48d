/*
 * Tests how VoceSheetState drives a voice conversation: which question comes next, what is still
 * missing, values derived from typed or spoken text, how a spoken answer is applied, the sentence
 * read back for each question, the delay before an answer counts as complete, and the text shown
 * for a JSON record field. Each test builds a fresh Banco: a TestPlatform whose clock is fixed at
 * 11:00 on kOggi, its preferences, a StateScope over both, and a ServiziFinti stub. A Prepara
 * function, usually built by comando, fills in the state before one method is called and its
 * result compared. ServiziFinti records the lookups that applica triggers, so tests can check both
 * which calls were made and their order.
 */
#include "features/voce/voce_sheet_state.h"

#include "core/platform/preferences.h"
#include "core/state/state_scope.h"
#include "support/test_platform.h"

#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {

using Prepara = std::function<void(VoceSheetState &)>;

// Lookups that answer as the test sets them and record what was asked.
class ServiziFinti final : public VoceServizi {
public:
    // Copies only the command's tipo and nome into the state and records the call. No lookup runs.
    QCoro::Task<> comincia(VoceSheetState &stato, ComandoVocale comando) override
    {
        chiamate.append(QStringLiteral("comincia"));
        stato.tipo = comando.tipo;
        stato.nome = comando.nome;
        co_return;
    }
    QCoro::Task<> cercaProposte(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("cercaProposte"));
        co_return;
    }
    // Sets scelto only when the test has set trovato. This lets productAnswers run a "nothing in
    // stock" case and a match case on the same Banco by assigning trovato between the two answers.
    QCoro::Task<> cercaCandidati(VoceSheetState &stato) override
    {
        chiamate.append(QStringLiteral("cercaCandidati"));
        if (trovato)
            stato.scelto = trovato;
        co_return;
    }
    // Synchronous, but still recorded, so the call-order check in productAnswers sees it between
    // cercaCandidati and giorniDalCatalogo.
    void dopoCandidati(VoceSheetState &) override { chiamate.append(QStringLiteral("dopoCandidati")); }
    QCoro::Task<> giorniDalCatalogo(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("giorniDalCatalogo"));
        co_return;
    }
    // Copies the proposal at the index and is not recorded in chiamate, so tests cannot see
    // whether it ran.
    void usaProposta(VoceSheetState &stato, int indice) override { stato.proposta = stato.proposte.at(indice); }
    std::optional<int> sceltaProposta(const VoceSheetState &, const QString &parole) override
    {
        // Maps "nuovo" to -1, "primo" to 0 and any other words to nullopt. The earlyCloseDelays
        // "quale" row relies on "primo" being recognised.
        return parole == QLatin1String("nuovo") ? std::optional(-1) : parole == QLatin1String("primo") ? std::optional(0) : std::nullopt;
    }
    // Returns 0 whatever the words, so any answer picks the first cycle. sceltaRicetta below does
    // the same for recipes.
    std::optional<int> sceltaCiclo(const VoceSheetState &, const QString &) override { return 0; }
    std::optional<int> sceltaRicetta(const VoceSheetState &, const QString &) override { return 0; }
    // Always false, so no cleaning answer is accepted through this hook.
    bool rispostaPulizia(VoceSheetState &, const QString &) override { return false; }
    QCoro::Task<> apriRicettaScelta(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("apriRicettaScelta"));
        co_return;
    }
    QCoro::Task<> conferma(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("conferma"));
        co_return;
    }

    // Names of the recorded calls, appended in arrival order. The choice methods and usaProposta
    // never add to it.
    QStringList chiamate;
    // When empty, cercaCandidati leaves scelto untouched.
    std::optional<ExpiryItem> trovato;
};

// Tuesday 10 March 2026.
const QDate kOggi(2026, 3, 10);

// Builds a proposal with only nome set; every other field keeps its default.
Proposta proposta(const QString &nome)
{
    Proposta p;
    p.nome = nome;
    return p;
}

// Builds a stock item with fixed id 7, the name "Mozzarella" and unit "pz". An empty residuo is
// how the tests model an item with no residue, which "use" treats as consumed whole; a value such
// as 4 makes the conversation ask how many. By default the item expires ten days after kOggi.
ExpiryItem articolo(std::optional<double> residuo = std::nullopt, QDate scade = QDate(2026, 3, 20))
{
    ExpiryItem item;
    item.id = 7;
    item.productName = QStringLiteral("Mozzarella");
    item.expiryDate = scade;
    item.lotResiduo = residuo;
    item.lotUnita = QStringLiteral("pz");
    return item;
}

// Builds one checklist with id 3, titled "Cucina", holding the single item "Forno". Tests
// hand-write the tick key for it as "3|Forno".
DaPulire cucina()
{
    DaPulire d;
    d.modello.id = 3;
    d.modello.title = QStringLiteral("Cucina");
    d.voci = {ChecklistItem{QStringLiteral("Forno"), false, false, std::nullopt}};
    return d;
}

// Sets tipo before running the optional extra setup, so every row's fields are written with the
// command already chosen. An empty resto leaves only tipo set.
Prepara comando(TipoComando tipo, Prepara resto = {})
{
    return [tipo, resto](VoceSheetState &s) {
        s.tipo = tipo;
        if (resto)
            resto(s);
    };
}

// Member order matters: the platform must exist before prefs is opened from it, and prefs and the
// clock must be ready before scope is built. The stub must exist before stato takes references to
// scope and servizi.
struct Banco {
    TestPlatform platform;
    std::unique_ptr<Preferences> prefs = platform.openPreferences();
    // The comma expression first sets the clock to 11:00 on kOggi and then passes
    // platform.platform() to StateScope. Date checks such as passata and "oggi" therefore see
    // kOggi from construction on.
    StateScope scope{(platform.clock().setNow(QDateTime(kOggi, QTime(11, 0))), platform.platform()), *prefs};
    ServiziFinti servizi;
    VoceSheetState stato{scope, servizi};

    // Runs the applica coroutine to completion and returns whether the answer was accepted.
    bool applica(Domanda domanda, const QString &parole) { return await(stato.applica(domanda, parole)); }
};

} // namespace

// Needed so QTest::addColumn<Prepara> and QFETCH can store and retrieve the setup lambdas.
Q_DECLARE_METATYPE(Prepara)

class TestVoceSheetState : public QObject {
    Q_OBJECT

private slots:
    void nextQuestion_data();
    void nextQuestion();
    void whatIsMissing_data();
    void whatIsMissing();
    void derivedValues();
    void labelCount_data();
    void labelCount();
    void expiryAnswer();
    void loadQuantityAnswer();
    void productAnswers();
    void confirmation();
    void sentences_data();
    void sentences();
    void earlyCloseDelays_data();
    void earlyCloseDelays();
    void recordFieldsAsText_data();
    void recordFieldsAsText();
};

// Each row fills in more of one command's fields and expects prossima to move on to the next
// question.
void TestVoceSheetState::nextQuestion_data()
{
    QTest::addColumn<Prepara>("prepara");
    QTest::addColumn<Domanda>("attesa");
    const QDate d(2026, 3, 20);
    using T = TipoComando;
    // With no tipo set, the first question is what to do.
    QTest::newRow("no command") << Prepara([](VoceSheetState &) {}) << Domanda::cosa;

    QTest::newRow("labels: name") << comando(T::etichette) << Domanda::prodotto;
    QTest::newRow("labels: two proposals") << comando(T::etichette, [](auto &s) {
        s.nome = QStringLiteral("Tonnato");
        s.proposte = {proposta(QStringLiteral("Tonnato")), proposta(QStringLiteral("Vitello tonnato"))};
    }) << Domanda::quale;
    // Even with two proposals, nuovo set means there is no proposal to pick, so the expiry is
    // asked next.
    QTest::newRow("labels: new product skips quale") << comando(T::etichette, [](auto &s) {
        s.nome = QStringLiteral("Tonnato");
        s.proposte = {proposta(QStringLiteral("Tonnato")), proposta(QStringLiteral("Vitello tonnato"))};
        s.nuovo = true;
    }) << Domanda::scadenza;
    // A single proposal with an expiry moves straight to the label count, because copieDette is
    // still false.
    QTest::newRow("labels: count") << comando(T::etichette, [d](auto &s) {
        s.nome = QStringLiteral("Tonnato");
        s.proposte = {proposta(QStringLiteral("Tonnato"))};
        s.scadenza = d;
    }) << Domanda::etichette;
    // copieDette alone moves to confirmation, even with no proposals set.
    QTest::newRow("labels: confirm") << comando(T::etichette, [d](auto &s) {
        s.nome = QStringLiteral("Tonnato");
        s.scadenza = d;
        s.copieDette = true;
    }) << Domanda::conferma;

    // For a load, the quantity is asked before the expiry, as this row and the next show.
    QTest::newRow("load: quantity") << comando(T::carica, [](auto &s) { s.nome = QStringLiteral("Latte"); }) << Domanda::quanti;
    QTest::newRow("load: expiry") << comando(T::carica, [](auto &s) {
        s.nome = QStringLiteral("Latte");
        s.quantita = QStringLiteral("2,5");
    }) << Domanda::scadenza;
    QTest::newRow("load: confirm") << comando(T::carica, [d](auto &s) {
        s.nome = QStringLiteral("Latte");
        s.quantita = QStringLiteral("2");
        s.scadenza = d;
    }) << Domanda::conferma;

    QTest::newRow("use: no item") << comando(T::usa, [](auto &s) { s.nome = QStringLiteral("Mozzarella"); }) << Domanda::prodotto;
    // An item with a residue of 4 needs a quantity. The next row's item has no residue and skips
    // straight to confirmation.
    QTest::newRow("use: residue asks how many") << comando(T::usa, [](auto &s) {
        s.nome = QStringLiteral("Mozzarella");
        s.scelto = articolo(4);
    }) << Domanda::quanti;
    QTest::newRow("use: no residue skips quanti") << comando(T::usa, [](auto &s) {
        s.nome = QStringLiteral("Mozzarella");
        s.scelto = articolo();
    }) << Domanda::conferma;

    QTest::newRow("cleaning: nothing ticked") << comando(T::pulizia) << Domanda::prodotto;
    QTest::newRow("cleaning: ticked") << comando(T::pulizia, [](auto &s) { s.spuntate = {QStringLiteral("3|Forno")}; })
                                      << Domanda::conferma;

    QTest::newRow("opening: product") << comando(T::apertura) << Domanda::prodotto;
    // A chosen item counts as the product even though nome is empty.
    QTest::newRow("opening: chosen item names it") << comando(T::apertura, [](auto &s) { s.scelto = articolo(); }) << Domanda::scadenza;
    QTest::newRow("thawing: confirm") << comando(T::scongelamento, [d](auto &s) {
        s.nome = QStringLiteral("Gamberi");
        s.scadenza = d;
    }) << Domanda::conferma;
    QTest::newRow("chilling: product") << comando(T::abbattimento) << Domanda::prodotto;
    QTest::newRow("chilling: confirm") << comando(T::abbattimento, [](auto &s) { s.nome = QStringLiteral("Ragù"); }) << Domanda::conferma;
    QTest::newRow("recipes: choose") << comando(T::ricette) << Domanda::ricetta;
    // A default-constructed idea is enough to reach confirmation.
    QTest::newRow("recipes: confirm") << comando(T::ricette, [](auto &s) { s.idea = IdeaRicetta{}; }) << Domanda::conferma;

    const QJsonObject ciclo{{QStringLiteral("prodotto"), QStringLiteral("Ragù")}};
    // Ending a chill goes cycle, core temperature, destination, then expiry. The "-18" row shows
    // the expiry is still asked below zero.
    QTest::newRow("chilling end: cycle") << comando(T::fineAbbattimento) << Domanda::ciclo;
    QTest::newRow("chilling end: temperature") << comando(T::fineAbbattimento, [ciclo](auto &s) { s.ciclo = ciclo; })
                                               << Domanda::temperatura;
    QTest::newRow("chilling end: destination") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("3");
    }) << Domanda::destinazione;
    QTest::newRow("chilling end: expiry after destination") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("-18");
        s.destinazione = QStringLiteral("Cella");
    }) << Domanda::scadenza;
    QTest::newRow("chilling end: confirm") << comando(T::fineAbbattimento, [ciclo, d](auto &s) {
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("3,5");
        s.destinazione = QStringLiteral("Cella");
        s.scadenza = d;
    }) << Domanda::conferma;
}

// Fresh Banco per row, so no state carries over between rows.
void TestVoceSheetState::nextQuestion()
{
    QFETCH(Prepara, prepara);
    QFETCH(Domanda, attesa);
    Banco b;
    prepara(b.stato);
    QCOMPARE(b.stato.prossima(), attesa);
}

// Each row expects manca's message. nulla, an empty string, matches the value_or(QString()) that
// whatIsMissing applies when nothing is missing.
void TestVoceSheetState::whatIsMissing_data()
{
    QTest::addColumn<Prepara>("prepara");
    QTest::addColumn<QString>("attesa");
    const QDate d(2026, 3, 20);
    using T = TipoComando;
    const QString nulla;
    QTest::newRow("no command") << Prepara([](VoceSheetState &) {}) << QStringLiteral("Di' o scegli cosa fare");
    QTest::newRow("opening: product") << comando(T::apertura) << QStringLiteral("Manca il prodotto");
    QTest::newRow("opening: expiry") << comando(T::apertura, [](auto &s) { s.nome = QStringLiteral("Panna"); })
                                     << QStringLiteral("Manca la scadenza");
    QTest::newRow("opening: quantity to take") << comando(T::apertura, [d](auto &s) {
        s.scelto = articolo(4);
        s.scadenza = d;
        s.usaQuantita = true;
    }) << QStringLiteral("Scrivi quanti ne togli dal magazzino");
    // With 2 left, "2,001" is refused while "2,0004" in the next row passes. The excess allowed
    // over the residue therefore lies between 0.0004 and 0.001.
    QTest::newRow("opening: more than is left") << comando(T::apertura, [d](auto &s) {
        s.scelto = articolo(2);
        s.scadenza = d;
        s.usaQuantita = true;
        s.quantita = QStringLiteral("2,001");
    }) << QStringLiteral("Ne restano solo 2 pz");
    QTest::newRow("opening: exactly what is left") << comando(T::apertura, [d](auto &s) {
        s.scelto = articolo(2);
        s.scadenza = d;
        s.usaQuantita = true;
        s.quantita = QStringLiteral("2,0004");
    }) << nulla;
    QTest::newRow("chilling: product") << comando(T::abbattimento) << QStringLiteral("Manca il prodotto");
    // While the ideas list is not loaded the message is "Un attimo…". An empty load and a failed
    // load each give their own message, and a failure passes its own text through.
    QTest::newRow("recipes: loading") << comando(T::ricette) << QStringLiteral("Un attimo…");
    QTest::newRow("recipes: empty") << comando(T::ricette, [](auto &s) { s.idee.carica({}); })
                                    << QStringLiteral("Niente in scadenza nei prossimi giorni");
    QTest::newRow("recipes: failed") << comando(T::ricette, [](auto &s) { s.idee.fallisce(QStringLiteral("Idee non caricate: rete")); })
                                     << QStringLiteral("Idee non caricate: rete");
    QTest::newRow("recipes: choose") << comando(T::ricette, [](auto &s) { s.idee.carica({IdeaRicetta{}}); })
                                     << QStringLiteral("Scegli una ricetta");
    const QJsonObject ciclo{{QStringLiteral("prodotto"), QStringLiteral("Ragù")}};
    QTest::newRow("chilling end: loading") << comando(T::fineAbbattimento) << QStringLiteral("Un attimo…");
    QTest::newRow("chilling end: none") << comando(T::fineAbbattimento, [](auto &s) { s.inCorso.carica({}); })
                                        << QStringLiteral("Non ci sono abbattimenti in corso");
    QTest::newRow("chilling end: choose") << comando(T::fineAbbattimento, [ciclo](auto &s) { s.inCorso.carica({ciclo}); })
                                          << QStringLiteral("Scegli quale abbattimento");
    QTest::newRow("chilling end: temperature") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.inCorso.carica({ciclo});
        s.ciclo = ciclo;
    }) << QStringLiteral("Manca la temperatura al cuore");
    QTest::newRow("chilling end: destination") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.inCorso.carica({ciclo});
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("3");
    }) << QStringLiteral("Manca dove va il prodotto");
    // Once destination is set nothing is missing, even with no expiry, although prossima still
    // asks for one.
    QTest::newRow("chilling end: no expiry needed") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.inCorso.carica({ciclo});
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("3");
        s.destinazione = QStringLiteral("Cella");
    }) << nulla;
    QTest::newRow("cleaning: loading") << comando(T::pulizia) << QStringLiteral("Un attimo…");
    QTest::newRow("cleaning: nothing due") << comando(T::pulizia, [](auto &s) { s.pulizie.carica({}); })
                                           << QStringLiteral("Oggi non ci sono pulizie da spuntare");
    // A failed load must show its error rather than claim there is nothing to clean today.
    QTest::newRow("cleaning: failed is not nothing due") << comando(T::pulizia, [](auto &s) {
        s.pulizie.fallisce(QStringLiteral("Pulizie non caricate: rete"));
    }) << QStringLiteral("Pulizie non caricate: rete");
    QTest::newRow("cleaning: choose") << comando(T::pulizia, [](auto &s) { s.pulizie.carica({cucina()}); })
                                      << QStringLiteral("Scegli cosa hai pulito");
    QTest::newRow("use: item") << comando(T::usa) << QStringLiteral("Scegli il prodotto");
    QTest::newRow("use: how many") << comando(T::usa, [](auto &s) { s.scelto = articolo(4); }) << QStringLiteral("Scrivi quanti ne usi");
    // With a residue of 1.5 and "2" asked for, the message writes the residue with a decimal
    // comma.
    QTest::newRow("use: too many") << comando(T::usa, [](auto &s) {
        s.scelto = articolo(1.5);
        s.quantita = QStringLiteral("2");
    }) << QStringLiteral("Ne restano solo 1,5 pz");
    QTest::newRow("use: whole item") << comando(T::usa, [](auto &s) { s.scelto = articolo(); }) << nulla;
    QTest::newRow("labels: name") << comando(T::etichette) << QStringLiteral("Manca il prodotto");
    QTest::newRow("labels: count") << comando(T::etichette, [d](auto &s) {
        s.nome = QStringLiteral("Tonnato");
        s.scadenza = d;
    }) << QStringLiteral("Quante etichette? Usa + e −");
    // "0" counts as a missing quantity, so zero is not accepted as a load.
    QTest::newRow("load: quantity") << comando(T::carica, [d](auto &s) {
        s.nome = QStringLiteral("Latte");
        s.scadenza = d;
        s.quantita = QStringLiteral("0");
    }) << QStringLiteral("Manca la quantità");
    // With only the name set, manca reports the expiry first, while prossima in nextQuestion asks
    // the quantity first.
    QTest::newRow("load: expiry first") << comando(T::carica, [](auto &s) { s.nome = QStringLiteral("Latte"); })
                                        << QStringLiteral("Manca la scadenza");
}

void TestVoceSheetState::whatIsMissing()
{
    QFETCH(Prepara, prepara);
    QFETCH(QString, attesa);
    Banco b;
    prepara(b.stato);
    // An absent message becomes an empty string, to match nulla rows.
    QCOMPARE(b.stato.manca().value_or(QString()), attesa);
}

// q trims the text and reads a decimal comma, so " 2,5 " gives 2.5. t gives nullopt for a number
// in words. passata is true only strictly before today, and giorniDaOggi is negative for past days
// (-2 for two days ago).
void TestVoceSheetState::derivedValues()
{
    Banco b;
    b.stato.quantita = QStringLiteral(" 2,5 ");
    QCOMPARE(b.stato.q(), std::optional<double>(2.5));
    b.stato.temperatura = QStringLiteral("tre");
    QCOMPARE(b.stato.t(), std::nullopt);
    QVERIFY(b.stato.passata(kOggi.addDays(-1)));
    QVERIFY(!b.stato.passata(kOggi));
    QCOMPARE(b.stato.giorniDaOggi(kOggi.addDays(-2)), -2);

    // A label never outlives the product it is taken from.
    b.stato.tipo = TipoComando::apertura;
    // With no item chosen, the printed date is the typed expiry.
    b.stato.scadenza = QDate(2026, 3, 25);
    QCOMPARE(b.stato.scadenzaStampata(), b.stato.scadenza);
    // The item expires before the typed date, so for an opening the earlier date is printed.
    b.stato.scelto = articolo(std::nullopt, QDate(2026, 3, 15));
    QCOMPARE(b.stato.scadenzaStampata(), std::optional(QDate(2026, 3, 15)));
    QCOMPARE(b.stato.nomeScelto(), QStringLiteral("Mozzarella"));
    // For a chill the item's date is ignored and the typed expiry is printed again.
    b.stato.tipo = TipoComando::abbattimento;
    QCOMPARE(b.stato.scadenzaStampata(), std::optional(QDate(2026, 3, 25)));
}

// Accepted counts run from 1 to 50, said as digits or words. Zero, 51, a fraction and non-numbers
// are refused; a copie of 0 in this table marks a refusal.
void TestVoceSheetState::labelCount_data()
{
    QTest::addColumn<QString>("risposta");
    QTest::addColumn<int>("copie");
    QTest::newRow("0 refused") << QStringLiteral("zero") << 0;
    QTest::newRow("51 refused") << QStringLiteral("51") << 0;
    QTest::newRow("2,5 refused") << QStringLiteral("2,5") << 0;
    QTest::newRow("none refused") << QStringLiteral("boh") << 0;
    QTest::newRow("50 taken") << QStringLiteral("cinquanta") << 50;
    QTest::newRow("1 taken") << QStringLiteral("una") << 1;
}

// A refused answer returns false, leaves copieDette false and keeps copie at its default of 1.
void TestVoceSheetState::labelCount()
{
    QFETCH(QString, risposta);
    QFETCH(int, copie);
    Banco b;
    b.stato.tipo = TipoComando::etichette;
    QCOMPARE(b.applica(Domanda::etichette, risposta), copie > 0);
    QCOMPARE(b.stato.copieDette, copie > 0);
    QCOMPARE(b.stato.copie, copie > 0 ? copie : 1);
}

// A past date is refused with a warning formatted as day/month/year, and scadenza stays empty. The
// accepted "oggi" then sets today and clears the warning, so passata being strict lets today
// through.
void TestVoceSheetState::expiryAnswer()
{
    Banco b;
    b.stato.tipo = TipoComando::carica;
    QVERIFY(!b.applica(Domanda::scadenza, QStringLiteral("9 marzo 2026")));
    QCOMPARE(b.stato.avviso, std::optional<QString>(QStringLiteral("Il 09/03/2026 è già passato.")));
    QCOMPARE(b.stato.scadenza, std::nullopt);
    QVERIFY(b.applica(Domanda::scadenza, QStringLiteral("oggi")));
    QCOMPARE(b.stato.scadenza, std::optional(kOggi));
    QCOMPARE(b.stato.avviso, std::nullopt);
}

// "3 casse da 12" splits into quantity 3, unit "casse" and 12 pieces per case. "2 chili e mezzo"
// becomes "2,5" with unit "kg", and it also clears the pieces left by the previous answer.
// "nessuno" is refused.
void TestVoceSheetState::loadQuantityAnswer()
{
    Banco b;
    b.stato.tipo = TipoComando::carica;
    QVERIFY(b.applica(Domanda::quanti, QStringLiteral("3 casse da 12")));
    QCOMPARE(b.stato.quantita, QStringLiteral("3"));
    QCOMPARE(b.stato.unita, QStringLiteral("casse"));
    QCOMPARE(b.stato.pezzi, QStringLiteral("12"));
    QVERIFY(b.applica(Domanda::quanti, QStringLiteral("2 chili e mezzo")));
    QCOMPARE(b.stato.quantita, QStringLiteral("2,5"));
    QCOMPARE(b.stato.unita, QStringLiteral("kg"));
    QCOMPARE(b.stato.pezzi, QString());
    QVERIFY(!b.applica(Domanda::quanti, QStringLiteral("nessuno")));

    // For "use", a bare "mezzo" is taken as the quantity "0,5" with no unit needed.
    b.stato.tipo = TipoComando::usa;
    QVERIFY(b.applica(Domanda::quanti, QStringLiteral("mezzo")));
    QCOMPARE(b.stato.quantita, QStringLiteral("0,5"));
}

// For "use", no stock match refuses the answer. The warning shows the name without its article and
// with a capital letter ("la burrata" becomes "Burrata").
void TestVoceSheetState::productAnswers()
{
    Banco b;
    b.stato.tipo = TipoComando::usa;
    QVERIFY(!b.applica(Domanda::prodotto, QStringLiteral("la burrata")));
    QCOMPARE(b.stato.avviso, std::optional<QString>(QStringLiteral("In magazzino non c'è niente che si chiami «Burrata».")));
    // With a match available, the same kind of answer is accepted and the item's name becomes the
    // chosen name.
    b.servizi.trovato = articolo(4);
    QVERIFY(b.applica(Domanda::prodotto, QStringLiteral("la mozzarella")));
    QCOMPARE(b.stato.nomeScelto(), QStringLiteral("Mozzarella"));

    Banco apri;
    apri.stato.tipo = TipoComando::apertura;
    // One sentence yields both the name and a shelf life: "dura 3 giorni" sets the expiry three
    // days after kOggi. The call list shows the lookups run in the order candidates, then
    // dopoCandidati, then catalogue days.
    QVERIFY(apri.applica(Domanda::prodotto, QStringLiteral("apro la panna, dura 3 giorni")));
    QCOMPARE(apri.stato.nome, QStringLiteral("Panna"));
    QCOMPARE(apri.stato.scadenza, std::optional(kOggi.addDays(3)));
    QCOMPARE(apri.servizi.chiamate,
             (QStringList{QStringLiteral("cercaCandidati"), QStringLiteral("dopoCandidati"), QStringLiteral("giorniDalCatalogo")}));

    Banco etichette;
    etichette.stato.tipo = TipoComando::etichette;
    // The answer is accepted for its name even though the date said with it is dropped.
    QVERIFY(etichette.applica(Domanda::prodotto, QStringLiteral("tonnato che scade ieri")));
    // A past date said with the name is not taken.
    QCOMPARE(etichette.stato.scadenza, std::nullopt);
    // "di" is refused, and the single recorded cercaProposte shows it triggered no lookup.
    QVERIFY(!etichette.applica(Domanda::prodotto, QStringLiteral("di")));
    QCOMPARE(etichette.servizi.chiamate, QStringList{QStringLiteral("cercaProposte")});
}

// A load with every field filled, already active on the confirmation question. "forse" is neither
// yes nor no, so it is refused and the conversation stays active.
void TestVoceSheetState::confirmation()
{
    Banco b;
    b.stato.tipo = TipoComando::carica;
    b.stato.nome = QStringLiteral("Latte");
    b.stato.quantita = QStringLiteral("2");
    b.stato.scadenza = QDate(2026, 3, 20);
    b.stato.attivo = true;
    b.stato.domanda = Domanda::conferma;
    QVERIFY(!b.applica(Domanda::conferma, QStringLiteral("forse")));
    QVERIFY(b.stato.attivo);

    // "No" stops the conversation and keeps every field.
    QVERIFY(b.applica(Domanda::conferma, QStringLiteral("no")));
    QVERIFY(!b.stato.attivo);
    QCOMPARE(b.stato.domanda, std::nullopt);
    QCOMPARE(b.stato.avviso, std::optional<QString>(QStringLiteral("Correggi qui sotto e premi il tasto, o tocca 🎤.")));
    QCOMPARE(b.stato.nome, QStringLiteral("Latte"));
    QCOMPARE(b.stato.quantita, QStringLiteral("2"));
    QVERIFY(b.servizi.chiamate.isEmpty());

    // After a no, the conversation is reactivated by hand. A yes then calls conferma exactly once
    // and ends it.
    b.stato.attivo = true;
    QVERIFY(b.applica(Domanda::conferma, QStringLiteral("sì")));
    QVERIFY(!b.stato.attivo);
    QCOMPARE(b.servizi.chiamate, QStringList{QStringLiteral("conferma")});

    // Yes while something is missing is a no.
    Banco manca;
    // Only tipo is set, so required fields are missing. The yes is accepted as an answer, but
    // conferma is not called and a warning is shown.
    manca.stato.tipo = TipoComando::carica;
    QVERIFY(manca.applica(Domanda::conferma, QStringLiteral("sì")));
    QVERIFY(manca.servizi.chiamate.isEmpty());
    QVERIFY(manca.stato.avviso);
}

// Rows that expect no sentence use nessuna, "-", the same default that sentences() passes to
// value_or.
void TestVoceSheetState::sentences_data()
{
    QTest::addColumn<Prepara>("prepara");
    QTest::addColumn<Domanda>("domanda");
    QTest::addColumn<QString>("frase");
    using T = TipoComando;
    const QString nessuna = QStringLiteral("-");
    const QDate d(2026, 3, 20); // a Friday

    // The name is trimmed, and the date is read as weekday, day and month in Italian.
    QTest::newRow("labels") << comando(T::etichette, [d](auto &s) {
        s.nome = QStringLiteral(" Tonnato ");
        s.copie = 5;
        s.scadenza = d;
    }) << Domanda::conferma << QStringLiteral("Tonnato, 5 etichette, scadenza venerdì 20 marzo. Confermo?");
    // One label uses the singular, and a missing expiry leaves nothing after "scadenza".
    QTest::newRow("one label, no expiry") << comando(T::etichette, [](auto &s) { s.nome = QStringLiteral("Tonnato"); })
                                          << Domanda::conferma << QStringLiteral("Tonnato, 1 etichetta, scadenza . Confermo?");
    QTest::newRow("load with packs") << comando(T::carica, [d](auto &s) {
        s.nome = QStringLiteral("Latte");
        s.quantita = QStringLiteral("2");
        s.unita = QStringLiteral("casse");
        s.pezzi = QStringLiteral("6");
        s.scadenza = d;
    }) << Domanda::conferma << QStringLiteral("Latte, 2 casse da 6 pezzi, scadenza venerdì 20 marzo. Confermo?");
    // The "kg" unit is read as "chili" even for 1, and the pieces count is left out, unlike for
    // "casse".
    QTest::newRow("load of one kilo stays plural") << comando(T::carica, [](auto &s) {
        s.nome = QStringLiteral("Farina");
        s.quantita = QStringLiteral("1");
        s.unita = QStringLiteral("kg");
        s.pezzi = QStringLiteral("6");
    }) << Domanda::conferma << QStringLiteral("Farina, 1 chili, scadenza . Confermo?");
    // With no residue the item is marked used whole. With a residue, the next row reads back the
    // quantity in "pezzi" rather than the item's unit "pz".
    QTest::newRow("use, whole item") << comando(T::usa, [](auto &s) { s.scelto = articolo(); }) << Domanda::conferma
                                     << QStringLiteral("Segno usato Mozzarella. Confermo?");
    QTest::newRow("use, part") << comando(T::usa, [](auto &s) {
        s.scelto = articolo(4);
        s.quantita = QStringLiteral("2,5");
    }) << Domanda::conferma << QStringLiteral("Uso 2,5 pezzi di Mozzarella. Confermo?");
    // "use" with no item chosen has no read-back.
    QTest::newRow("use without item") << comando(T::usa) << Domanda::conferma << nessuna;

    // Ticks every item of a five-item list, using the list's own chiave for each key.
    const auto cinqueVoci = [](VoceSheetState &s) {
        DaPulire lista = cucina();
        lista.voci = {};
        for (const char *v : {"Forno", "Cappa", "Piano", "Lavello", "Frigo"})
            lista.voci.append(ChecklistItem{QString::fromUtf8(v), false, false, std::nullopt});
        s.pulizie.carica({lista});
        for (const ChecklistItem &voce : lista.voci)
            s.spuntate.insert(lista.chiave(voce));
    };
    QTest::newRow("cleaning, five items") << comando(T::pulizia, cinqueVoci) << Domanda::conferma
                                          << QStringLiteral("Spunto 5 voci. Confermo?");
    // Of three ticked keys, Piano is left out of the read-back. It is the only item built with the
    // second flag true.
    QTest::newRow("cleaning, named items") << comando(T::pulizia, [](auto &s) {
        DaPulire lista = cucina();
        lista.voci.append(ChecklistItem{QStringLiteral("Cappa"), false, false, std::nullopt});
        lista.voci.append(ChecklistItem{QStringLiteral("Piano"), false, true, std::nullopt});
        s.pulizie.carica({lista});
        s.spuntate = {QStringLiteral("3|Forno"), QStringLiteral("3|Cappa"), QStringLiteral("3|Piano")};
    }) << Domanda::conferma << QStringLiteral("Spunto Forno e Cappa. Confermo?");
    // The item expires a day before the typed date, so the earlier one is read back. A quantity of
    // 1 uses the singular "pezzo".
    QTest::newRow("opening from an item that expires first") << comando(T::apertura, [](auto &s) {
        s.scelto = articolo(4, QDate(2026, 3, 12));
        s.scadenza = QDate(2026, 3, 13);
        s.copie = 2;
        s.usaQuantita = true;
        s.quantita = QStringLiteral("1");
    }) << Domanda::conferma << QStringLiteral("Mozzarella aperto, scade giovedì 12 marzo, 2 etichette, ne tolgo 1 pezzo dal magazzino. Confermo?");
    QTest::newRow("thawing without expiry") << comando(T::scongelamento, [](auto &s) { s.nome = QStringLiteral("Gamberi"); })
                                            << Domanda::conferma << nessuna;
    QTest::newRow("chilling") << comando(T::abbattimento, [](auto &s) { s.nome = QStringLiteral("Ragù"); }) << Domanda::conferma
                              << QStringLiteral("Avvio l'abbattimento: Ragù. Confermo?");
    const QJsonObject ciclo{{QStringLiteral("prodotto"), QStringLiteral("Ragù")}};
    // "-18" is read as "meno 18", the destination is trimmed, and no expiry reads as "senza
    // etichetta". In the next row "3.5", written with a dot, is read back as "3,5".
    QTest::newRow("chilling end below zero") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("-18");
        s.destinazione = QStringLiteral(" cella negativa ");
    }) << Domanda::conferma << QStringLiteral("Ragù: meno 18 gradi, va in cella negativa, senza etichetta. Confermo?");
    QTest::newRow("chilling end with label") << comando(T::fineAbbattimento, [ciclo, d](auto &s) {
        s.ciclo = ciclo;
        s.temperatura = QStringLiteral("3.5");
        s.destinazione = QStringLiteral("cella");
        s.scadenza = d;
    }) << Domanda::conferma << QStringLiteral("Ragù: 3,5 gradi, va in cella, etichetta con scadenza venerdì 20 marzo. Confermo?");
    QTest::newRow("recipes read nothing back") << comando(T::ricette) << Domanda::conferma << nessuna;

    // The proposal list always ends with the option of a new product.
    QTest::newRow("proposals end with a new product") << comando(T::etichette, [](auto &s) {
        s.proposte = {proposta(QStringLiteral("Tonnato")), proposta(QStringLiteral("Vitello tonnato"))};
    }) << Domanda::quale << QStringLiteral("Ho trovato Tonnato, Vitello tonnato e un prodotto nuovo. Quale?");
    // With two lists due, their titles are offered. With one list, the next row names its items
    // instead, again without Piano.
    QTest::newRow("checklists due") << comando(T::pulizia, [](auto &s) {
        DaPulire bagno = cucina();
        bagno.modello.id = 4;
        bagno.modello.title = QStringLiteral("Bagno");
        s.pulizie.carica({cucina(), bagno});
    }) << Domanda::prodotto << QStringLiteral("Oggi ci sono: Cucina e Bagno. Quale?");
    QTest::newRow("the one checklist due") << comando(T::pulizia, [](auto &s) {
        DaPulire lista = cucina();
        lista.voci.append(ChecklistItem{QStringLiteral("Cappa"), false, false, std::nullopt});
        lista.voci.append(ChecklistItem{QStringLiteral("Piano"), false, true, std::nullopt});
        s.pulizie.carica({lista});
    }) << Domanda::prodotto << QStringLiteral("Cucina: Forno e Cappa. Cosa hai fatto?");
    // A failed cleaning load and the product question of another command give no sentence.
    QTest::newRow("cleaning list failed") << comando(T::pulizia, [](auto &s) { s.pulizie.fallisce(QStringLiteral("x")); })
                                          << Domanda::prodotto << nessuna;
    QTest::newRow("product of another command") << comando(T::carica) << Domanda::prodotto << nessuna;
    // Of four ideas, only the first three are read.
    QTest::newRow("recipe ideas, first three") << comando(T::ricette, [](auto &s) {
        QList<IdeaRicetta> idee;
        for (const char *n : {"Frittata", "Risotto", "Torta", "Zuppa"}) {
            IdeaRicetta i;
            i.nome = QString::fromUtf8(n);
            idee.append(i);
        }
        s.idee.carica(idee);
    }) << Domanda::ricetta << QStringLiteral("Con quello che scade: Frittata, Risotto e Torta. Quale?");
    // A numeric prodotto field is read as its number, through the same conversion that
    // recordFieldsAsText checks.
    QTest::newRow("cycles in progress") << comando(T::fineAbbattimento, [ciclo](auto &s) {
        s.inCorso.carica({ciclo, QJsonObject{{QStringLiteral("prodotto"), 12}}});
    }) << Domanda::ciclo << QStringLiteral("Sono in corso: Ragù e 12. Quale?");
    QTest::newRow("no sentence for the expiry") << comando(T::carica) << Domanda::scadenza << nessuna;
}

// An absent sentence becomes "-" to match nessuna.
void TestVoceSheetState::sentences()
{
    QFETCH(Prepara, prepara);
    QFETCH(Domanda, domanda);
    QFETCH(QString, frase);
    Banco b;
    prepara(b.stato);
    QCOMPARE(b.stato.fraseDinamica(domanda).value_or(QStringLiteral("-")), frase);
}

// Command types go in as int so that -1 can mean no command. A ritardo of -1 means pronta returns
// nothing and the answer is not yet complete.
void TestVoceSheetState::earlyCloseDelays_data()
{
    QTest::addColumn<int>("tipo");
    QTest::addColumn<Domanda>("domanda");
    QTest::addColumn<QString>("parole");
    QTest::addColumn<int>("ritardo");
    const int nessuno = -1;
    QTest::newRow("cosa") << nessuno << Domanda::cosa << QStringLiteral("carica il latte") << 1300;
    QTest::newRow("cosa, not yet") << nessuno << Domanda::cosa << QStringLiteral("allora") << nessuno;
    QTest::newRow("prodotto") << int(TipoComando::carica) << Domanda::prodotto << QStringLiteral("latte") << 1100;
    QTest::newRow("prodotto pulizia") << int(TipoComando::pulizia) << Domanda::prodotto << QStringLiteral("il forno") << 1100;
    // "il forno" matches an item in the loaded Cucina list, while "la cantina" matches none and
    // gets no delay.
    QTest::newRow("prodotto pulizia, no item") << int(TipoComando::pulizia) << Domanda::prodotto << QStringLiteral("la cantina") << nessuno;
    QTest::newRow("quale") << int(TipoComando::etichette) << Domanda::quale << QStringLiteral("primo") << 900;
    QTest::newRow("scadenza") << int(TipoComando::carica) << Domanda::scadenza << QStringLiteral("domani") << 700;
    // A past date gets no delay, consistent with expiryAnswer refusing it.
    QTest::newRow("scadenza past") << int(TipoComando::carica) << Domanda::scadenza << QStringLiteral("9 marzo 2026") << nessuno;
    QTest::newRow("etichette") << int(TipoComando::etichette) << Domanda::etichette << QStringLiteral("tre") << 600;
    // For a load, a number without a unit waits longer (1600) than one with a unit (600). For
    // "use", the bare number already gets 600.
    QTest::newRow("quanti carica, no unit yet") << int(TipoComando::carica) << Domanda::quanti << QStringLiteral("tre") << 1600;
    QTest::newRow("quanti carica, unit") << int(TipoComando::carica) << Domanda::quanti << QStringLiteral("tre casse") << 600;
    QTest::newRow("quanti usa") << int(TipoComando::usa) << Domanda::quanti << QStringLiteral("tre") << 600;
    QTest::newRow("ciclo") << int(TipoComando::fineAbbattimento) << Domanda::ciclo << QStringLiteral("il primo") << 900;
    QTest::newRow("temperatura") << int(TipoComando::fineAbbattimento) << Domanda::temperatura << QStringLiteral("meno 18") << 1000;
    QTest::newRow("destinazione") << int(TipoComando::fineAbbattimento) << Domanda::destinazione << QStringLiteral("in cella") << 1200;
    // "a" alone is too short to count as a destination.
    QTest::newRow("destinazione short") << int(TipoComando::fineAbbattimento) << Domanda::destinazione << QStringLiteral("a") << nessuno;
    QTest::newRow("ricetta") << int(TipoComando::ricette) << Domanda::ricetta << QStringLiteral("la prima") << 900;
    QTest::newRow("conferma") << int(TipoComando::carica) << Domanda::conferma << QStringLiteral("sì") << 300;
    QTest::newRow("conferma, neither") << int(TipoComando::carica) << Domanda::conferma << QStringLiteral("boh") << nessuno;
}

// The Cucina list is loaded for every row so that the cleaning rows have items to match.
void TestVoceSheetState::earlyCloseDelays()
{
    QFETCH(int, tipo);
    QFETCH(Domanda, domanda);
    QFETCH(QString, parole);
    QFETCH(int, ritardo);
    Banco b;
    if (tipo >= 0)
        b.stato.tipo = static_cast<TipoComando>(tipo);
    b.stato.pulizie.carica({cucina()});
    QCOMPARE(b.stato.pronta(domanda, parole).value_or(-1), ritardo);
}

// Text is returned as is, whole numbers are written without exponent even at seven digits,
// decimals keep a dot, and true and null give an empty string.
void TestVoceSheetState::recordFieldsAsText_data()
{
    QTest::addColumn<QJsonValue>("valore");
    QTest::addColumn<QString>("testo");
    QTest::newRow("text") << QJsonValue(QStringLiteral("Ragù")) << QStringLiteral("Ragù");
    QTest::newRow("small id") << QJsonValue(42) << QStringLiteral("42");
    // Seven digits and more stay whole: two ids must never read alike.
    QTest::newRow("id of seven digits") << QJsonValue(1234567) << QStringLiteral("1234567");
    // The next id reads differently from the seven-digit one above it, which shows no digits are
    // lost.
    QTest::newRow("next id") << QJsonValue(1234568) << QStringLiteral("1234568");
    QTest::newRow("decimal") << QJsonValue(2.5) << QStringLiteral("2.5");
    QTest::newRow("true") << QJsonValue(true) << QString();
    QTest::newRow("null") << QJsonValue() << QString();
}

void TestVoceSheetState::recordFieldsAsText()
{
    QFETCH(QJsonValue, valore);
    QFETCH(QString, testo);
    QCOMPARE(testoDi(valore), testo);
}

QTEST_MAIN(TestVoceSheetState)
#include "tst_voce_sheet_state.moc"
