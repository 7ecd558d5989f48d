#include "features/voce/voce_sheet.h"

#include "core/state/state_scope.h"
#include "features/voce/ehi_ulma.h"
#include "features/voce/voce_campi.h"
#include "features/voce/voce_sheet_state.h"
#include "support/daily_venue.h"
#include "support/standin_app.h"
#include "widgets/bottom_sheet.h"
#include "widgets/interruttore.h"
#include "widgets/rotella_attesa.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace haccp;
using namespace haccp::test;

namespace {

// Tuesday 10 March 2026, 10:00.
const QDate kOggi(2026, 3, 10);

// Lookups and actions as the test scripts them: a command fills the form with the lists the
// test chose; the confirmation holds the sheet busy until the test lets it go.
class ServiziFinti final : public QObject, public VoceServizi {
    Q_OBJECT
public:
    // Copies the parsed command into the state and loads the scripted list that matches its type.
    // For example "crea 3 etichette" gives tipo etichette with quantita 3, so copie becomes 3 and
    // copieDette true; "carica 2 casse" gives copie 1, copieDette false and the text "2" in
    // quantita.
    QCoro::Task<> comincia(VoceSheetState &s, ComandoVocale comando) override
    {
        chiamate.append(QStringLiteral("comincia"));
        s.tipo = comando.tipo;
        s.nome = comando.nome;
        s.scadenza = comando.scadenza;
        s.unita = comando.unita;
        // Only a label command turns the spoken quantity into a copy count; any other command
        // keeps one copy.
        s.copie = comando.quantita && comando.tipo == TipoComando::etichette ? int(*comando.quantita) : 1;
        // Marks the copy count as said for opening and thawing, and for labels only when a number
        // was spoken.
        s.copieDette = comando.tipo == TipoComando::apertura || comando.tipo == TipoComando::scongelamento
                       || (comando.tipo == TipoComando::etichette && comando.quantita);
        // For the other commands the number goes into the quantity field as text, which
        // writtenCommand reads back as "2".
        if (comando.tipo != TipoComando::etichette && comando.quantita)
            s.quantita = QString::number(*comando.quantita);
        // Clears the previous proposal, candidates and selection so a new card or command starts
        // with nothing chosen.
        s.proposte = proposte;
        s.proposta.reset();
        s.candidati.reset();
        s.scelto.reset();
        // Dereferences the optional type, so comincia needs a command whose tipo holds a value.
        switch (*comando.tipo) {
        case TipoComando::usa:
            // Only "usa" receives its stock list here; other commands reach candidates through
            // cercaCandidati after a name is entered.
            s.candidati = candidati;
            break;
        case TipoComando::pulizia:
            s.pulizie = pulizie;
            break;
        case TipoComando::fineAbbattimento:
            s.inCorso = cicli;
            break;
        case TipoComando::ricette:
            s.idee = idee;
            break;
        default:
            break;
        }
        // As the lookups do: a failed load also stands in the warning line.
        for (const std::optional<QString> &errore : {s.pulizie.errore, s.inCorso.errore, s.idee.errore}) {
            if (errore)
                s.avviso = errore;
        }
        // The coroutine changes fields directly, so the sheet only redraws after this signal.
        emit s.changed();
        co_return;
    }
    QCoro::Task<> cercaProposte(VoceSheetState &) override { co_return; }
    // Preselects the first candidate when the list is not empty, which is why takeFromStock finds
    // magazzino0 already chosen.
    QCoro::Task<> cercaCandidati(VoceSheetState &s) override
    {
        chiamate.append(QStringLiteral("cercaCandidati"));
        s.candidati = candidati;
        if (!candidati.isEmpty())
            s.scelto = candidati.first();
        co_return;
    }
    // Only records the call; its position after cercaCandidati is checked in takeFromStock.
    void dopoCandidati(VoceSheetState &) override { chiamate.append(QStringLiteral("dopoCandidati")); }
    QCoro::Task<> giorniDalCatalogo(VoceSheetState &) override { co_return; }
    // Picks the proposal at the given index and copies its name into the form, leaving "new
    // product" unselected.
    void usaProposta(VoceSheetState &s, int indice) override
    {
        s.proposta = s.proposte.at(indice);
        s.nuovo = false;
        s.nome = s.proposta->nome;
    }
    // The three lookups below return no match, so spoken answers never select a proposal, cycle or
    // recipe in these tests.
    std::optional<int> sceltaProposta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaCiclo(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaRicetta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    // Returns false, so no spoken reply ticks a cleaning item here.
    bool rispostaPulizia(VoceSheetState &, const QString &) override { return false; }
    // Records that the chosen recipe was asked to open; listCaps waits for this entry.
    QCoro::Task<> apriRicettaScelta(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("apriRicettaScelta"));
        co_return;
    }
    // Marks the sheet busy and stays suspended until a test emits rilascia, so the busy UI can be
    // inspected mid-action.
    QCoro::Task<> conferma(VoceSheetState &s) override
    {
        chiamate.append(QStringLiteral("conferma"));
        s.occupato = true;
        emit s.changed();
        // The sheet may be closed while the coroutine waits (the fixture's destructor dismisses
        // it), so the state is tracked through a guarded pointer.
        QPointer<VoceSheetState> vivo(&s);
        co_await nextSignal(this, &ServiziFinti::rilascia);
        // With the state gone there is nothing left to reset.
        if (!vivo)
            co_return;
        // Clears only the busy flag and records no result, which the confirming test reads as a
        // failed action leaving the form unchanged.
        s.occupato = false;
        emit s.changed();
    }

    // Ordered log of service calls; tests compare it whole to check both which calls ran and their
    // order.
    QStringList chiamate;
    // Proposals, stock candidates and the three loadable lists, copied from the fixture's
    // `copione` when the sheet opens.
    QList<Proposta> proposte;
    QList<ExpiryItem> candidati;
    Elenco<DaPulire> pulizie;
    Elenco<QJsonObject> cicli;
    Elenco<IdeaRicetta> idee;

signals:
    // Emitted by a test to end a pending conferma.
    void rilascia();
};

// Builds a proposal; a recipe id and day count show in its chip, as in "Tiramisù · ricetta · 3
// gg".
Proposta proposta(const QString &nome, std::optional<qint64> ricetta = std::nullopt, std::optional<int> giorni = std::nullopt)
{
    Proposta p;
    p.nome = nome;
    p.ricettaId = ricetta;
    p.giorni = giorni;
    return p;
}

// Builds a stock item; by default it is counted in pieces and expires on 20 March 2026, ten days
// after kOggi.
ExpiryItem articolo(qint64 id, const QString &nome, std::optional<double> residuo = std::nullopt, const QString &unita = QStringLiteral("pz"),
                    QDate scade = QDate(2026, 3, 20))
{
    ExpiryItem item;
    item.id = id;
    item.productName = nome;
    item.expiryDate = scade;
    item.lotResiduo = residuo;
    item.lotUnita = unita;
    return item;
}

// Builds a cleaning checklist whose items all start with their two flags false and no extra value;
// a test sets `required` afterwards where needed.
DaPulire lista(qint64 id, const QString &titolo, const QString &frequenza, const QStringList &voci)
{
    DaPulire d;
    d.modello.id = id;
    d.modello.title = titolo;
    d.modello.frequency = frequenza;
    for (const QString &v : voci)
        d.voci.append(ChecklistItem{v, false, false, std::nullopt});
    return d;
}

// Builds recipe idea n with key "n" and name "Idea n"; listCaps compares the chosen idea against
// idea(3) built the same way.
IdeaRicetta idea(int n)
{
    IdeaRicetta i;
    i.chiave = QString::number(n);
    i.nome = QStringLiteral("Idea %1").arg(n);
    return i;
}

using Prepara = std::function<void(VoceSheetState &)>;

// The whole application on the stand-in, with the voice sheet opened over the scripted services.
struct Foglio {
    StandInApp app;
    // Points to the services the open sheet owns; it is set inside apri's factory and stays null
    // until then.
    ServiziFinti *servizi = nullptr;
    // Template lists that apri copies into each new ServiziFinti.
    ServiziFinti copione;

    // `dettatura` decides whether the fake speech recognizer reports itself available.
    explicit Foglio(bool dettatura = false, QSize size = {1000, 900}) : app(ApiFixture::kManager, size)
    {
        // Fixes the application clock at 10:00 on kOggi so dates and expiries in the expected
        // strings are stable.
        setNow(app.api, kOggi, QTime(10, 0));
        // The clock runs ahead of the loopback server here: no request may time out on it.
        app.scope().setApiTimeouts(ApiTimeouts{3'600'000, 3'600'000, 3'600'000});
        dettaturaFinta().available = dettatura;
        QApplication::setActiveWindow(&app.window);
    }
    // Closes the sheet if it is open, waits for it to disappear, then runs a minute of fake time
    // and settles so pending timers and coroutines finish before the application is torn down.
    ~Foglio()
    {
        // sheet() is null when nothing is visible, so a test that already closed the sheet skips
        // the dismiss.
        if (VoceSheet *s = sheet())
            BottomSheet::of(s)->dismiss();
        finche([this] { return sheet() == nullptr; });
        app.api.clock().advance(60000);
        settle();
    }

    ScriptedSpeechRecognizer &dettaturaFinta() { return app.api.platform().speech(); }
    FakeAudioPlayer &audio() { return app.api.platform().audio(); }

    // Opens the sheet over scripted services that start from `copione`.
    VoceSheet *apri()
    {
        // The factory builds fresh scripted services from `copione`, keeps a raw pointer in
        // `servizi` and hands ownership to the sheet.
        spawn(apriComandoVocale(app.app, [this](StateScope &, QWidget *) {
            auto f = std::make_unique<ServiziFinti>();
            f->proposte = copione.proposte;
            f->candidati = copione.candidati;
            f->pulizie = copione.pulizie;
            f->cicli = copione.cicli;
            f->idee = copione.idee;
            servizi = f.get();
            return std::unique_ptr<VoceServizi>(std::move(f));
        }));
        // Opening is asynchronous; the sheet counts as open only once it is visible.
        waitFor([this] { return sheet() != nullptr; });
        return sheet();
    }
    // Returns null when the sheet is hidden or closed, which tests use as "the sheet has closed".
    [[nodiscard]] VoceSheet *sheet() const { return app.visible<VoceSheet>(QStringLiteral("VoceSheet")); }
    // Needs the sheet to be open, since sheet() is dereferenced without a check.
    VoceSheetState &stato() { return sheet()->stato(); }
    template<typename T = QWidget>
    T *w(const QString &name) const
    {
        return app.visible<T>(name);
    }
    QString testo(const QString &name) const
    {
        // A missing label yields the placeholder text, so a QCOMPARE shows a readable mismatch
        // instead of dereferencing null.
        QLabel *l = w<QLabel>(name);
        return l ? l->text() : QStringLiteral("<nascosto>");
    }
    void tocca(const QString &name)
    {
        QWidget *widget = w(name);
        // Reports the object name when the widget is not visible.
        QVERIFY2(widget, qPrintable(name));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Taps the card for a command and waits for its form; the name array follows TipoComando's
    // declaration order because it is indexed by int(tipo), e.g. carica maps to
    // "schedaComandoCarica".
    void scegli(TipoComando tipo)
    {
        const QString nomi[] = {QStringLiteral("Etichette"), QStringLiteral("Carica"),        QStringLiteral("Usa"),
                                QStringLiteral("Pulizia"),   QStringLiteral("Apertura"),      QStringLiteral("Scongelamento"),
                                QStringLiteral("Abbattimento"), QStringLiteral("FineAbbattimento"), QStringLiteral("Ricette")};
        tocca(QStringLiteral("schedaComando") + nomi[int(tipo)]);
        // The form counts as shown once the state has the type and the "divisore" widget is
        // visible.
        QVERIFY(waitFor([this, tipo] { return stato().tipo == tipo && w(QStringLiteral("divisore")); }));
    }
    // Edits the state directly, bypassing the widgets, then emits changed() so the sheet redraws
    // from it.
    void cambia(const Prepara &prepara)
    {
        prepara(stato());
        emit stato().changed();
    }
    // Moves the fake clock in small steps, letting timers, answers and coroutines run, until the
    // condition holds (at most a minute of the clock's time).
    bool finche(const std::function<bool()> &condizione)
    {
        // 1200 steps of 50 ms give the minute of fake time; each step also spends about 3 ms of
        // real time processing events so loopback answers and queued coroutines can arrive.
        for (int i = 0; i < 1200; ++i) {
            if (condizione())
                return true;
            app.api.clock().advance(50);
            QElapsedTimer reale;
            reale.start();
            while (reale.elapsed() < 3)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        // One last check after the final step, so a condition met on the last advance still
        // counts.
        return condizione();
    }
};

} // namespace

// Lets Prepara be stored in QTest data columns.
Q_DECLARE_METATYPE(Prepara)

class TestVoceSheet : public QObject {
    Q_OBJECT

private slots:
    // Each *_data slot supplies the rows for the test slot named after it.
    void titles_data();
    void titles();
    void questionTexts_data();
    void questionTexts();
    void buttonTexts_data();
    void buttonTexts();

    void justOpened();
    void recognitionUnavailable();
    void conversationOnAndOff();
    void confirming();
    void cardWhileSpeakingRestartsAtItsQuestion();
    void writtenCommand();

    void labelCounter();
    void packUnitsAskPieces();
    void typedNameUnselectsProposal();
    void takeFromStock_data();
    void takeFromStock();
    void expiryFieldAndPrintedDate();
    void cleaningChecklists();
    void listCaps_data();
    void listCaps();
    void nothingButTheName();
    void listLoadLines_data();
    void listLoadLines();

    void endToEndLabelsOnTheStandIn();
};

// One row per command type plus the case with no type.
void TestVoceSheet::titles_data()
{
    QTest::addColumn<std::optional<TipoComando>>("tipo");
    QTest::addColumn<QString>("testo");
    using T = TipoComando;
    QTest::newRow("none") << std::optional<T>() << QStringLiteral("Cosa vuoi fare?");
    QTest::newRow("etichette") << std::optional(T::etichette) << QStringLiteral("Crea etichette");
    QTest::newRow("carica") << std::optional(T::carica) << QStringLiteral("Carica in magazzino");
    QTest::newRow("usa") << std::optional(T::usa) << QStringLiteral("Usa dal magazzino");
    QTest::newRow("pulizia") << std::optional(T::pulizia) << QStringLiteral("Pulizie");
    QTest::newRow("apertura") << std::optional(T::apertura) << QStringLiteral("Apri confezione");
    QTest::newRow("scongelamento") << std::optional(T::scongelamento) << QStringLiteral("Scongela");
    QTest::newRow("abbattimento") << std::optional(T::abbattimento) << QStringLiteral("Avvia abbattimento");
    QTest::newRow("fineAbbattimento") << std::optional(T::fineAbbattimento) << QStringLiteral("Fine abbattimento");
    QTest::newRow("ricette") << std::optional(T::ricette) << QStringLiteral("Cosa cucino");
}

void TestVoceSheet::titles()
{
    QFETCH(std::optional<TipoComando>, tipo);
    QFETCH(QString, testo);
    // titoloComando is a pure function, so no sheet is built.
    QCOMPARE(titoloComando(tipo), testo);
}

// The product question depends on the command type, while labels and loading share "Che
// prodotto?".
void TestVoceSheet::questionTexts_data()
{
    QTest::addColumn<std::optional<Domanda>>("domanda");
    QTest::addColumn<std::optional<TipoComando>>("tipo");
    QTest::addColumn<QString>("testo");
    using T = TipoComando;
    using D = Domanda;
    // Adds one named row of question, type and expected text.
    const auto riga = [](const char *nome, std::optional<D> d, std::optional<T> t, const QString &testo) {
        QTest::newRow(nome) << d << t << testo;
    };
    riga("none", std::nullopt, std::nullopt, QStringLiteral("Cosa faccio?"));
    riga("cosa", D::cosa, std::nullopt, QStringLiteral("Cosa faccio?"));
    riga("prodotto usa", D::prodotto, T::usa, QStringLiteral("Quale prodotto?"));
    riga("prodotto pulizia", D::prodotto, T::pulizia, QStringLiteral("Quale pulizia?"));
    riga("prodotto apertura", D::prodotto, T::apertura, QStringLiteral("Cosa apri?"));
    riga("prodotto scongelamento", D::prodotto, T::scongelamento, QStringLiteral("Cosa scongeli?"));
    riga("prodotto abbattimento", D::prodotto, T::abbattimento, QStringLiteral("Cosa abbatti?"));
    riga("prodotto etichette", D::prodotto, T::etichette, QStringLiteral("Che prodotto?"));
    riga("prodotto carica", D::prodotto, T::carica, QStringLiteral("Che prodotto?"));
    riga("quale", D::quale, T::etichette, QStringLiteral("Quale di questi?"));
    riga("scadenza", D::scadenza, T::carica, QStringLiteral("Scadenza?"));
    riga("scadenza fine abbattimento", D::scadenza, T::fineAbbattimento, QStringLiteral("Scadenza dell'abbattuto?"));
    riga("etichette", D::etichette, T::etichette, QStringLiteral("Quante etichette?"));
    riga("quanti usa", D::quanti, T::usa, QStringLiteral("Quanti ne usi?"));
    riga("quanti carica", D::quanti, T::carica, QStringLiteral("Quanti?"));
    riga("ciclo", D::ciclo, T::fineAbbattimento, QStringLiteral("Quale abbattimento?"));
    riga("ricetta", D::ricetta, T::ricette, QStringLiteral("Quale ricetta?"));
    riga("temperatura", D::temperatura, T::fineAbbattimento, QStringLiteral("Temperatura al cuore?"));
    riga("destinazione", D::destinazione, T::fineAbbattimento, QStringLiteral("Dove va?"));
    riga("conferma", D::conferma, T::usa, QStringLiteral("Confermo? Di' «sì»"));
}

void TestVoceSheet::questionTexts()
{
    QFETCH(std::optional<Domanda>, domanda);
    QFETCH(std::optional<TipoComando>, tipo);
    QFETCH(QString, testo);
    QCOMPARE(testoDomanda(domanda, tipo), testo);
}

// Each row prepares a bare state and names the button text expected for it.
void TestVoceSheet::buttonTexts_data()
{
    QTest::addColumn<Prepara>("prepara");
    QTest::addColumn<QString>("testo");
    using T = TipoComando;
    // Sets the command type, then runs the row's extra preparation if one was given.
    const auto tipo = [](T t, Prepara resto = {}) {
        return Prepara([t, resto](VoceSheetState &s) {
            s.tipo = t;
            if (resto)
                resto(s);
        });
    };
    QTest::newRow("none") << Prepara([](VoceSheetState &) {}) << QStringLiteral("Conferma");
    // Without copieDette the count is left out even with 3 copies.
    QTest::newRow("labels unsettled") << tipo(T::etichette, [](auto &s) { s.copie = 3; }) << QStringLiteral("Crea e stampa");
    // Expects one label, which relies on the state's default copy count being 1.
    QTest::newRow("labels 1") << tipo(T::etichette, [](auto &s) { s.copieDette = true; }) << QStringLiteral("Crea e stampa 1 etichetta");
    QTest::newRow("labels 7") << tipo(T::etichette, [](auto &s) {
        s.copieDette = true;
        s.copie = 7;
    }) << QStringLiteral("Crea e stampa 7 etichette");
    QTest::newRow("load") << tipo(T::carica) << QStringLiteral("Carica");
    // Ticked items are keyed as "id|item", the format cleaningChecklists reads back.
    QTest::newRow("cleaning 1") << tipo(T::pulizia, [](auto &s) { s.spuntate = {QStringLiteral("1|a")}; }) << QStringLiteral("Spunta 1 voce");
    QTest::newRow("cleaning 0") << tipo(T::pulizia) << QStringLiteral("Spunta 0 voci");
    QTest::newRow("cleaning 2") << tipo(T::pulizia, [](auto &s) { s.spuntate = {QStringLiteral("1|a"), QStringLiteral("1|b")}; })
                                << QStringLiteral("Spunta 2 voci");
    QTest::newRow("use, nothing chosen") << tipo(T::usa) << QStringLiteral("Segna usato");
    QTest::newRow("use, no residue") << tipo(T::usa, [](auto &s) { s.scelto = articolo(1, QStringLiteral("Birra")); })
                                     << QStringLiteral("Segna usato");
    // The quantity keeps the comma decimal and takes its unit from the chosen item.
    QTest::newRow("use 0,5 kg") << tipo(T::usa, [](auto &s) {
        s.scelto = articolo(1, QStringLiteral("Farina"), 2, QStringLiteral("kg"));
        s.quantita = QStringLiteral("0,5");
    }) << QStringLiteral("Usa 0,5 kg");
    QTest::newRow("opening 1") << tipo(T::apertura) << QStringLiteral("Salva e stampa");
    // Thawing shows the count from copie without copieDette being set.
    QTest::newRow("thawing 3") << tipo(T::scongelamento, [](auto &s) { s.copie = 3; }) << QStringLiteral("Salva e stampa 3 etichette");
    QTest::newRow("chilling") << tipo(T::abbattimento) << QStringLiteral("Avvia il ciclo");
    QTest::newRow("end of chilling") << tipo(T::fineAbbattimento) << QStringLiteral("Concludi");
    // An expiry on the end of chilling adds printing to the button.
    QTest::newRow("end of chilling, expiry") << tipo(T::fineAbbattimento, [](auto &s) { s.scadenza = kOggi.addDays(2); })
                                             << QStringLiteral("Concludi e stampa");
    QTest::newRow("recipes") << tipo(T::ricette) << QStringLiteral("Apri la ricetta");
}

// Builds only a platform, preferences, scope and state, with no widgets; preferences are declared
// before the scope so they outlive it.
void TestVoceSheet::buttonTexts()
{
    QFETCH(Prepara, prepara);
    QFETCH(QString, testo);
    TestPlatform platform;
    std::unique_ptr<Preferences> prefs = platform.openPreferences();
    StateScope scope(platform.platform(), *prefs);
    ServiziFinti servizi;
    VoceSheetState stato(scope, servizi);
    prepara(stato);
    QCOMPARE(testoBottone(stato), testo);
}

// Constructs the sheet without showing it, so visibility is checked with isVisibleTo and
// recognition has not been requested.
void TestVoceSheet::justOpened()
{
    Foglio f(true);
    // Built, recognition not asked yet.
    VoceSheet sheet(f.app.scope(), [](StateScope &, QWidget *) { return std::make_unique<ServiziFinti>(); });
    QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("titolo"))->text(), QStringLiteral("Cosa vuoi fare?"));
    QVERIFY(!sheet.findChild<QLabel *>(QStringLiteral("sottotitolo"))->isVisibleTo(&sheet));
    // The microphone stays disabled until recognition is asked for, even though dictation is
    // available here.
    QVERIFY(!sheet.findChild<QToolButton *>(QStringLiteral("microfono"))->isEnabled());
    QVERIFY(sheet.findChild<QWidget *>(QStringLiteral("comandi"))->isVisibleTo(&sheet));
    QVERIFY(sheet.findChild<QLineEdit *>(QStringLiteral("campoScritto"))->isVisibleTo(&sheet));
    auto *bottone = sheet.findChild<QPushButton *>(QStringLiteral("bottone"));
    QCOMPARE(bottone->text(), QStringLiteral("Conferma"));
    QVERIFY(!bottone->isEnabled());
    QVERIFY(!sheet.findChild<QLabel *>(QStringLiteral("avviso"))->isVisibleTo(&sheet));
    QVERIFY(f.audio().played.isEmpty());
}

// Without dictation the sheet falls back to the written field and pauses the wake word for as long
// as it is open.
void TestVoceSheet::recognitionUnavailable()
{
    Foglio f(false);
    // Remembers the wake word's pause count so opening and closing can be checked as +1 and back.
    const int pause = EhiUlma::istanza().pause();
    f.apri();
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("avviso")); }));
    QCOMPARE(EhiUlma::istanza().pause(), pause + 1);
    QCOMPARE(f.testo(QStringLiteral("avviso")),
             QStringLiteral("Su questo dispositivo la dettatura non c'è, o manca il permesso del microfono: scrivi cosa vuoi fare."));
    QCOMPARE(f.testo(QStringLiteral("titolo")), QStringLiteral("Cosa vuoi fare?"));
    QVERIFY(!f.w(QStringLiteral("sottotitolo")));
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("campoScritto"))->hasFocus(); }));
    QVERIFY(!f.w(QStringLiteral("microfono"))->isEnabled());
    QVERIFY(f.w(QStringLiteral("comandi")));
    QVERIFY(!f.w(QStringLiteral("bottone"))->isEnabled());
    QCOMPARE(f.w<QPushButton>(QStringLiteral("bottone"))->text(), QStringLiteral("Conferma"));
    QVERIFY(!f.w(QStringLiteral("manca")));
    QVERIFY(f.audio().played.isEmpty());
    QVERIFY(f.dettaturaFinta().passes.isEmpty());

    // "Annulla" closes the sheet and the wake word resumes.
    f.tocca(QStringLiteral("annulla"));
    // Closing must both remove the sheet and undo its pause.
    QVERIFY(waitFor([&] { return f.sheet() == nullptr && EhiUlma::istanza().pause() == pause; }));
}

// Prompts keep playing until finish(), so the sheet can be inspected while it is still speaking.
void TestVoceSheet::conversationOnAndOff()
{
    Foglio f(true);
    f.audio().outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
    f.apri();
    QVERIFY(f.finche([&] { return !f.audio().played.isEmpty(); }));
    QCOMPARE(f.testo(QStringLiteral("titolo")), QStringLiteral("Cosa faccio?"));
    QCOMPARE(f.testo(QStringLiteral("sottotitolo")), QStringLiteral("Un attimo…"));
    QVERIFY(f.w(QStringLiteral("microfono"))->isEnabled());
    QCOMPARE(f.w(QStringLiteral("microfono"))->toolTip(), QStringLiteral("Ferma"));
    QVERIFY(f.w(QStringLiteral("comandi")));
    QVERIFY(!f.w(QStringLiteral("campoScritto")));

    f.audio().finish();
    // Listening starts only after the prompt finishes.
    QVERIFY(f.finche([&] { return f.dettaturaFinta().isListening(); }));
    QCOMPARE(f.testo(QStringLiteral("sottotitolo")), QStringLiteral("Ti ascolto…"));
    // An input level of 10 shows as a full-size microphone disc (scala 1.0); stopping resets it to
    // 0.0.
    f.dettaturaFinta().level(10);
    f.dettaturaFinta().partial(QStringLiteral("carica il"));
    QCOMPARE(f.testo(QStringLiteral("sottotitolo")), QStringLiteral("«carica il»"));
    QCOMPARE(f.w(QStringLiteral("discoMicrofono"))->property("scala").toDouble(), 1.0);

    // The microphone stops it: the written command comes back, nothing is applied.
    f.tocca(QStringLiteral("microfono"));
    QVERIFY(!f.stato().attivo);
    QCOMPARE(f.w(QStringLiteral("microfono"))->toolTip(), QStringLiteral("Parla"));
    QVERIFY(f.w(QStringLiteral("campoScritto")));
    QCOMPARE(f.testo(QStringLiteral("titolo")), QStringLiteral("Cosa vuoi fare?"));
    QCOMPARE(f.testo(QStringLiteral("sottotitolo")), QStringLiteral("Tocca il microfono per parlare"));
    QCOMPARE(f.w(QStringLiteral("discoMicrofono"))->property("scala").toDouble(), 0.0);
    QCOMPARE(f.stato().tipo, std::nullopt);
    // Reports the recognizer as stopped after the microphone tap.
    f.dettaturaFinta().status(QStringLiteral("notListening"));
}

// A typed label command is parsed into a complete form, then confirmed while the scripted action
// holds the sheet busy.
void TestVoceSheet::confirming()
{
    Foglio f(false);
    f.apri();
    auto *scritto = f.w<QLineEdit>(QStringLiteral("campoScritto"));
    // Parsed as labels with 3 copies for "tonnato" expiring 20 March; the name comes back
    // capitalised as "Tonnato".
    QTest::keyClicks(scritto, QStringLiteral("crea 3 etichette per il tonnato, scadenza 20 marzo"));
    QTest::keyClick(scritto, Qt::Key_Return);
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("CampiNuovo")); }));
    QCOMPARE(f.testo(QStringLiteral("titolo")), QStringLiteral("Crea etichette"));
    QVERIFY(!f.w(QStringLiteral("manca")));
    auto *bottone = f.w<QPushButton>(QStringLiteral("bottone"));
    QCOMPARE(bottone->text(), QStringLiteral("Crea e stampa 3 etichette"));
    QVERIFY(bottone->isEnabled());

    f.tocca(QStringLiteral("bottone"));
    QCOMPARE(f.servizi->chiamate.last(), QStringLiteral("conferma"));
    // While busy the button shows a spinner instead of text and the controls that could change the
    // command are disabled.
    QVERIFY(f.w<RotellaAttesa>(QStringLiteral("bottoneRotella")));
    QVERIFY(bottone->text().isEmpty());
    QVERIFY(!bottone->isEnabled());
    QVERIFY(!f.w(QStringLiteral("annulla"))->isEnabled());
    QVERIFY(!f.w(QStringLiteral("microfono"))->isEnabled());
    QVERIFY(!f.sheet()->findChild<QWidget *>(QStringLiteral("schedaComandoUsa"))->isEnabled());

    // A failed action leaves the form as it was.
    emit f.servizi->rilascia();
    QVERIFY(waitFor([&] { return !f.stato().occupato; }));
    QVERIFY(!f.w(QStringLiteral("bottoneRotella")));
    QCOMPARE(bottone->text(), QStringLiteral("Crea e stampa 3 etichette"));
    QVERIFY(f.w(QStringLiteral("annulla"))->isEnabled());
    QCOMPARE(f.w<QLineEdit>(QStringLiteral("nome"))->text(), QStringLiteral("Tonnato"));
}

// Tapping a card while a prompt is playing stops the audio and restarts the conversation on that
// command's first question.
void TestVoceSheet::cardWhileSpeakingRestartsAtItsQuestion()
{
    Foglio f(true);
    f.audio().outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
    f.apri();
    // Waits until the first prompt is playing, then counts stops so the interruption can be
    // detected.
    QVERIFY(f.finche([&] { return f.audio().played.size() == 1 && f.audio().playing; }));
    const int stops = f.audio().stops;

    f.tocca(QStringLiteral("schedaComandoUsa"));
    QVERIFY(f.audio().stops > stops);
    // A second prompt is played for the new question.
    QVERIFY(f.finche([&] { return f.stato().tipo == TipoComando::usa && f.stato().attivo && f.audio().played.size() == 2; }));
    QCOMPARE(f.servizi->chiamate, QStringList{QStringLiteral("comincia")});
    QCOMPARE(f.stato().domanda, std::optional(Domanda::prodotto));
    QCOMPARE(f.testo(QStringLiteral("titolo")), QStringLiteral("Quale prodotto?"));
    QVERIFY(f.w(QStringLiteral("CampiUsa")));
    QVERIFY(!f.w(QStringLiteral("comandi")));
    // Typing in a field stops the conversation.
    QTest::mouseClick(f.w(QStringLiteral("nome")), Qt::LeftButton);
    QVERIFY(!f.stato().attivo);
    QCOMPARE(f.testo(QStringLiteral("manca")), QStringLiteral("Scegli il prodotto"));
}

// Unrecognised text leaves the type unset and calls no service; a recognised one starts the
// command and closes the written field.
void TestVoceSheet::writtenCommand()
{
    Foglio f(false);
    f.apri();
    auto *scritto = f.w<QLineEdit>(QStringLiteral("campoScritto"));
    QTest::keyClicks(scritto, QStringLiteral("buongiorno a tutti"));
    QTest::keyClick(scritto, Qt::Key_Return);
    QVERIFY(waitFor([&] { return f.testo(QStringLiteral("avviso")) == QStringLiteral("Non ho capito: scegli qui sotto cosa fare."); }));
    QCOMPARE(f.stato().tipo, std::nullopt);
    QVERIFY(f.servizi->chiamate.isEmpty());
    QVERIFY(f.w(QStringLiteral("comandi")));

    scritto->clear();
    QTest::keyClicks(scritto, QStringLiteral("carica 2 casse di latte"));
    QTest::keyClick(scritto, Qt::Key_Return);
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("CampiNuovo")); }));
    QCOMPARE(f.servizi->chiamate, QStringList{QStringLiteral("comincia")});
    QCOMPARE(f.stato().tipo, std::optional(TipoComando::carica));
    QVERIFY(!f.w(QStringLiteral("campoScritto")));
    QVERIFY(!f.w(QStringLiteral("comandi")));
    QVERIFY(!f.stato().attivo);
    // "2 casse" lands as quantity "2" with unit "casse", and only the expiry is still missing.
    QCOMPARE(f.w<QLineEdit>(QStringLiteral("quantita"))->text(), QStringLiteral("2"));
    QCOMPARE(f.w<QComboBox>(QStringLiteral("unita"))->currentText(), QStringLiteral("casse"));
    QCOMPARE(f.testo(QStringLiteral("manca")), QStringLiteral("Manca la scadenza"));
}

// The label counter shows "?" until a count is set; minus is disabled at 1 and plus at 50.
void TestVoceSheet::labelCounter()
{
    Foglio f;
    f.apri();
    f.scegli(TipoComando::etichette);
    QCOMPARE(f.testo(QStringLiteral("contatoreNumero")), QStringLiteral("?"));
    QVERIFY(!f.w(QStringLiteral("contatoreMeno"))->isEnabled());
    f.tocca(QStringLiteral("contatorePiu"));
    QCOMPARE(f.testo(QStringLiteral("contatoreNumero")), QStringLiteral("1"));
    QVERIFY(!f.w(QStringLiteral("contatoreMeno"))->isEnabled());
    f.tocca(QStringLiteral("contatorePiu"));
    QCOMPARE(f.testo(QStringLiteral("contatoreNumero")), QStringLiteral("2"));
    QVERIFY(f.w(QStringLiteral("contatoreMeno"))->isEnabled());
    f.tocca(QStringLiteral("contatoreMeno"));
    QCOMPARE(f.stato().copie, 1);
    // Jumps to 49 through the state so one tap reaches the cap: 49 + 1 = 50.
    f.cambia([](VoceSheetState &s) { s.copie = 49; });
    f.tocca(QStringLiteral("contatorePiu"));
    QCOMPARE(f.testo(QStringLiteral("contatoreNumero")), QStringLiteral("50"));
    QVERIFY(!f.w(QStringLiteral("contatorePiu"))->isEnabled());
}

// A pack unit such as "casse" asks for the pieces inside; a weight unit such as "kg" hides that
// field.
void TestVoceSheet::packUnitsAskPieces()
{
    Foglio f;
    f.apri();
    f.scegli(TipoComando::carica);
    auto *unita = f.w<QComboBox>(QStringLiteral("unita"));
    QVERIFY(!f.w(QStringLiteral("pezzi")));
    // Emits activated directly instead of opening the combo box popup.
    emit unita->activated(unita->findText(QStringLiteral("casse")));
    QCOMPARE(f.stato().unita, QStringLiteral("casse"));
    QVERIFY(f.w(QStringLiteral("pezzi")));
    QCOMPARE(f.testo(QStringLiteral("pezziAiuto")), QStringLiteral("Facoltativo: così si usano uno alla volta"));
    emit unita->activated(unita->findText(QStringLiteral("kg")));
    QVERIFY(!f.w(QStringLiteral("pezzi")));
}

// Choosing a proposal fills the name; typing over it drops the proposal, and "new product" can be
// chosen instead.
void TestVoceSheet::typedNameUnselectsProposal()
{
    Foglio f;
    f.copione.proposte = {proposta(QStringLiteral("Tiramisù"), 1, 3), proposta(QStringLiteral("Tiramisù al pistacchio"))};
    f.apri();
    f.scegli(TipoComando::etichette);
    QCOMPARE(f.testo(QStringLiteral("giaRegistrati")), QStringLiteral("Già registrati"));
    QCOMPARE(f.w<QPushButton>(QStringLiteral("proposta0"))->text(), QStringLiteral("Tiramisù · ricetta · 3 gg"));
    QCOMPARE(f.w<QPushButton>(QStringLiteral("proposta1"))->text(), QStringLiteral("Tiramisù al pistacchio"));
    f.tocca(QStringLiteral("proposta0"));
    QVERIFY(f.w<QPushButton>(QStringLiteral("proposta0"))->isChecked());
    QVERIFY(!f.w<QPushButton>(QStringLiteral("propostaNuovo"))->isChecked());
    QCOMPARE(f.w<QLineEdit>(QStringLiteral("nome"))->text(), QStringLiteral("Tiramisù"));

    // Any edit to the name unselects the proposal, even one that keeps its text as a prefix.
    QTest::keyClicks(f.w(QStringLiteral("nome")), QStringLiteral(" classico"));
    QCOMPARE(f.stato().proposta, std::nullopt);
    QVERIFY(!f.w<QPushButton>(QStringLiteral("proposta0"))->isChecked());

    f.tocca(QStringLiteral("propostaNuovo"));
    QVERIFY(f.stato().nuovo);
    QVERIFY(f.w<QPushButton>(QStringLiteral("propostaNuovo"))->isChecked());
    // "Lavorato" / "Finito" leaves a running conversation alone.
    f.tocca(QStringLiteral("tipoFinito"));
    QCOMPARE(f.stato().tipoProdotto, QStringLiteral("finito"));
    QVERIFY(f.w<QPushButton>(QStringLiteral("tipoFinito"))->isChecked());
}

// Pieces prefill the amount taken with "1"; weight leaves it empty.
void TestVoceSheet::takeFromStock_data()
{
    QTest::addColumn<QString>("unita");
    QTest::addColumn<QString>("quanti");
    QTest::newRow("pieces: 1") << QStringLiteral("pz") << QStringLiteral("1");
    QTest::newRow("kg: empty") << QStringLiteral("kg") << QString();
}

// For opening, the stock switch appears only after the name search has chosen a stock item.
void TestVoceSheet::takeFromStock()
{
    QFETCH(QString, unita);
    QFETCH(QString, quanti);
    Foglio f;
    f.copione.candidati = {articolo(5, QStringLiteral("Panna da cucina"), 4, unita)};
    f.apri();
    f.scegli(TipoComando::apertura);
    QVERIFY(!f.w(QStringLiteral("togliDalMagazzino")));
    QTest::keyClicks(f.w(QStringLiteral("nome")), QStringLiteral("panna"));
    // Return on the name runs the candidate search, then its follow-up, after comincia.
    QTest::keyClick(f.w(QStringLiteral("nome")), Qt::Key_Return);
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("magazzino0")); }));
    QCOMPARE(f.servizi->chiamate, (QStringList{QStringLiteral("comincia"), QStringLiteral("cercaCandidati"), QStringLiteral("dopoCandidati")}));
    QVERIFY(f.w<SchedaScelta>(QStringLiteral("magazzino0"))->scelta());
    QCOMPARE(f.w<SchedaScelta>(QStringLiteral("magazzino0"))->riga(), QStringLiteral("restano 4 ") + unita + QStringLiteral(" · scade il 20/03"));
    QCOMPARE(f.testo(QStringLiteral("togliRestano")), QStringLiteral("Ne restano 4 ") + unita);
    QVERIFY(!f.w(QStringLiteral("quantita")));

    auto *togli = f.w(QStringLiteral("togliDalMagazzino"));
    QVERIFY(qobject_cast<Interruttore *>(togli));
    // Clicks near the left edge of the switch rather than its centre.
    QTest::mouseClick(togli, Qt::LeftButton, {}, QPoint(8, togli->height() / 2));
    QVERIFY(f.stato().usaQuantita);
    QCOMPARE(f.w<QLineEdit>(QStringLiteral("quantita"))->text(), quanti);
    QCOMPARE(f.testo(QStringLiteral("quantitaSuffisso")), unita);
    // Turning the switch on leaves the button disabled in both rows.
    QCOMPARE(f.w<QPushButton>(QStringLiteral("bottone"))->isEnabled(), false);
}

// The date picker opens three days ahead and allows dates from today to 1500 days on.
void TestVoceSheet::expiryFieldAndPrintedDate()
{
    Foglio f;
    f.apri();
    f.scegli(TipoComando::apertura);
    auto *campo = f.w<CampoScadenza>(QStringLiteral("CampoScadenza"));
    QCOMPARE(campo->valueText(), QStringLiteral("da dire o scegliere"));
    f.tocca(QStringLiteral("CampoScadenza"));
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("pickerCalendar")); }));
    auto *calendario = f.w<QCalendarWidget>(QStringLiteral("pickerCalendar"));
    QCOMPARE(calendario->selectedDate(), kOggi.addDays(3));
    QCOMPARE(calendario->minimumDate(), kOggi);
    QCOMPARE(calendario->maximumDate(), kOggi.addDays(1500));
    calendario->setSelectedDate(QDate(2026, 3, 25));
    f.tocca(QStringLiteral("pickerOk"));
    QVERIFY(waitFor([&] { return f.stato().scadenza == QDate(2026, 3, 25); }));
    QCOMPARE(campo->valueText(), QStringLiteral("mercoledì 25 marzo 2026"));
    QVERIFY(!f.w(QStringLiteral("scadenzaNota")));

    // A product that expires first: the label carries its date, and the note says which.
    f.cambia([](VoceSheetState &s) {
        s.nome = QStringLiteral("Piselli");
        s.candidati = QList<ExpiryItem>{articolo(8, QStringLiteral("Piselli"), std::nullopt, QStringLiteral("pz"), QDate(2026, 3, 18))};
        s.scelto = s.candidati->first();
    });
    QCOMPARE(f.testo(QStringLiteral("scadenzaNota")), QStringLiteral("Sull'etichetta il 18/03: non oltre la scadenza del prodotto"));
    QCOMPARE(f.stato().scadenzaStampata(), std::optional(QDate(2026, 3, 18)));
}

// Checklists show their frequency in Italian unless the title already names it, required items
// carry " *", and ticks are keyed by list id and item.
void TestVoceSheet::cleaningChecklists()
{
    Foglio f;
    Elenco<DaPulire> pulizie;
    pulizie.carica({lista(1, QStringLiteral("Frigo"), QStringLiteral("weekly"), {QStringLiteral("Ripiani"), QStringLiteral("Guarnizioni")}),
                    lista(2, QStringLiteral("Pulizia settimanale forno"), QStringLiteral("weekly"), {QStringLiteral("Griglie")}),
                    lista(3, QStringLiteral("Cappa"), QStringLiteral("monthly"), {QStringLiteral("Filtri")})});
    // Marks the first item of the first list required.
    pulizie.righe->first().voci.first().required = true;
    f.copione.pulizie = pulizie;
    f.apri();
    f.scegli(TipoComando::pulizia);
    QStringList titoli;
    for (QLabel *t : f.sheet()->findChildren<QLabel *>(QStringLiteral("puliziaTitolo")))
        titoli.append(t->text());
    QCOMPARE(titoli, (QStringList{QStringLiteral("Frigo · settimanale"), QStringLiteral("Pulizia settimanale forno"),
                                  QStringLiteral("Cappa · mensile")}));
    const QList<QCheckBox *> voci = f.sheet()->findChildren<QCheckBox *>(QStringLiteral("puliziaVoce"));
    // The three lists hold 2 + 1 + 1 = 4 items, so index 3 is "Filtri" in list 3.
    QCOMPARE(voci.size(), 4);
    QCOMPARE(voci.first()->text(), QStringLiteral("Ripiani *"));
    QCOMPARE(f.testo(QStringLiteral("manca")), QStringLiteral("Scegli cosa hai pulito"));
    QTest::mouseClick(voci.at(0), Qt::LeftButton, {}, QPoint(8, voci.at(0)->height() / 2));
    QTest::mouseClick(voci.at(3), Qt::LeftButton, {}, QPoint(8, voci.at(3)->height() / 2));
    QCOMPARE(f.stato().spuntate, (QSet<QString>{QStringLiteral("1|Ripiani"), QStringLiteral("3|Filtri")}));
    QCOMPARE(f.w<QPushButton>(QStringLiteral("bottone"))->text(), QStringLiteral("Spunta 2 voci"));
    QVERIFY(f.w(QStringLiteral("bottone"))->isEnabled());
    // Clicking a ticked item again removes it from the set.
    QTest::mouseClick(voci.at(0), Qt::LeftButton, {}, QPoint(8, voci.at(0)->height() / 2));
    QCOMPARE(f.stato().spuntate, QSet<QString>{QStringLiteral("3|Filtri")});
    QCOMPARE(f.w<QPushButton>(QStringLiteral("bottone"))->text(), QStringLiteral("Spunta 1 voce"));
}

// The stock list for chilling stops at 4 cards, the use list and recipe ideas at 5.
void TestVoceSheet::listCaps_data()
{
    QTest::addColumn<TipoComando>("tipo");
    QTest::addColumn<QString>("prefisso");
    QTest::addColumn<int>("quante");
    QTest::newRow("product from stock: 4") << TipoComando::abbattimento << QStringLiteral("magazzino") << 4;
    QTest::newRow("use: 5") << TipoComando::usa << QStringLiteral("usaArticolo") << 5;
    QTest::newRow("recipe ideas: 5") << TipoComando::ricette << QStringLiteral("idea") << 5;
}

void TestVoceSheet::listCaps()
{
    QFETCH(TipoComando, tipo);
    QFETCH(QString, prefisso);
    QFETCH(int, quante);
    Foglio f;
    // Seven items expiring 2 to 8 March, all before kOggi, so each one is already expired.
    for (int i = 1; i <= 7; ++i)
        f.copione.candidati.append(articolo(i, QStringLiteral("Ragù %1").arg(i), 2, QStringLiteral("kg"), QDate(2026, 3, 1 + i)));
    QList<IdeaRicetta> idee;
    for (int i = 1; i <= 7; ++i)
        idee.append(idea(i));
    f.copione.idee.carica(idee);
    f.apri();
    f.scegli(tipo);
    // Chilling shows stock only after a name search.
    if (tipo == TipoComando::abbattimento) {
        QTest::keyClicks(f.w(QStringLiteral("nome")), QStringLiteral("ragu"));
        QTest::keyClick(f.w(QStringLiteral("nome")), Qt::Key_Return);
    }
    // Card index quante-1 must be shown and index quante must not, proving the cap.
    QVERIFY(waitFor([&] { return f.w(prefisso + QString::number(quante - 1)); }));
    QVERIFY(!f.w(prefisso + QString::number(quante)));
    if (tipo == TipoComando::usa) {
        // Expired yesterday and before: "scaduto il".
        QCOMPARE(f.w<SchedaScelta>(QStringLiteral("usaArticolo0"))->riga(), QStringLiteral("Restano 2 kg · scaduto il 02/03"));
        // Item 5 expired on 6 March, so the expected line uses "scaduto" as well.
        QCOMPARE(f.w<SchedaScelta>(QStringLiteral("usaArticolo4"))->riga(), QStringLiteral("Restano 2 kg · scade il 06/03").replace(
                                                                                   QStringLiteral("scade"), QStringLiteral("scaduto")));
        f.tocca(QStringLiteral("usaArticolo1"));
        // Cards are indexed from zero, so usaArticolo1 is the item with id 2.
        QCOMPARE(f.stato().scelto->id, 2);
        QVERIFY(f.w<SchedaScelta>(QStringLiteral("usaArticolo1"))->scelta());
        QCOMPARE(f.testo(QStringLiteral("quantitaSuffisso")), QStringLiteral("kg"));
    }
    if (tipo == TipoComando::ricette) {
        f.tocca(QStringLiteral("idea2"));
        // idea2 is the third idea, built by idea(3).
        QCOMPARE(f.stato().idea, std::optional(idea(3)));
        QVERIFY(waitFor([&] { return f.servizi->chiamate.contains(QStringLiteral("apriRicettaScelta")); }));
    }
}

// The "Nessuno" card clears the chosen stock item and turns off taking from stock.
void TestVoceSheet::nothingButTheName()
{
    Foglio f;
    f.copione.candidati = {articolo(5, QStringLiteral("Gamberi"), 2, QStringLiteral("pz"))};
    f.apri();
    f.scegli(TipoComando::scongelamento);
    QTest::keyClicks(f.w(QStringLiteral("nome")), QStringLiteral("gamberi"));
    QTest::keyClick(f.w(QStringLiteral("nome")), Qt::Key_Return);
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("nessuno")); }));
    // Sets usaQuantita first so the tap has something to clear.
    f.cambia([](VoceSheetState &s) { s.usaQuantita = true; });
    QVERIFY(!f.w<SchedaScelta>(QStringLiteral("nessuno"))->scelta());
    QCOMPARE(f.w<SchedaScelta>(QStringLiteral("nessuno"))->titolo(), QStringLiteral("Nessuno: solo il nome"));
    f.tocca(QStringLiteral("nessuno"));
    QCOMPARE(f.stato().scelto, std::nullopt);
    QVERIFY(!f.stato().usaQuantita);
    QVERIFY(f.w<SchedaScelta>(QStringLiteral("nessuno"))->scelta());
    QVERIFY(!f.w<SchedaScelta>(QStringLiteral("magazzino0"))->scelta());
    QVERIFY(!f.w(QStringLiteral("togliDalMagazzino")));
}

// Each row names the line expected for a failed or empty list, its text, and the alternative line
// that must stay hidden.
void TestVoceSheet::listLoadLines_data()
{
    QTest::addColumn<TipoComando>("tipo");
    QTest::addColumn<bool>("fallita");
    QTest::addColumn<QString>("visibile");
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QString>("nascosta");
    const QString errPulizie = QStringLiteral("Pulizie non caricate: server irraggiungibile");
    QTest::newRow("cleaning failed") << TipoComando::pulizia << true << QStringLiteral("elencoFallito") << errPulizie
                                     << QStringLiteral("pulizieFatte");
    QTest::newRow("cleaning empty") << TipoComando::pulizia << false << QStringLiteral("pulizieFatte")
                                    << QStringLiteral("Oggi le pulizie sono tutte fatte.") << QStringLiteral("elencoFallito");
    QTest::newRow("cycles failed") << TipoComando::fineAbbattimento << true << QStringLiteral("elencoFallito")
                                   << QStringLiteral("Abbattimenti non caricati: server irraggiungibile") << QStringLiteral("cicliNessuno");
    QTest::newRow("cycles empty") << TipoComando::fineAbbattimento << false << QStringLiteral("cicliNessuno")
                                  << QStringLiteral("Non ci sono abbattimenti in corso.") << QStringLiteral("elencoFallito");
    QTest::newRow("ideas failed") << TipoComando::ricette << true << QStringLiteral("elencoFallito")
                                  << QStringLiteral("Idee non caricate: server irraggiungibile") << QStringLiteral("ideeNessuna");
    QTest::newRow("ideas empty") << TipoComando::ricette << false << QStringLiteral("ideeNessuna")
                                 << QStringLiteral("Niente in scadenza nei prossimi giorni.") << QStringLiteral("elencoFallito");
}

void TestVoceSheet::listLoadLines()
{
    QFETCH(TipoComando, tipo);
    QFETCH(bool, fallita);
    QFETCH(QString, visibile);
    QFETCH(QString, testo);
    QFETCH(QString, nascosta);
    Foglio f;
    // All three lists get the same outcome, so only the one loaded for the chosen type affects the
    // form.
    const auto prepara = [&](auto &elenco, const QString &errore) {
        if (fallita)
            elenco.fallisce(errore);
        else
            elenco.carica({});
    };
    prepara(f.copione.pulizie, QStringLiteral("Pulizie non caricate: server irraggiungibile"));
    prepara(f.copione.cicli, QStringLiteral("Abbattimenti non caricati: server irraggiungibile"));
    prepara(f.copione.idee, QStringLiteral("Idee non caricate: server irraggiungibile"));
    f.apri();
    f.scegli(tipo);
    QCOMPARE(f.testo(visibile), testo);
    QVERIFY(!f.w(nascosta));
    // Failures use the danger tone, an empty cleaning list success, other empty lists muted.
    QCOMPARE(f.w(visibile)->property("tono").toString(),
             fallita ? QStringLiteral("danger") : tipo == TipoComando::pulizia ? QStringLiteral("success") : QStringLiteral("muted"));
    // The lists are already loaded, so no waiting line remains.
    QVERIFY(!f.w(QStringLiteral("pulizieAttesa")) && !f.w(QStringLiteral("cicliAttesa")) && !f.w(QStringLiteral("ideeAttesa")));
    QVERIFY(!f.w(QStringLiteral("temperatura")));
    // Said once: neither the warning line nor the missing line repeats it.
    QCOMPARE(f.stato().avviso.has_value(), fallita);
    QVERIFY(!f.w(QStringLiteral("avviso")));
    // The list's message must not be repeated in the missing-field line.
    QVERIFY(!f.w(QStringLiteral("manca")) || f.testo(QStringLiteral("manca")) != testo);
}

// Seeds a recipe with a 3-day expiry and a printer, types a label command, and checks that
// confirming adds one lot and one expiry item.
void TestVoceSheet::endToEndLabelsOnTheStandIn()
{
    // Over the real lookups and actions.
    Foglio f(false);
    devserver::Store &store = f.app.server().store();
    store.table(QStringLiteral("recipes"))
        .insert(QJsonDocument::fromJson(R"({"id": 1, "environment_id": 1, "name": "Tiramisù", "product_type": "lavorato",
            "default_expiry_days": 3, "is_active": true, "ingredients": [{"name": "Mascarpone"}, {"name": "Savoiardi"}]})")
                    .object());
    // Gives the printing step a printer host in the store.
    store.table(QStringLiteral("printer_config")).insert(QJsonDocument::fromJson(R"({"environment_id": 1, "printer_host": "127.0.0.1"})").object());
    const qsizetype prodotti = store.table(QStringLiteral("expiry_items")).rows().size();
    const qsizetype lotti = store.table(QStringLiteral("lots")).rows().size();
    // Opened without a factory, so the sheet uses its real services.
    spawn(apriComandoVocale(f.app.app));
    QVERIFY(waitFor([&] { return f.w(QStringLiteral("campoScritto")); }));
    // Typed as a whole: the test keyboard has no "ù".
    f.w<QLineEdit>(QStringLiteral("campoScritto"))->insert(QStringLiteral("crea 3 etichette per il tiramisù"));
    QTest::keyClick(f.w(QStringLiteral("campoScritto")), Qt::Key_Return);
    // The recipe is found and preselected as the first proposal.
    QVERIFY(waitFor([&] {
        auto *chip = f.w<QPushButton>(QStringLiteral("proposta0"));
        return chip && chip->isChecked();
    }));
    QCOMPARE(f.w<QPushButton>(QStringLiteral("proposta0"))->text(), QStringLiteral("Tiramisù · ricetta · 3 gg"));
    // The expiry is today plus the recipe's 3 default days, 13 March 2026.
    QCOMPARE(f.stato().scadenza, std::optional(kOggi.addDays(3)));
    QCOMPARE(f.w<QPushButton>(QStringLiteral("bottone"))->text(), QStringLiteral("Crea e stampa 3 etichette"));
    f.tocca(QStringLiteral("bottone"));
    // Confirming writes through the server, so the test waits for the new lot to appear.
    QVERIFY(waitFor([&] { return store.table(QStringLiteral("lots")).rows().size() == lotti + 1; }));
    QCOMPARE(store.table(QStringLiteral("expiry_items")).rows().size(), prodotti + 1);
}

// Creates the application object and runs each private slot as a test.
QTEST_MAIN(TestVoceSheet)
#include "tst_voce_sheet.moc"
