/*
 * Drives the voice conversation of VoceSheetState end to end. A scripted recognizer feeds the
 * heard text, the audio player records what was played, and a development server answers the
 * synthesis requests sent to /haccp/voce. ServiziCopione takes the place of the sheet's lookups:
 * it fills the form from the parsed command and logs which of comincia and conferma ran.
 * Conversazione owns the fixture, the services and the state, starts avvia or riprendi as detached
 * coroutines that raise finita on return, and moves the fixture clock through finche until a
 * condition holds. Each test then checks the clips played, the sentences requested, the form
 * fields and the notices.
 */
#include "features/voce/voce_sheet_state.h"

#include "features/voce/ascolto_risposta.h"
#include "support/api_fixture.h"

#include <QElapsedTimer>
#include <QTest>

using namespace haccp;
using namespace haccp::test;

namespace {


// Builds a proposal that carries only a name; every other field keeps its default.
Proposta proposta(const QString &nome)
{
    Proposta p;
    p.nome = nome;
    return p;
}

// The lookups as a scripted stand-in: a command fills the form the way the sheet's own does,
// with the proposals and the cleaning list the test chose.
class ServiziCopione final : public VoceServizi {
public:
    // Copies type, name and expiry from the command. For etichette only, a quantity becomes copie,
    // truncated to int, and copieDette marks it as said. For pulizia it either fails the cleaning
    // list with a fixed message or loads it empty, so tests can reach both the failure prompt and
    // the all-done prompt. changed is emitted after the form is filled.
    QCoro::Task<> comincia(VoceSheetState &stato, ComandoVocale comando) override
    {
        chiamate.append(QStringLiteral("comincia"));
        stato.tipo = comando.tipo;
        stato.nome = comando.nome;
        stato.scadenza = comando.scadenza;
        if (comando.tipo == TipoComando::etichette && comando.quantita) {
            stato.copie = static_cast<int>(*comando.quantita);
            stato.copieDette = true;
        }
        stato.proposte = proposte;
        if (comando.tipo == TipoComando::pulizia) {
            if (pulizieFalliscono)
                stato.pulizie.fallisce(QStringLiteral("Pulizie non caricate: server irraggiungibile"));
            else
                stato.pulizie.carica({});
        }
        emit stato.changed();
        co_return;
    }
    QCoro::Task<> cercaProposte(VoceSheetState &) override { co_return; }
    QCoro::Task<> cercaCandidati(VoceSheetState &) override { co_return; }
    void dopoCandidati(VoceSheetState &) override {}
    QCoro::Task<> giorniDalCatalogo(VoceSheetState &) override { co_return; }
    // Reads with at(), so indice must lie inside proposte.
    void usaProposta(VoceSheetState &stato, int indice) override { stato.proposta = stato.proposte.at(indice); }
    // The three choosers never recognise a reply, so any answer to a choice question counts as not
    // understood here.
    std::optional<int> sceltaProposta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaCiclo(const VoceSheetState &, const QString &) override { return std::nullopt; }
    std::optional<int> sceltaRicetta(const VoceSheetState &, const QString &) override { return std::nullopt; }
    // rispostaPulizia returns false for every reply, so cleaning answers are never taken by these
    // services.
    bool rispostaPulizia(VoceSheetState &, const QString &) override { return false; }
    QCoro::Task<> apriRicettaScelta(VoceSheetState &) override { co_return; }
    QCoro::Task<> conferma(VoceSheetState &) override
    {
        chiamate.append(QStringLiteral("conferma"));
        co_return;
    }

    // proposte is what comincia hands to the state, pulizieFalliscono picks the cleaning-list
    // outcome, and chiamate records the order in which comincia and conferma ran.
    QList<Proposta> proposte;
    bool pulizieFalliscono = false;
    QStringList chiamate;
};

struct Conversazione {
    ApiFixture f{ApiFixture::kManager};
    // These references into the fixture stay valid only while f lives, and f is declared first, so
    // it is built before them and destroyed after them.
    ScriptedSpeechRecognizer &dettatura = f.platform().speech();
    FakeAudioPlayer &audio = f.platform().audio();
    ServiziCopione servizi;
    // The state is held by unique_ptr so the destructor can drop it before the services and the
    // fixture, while the fixture's clock can still run.
    std::unique_ptr<VoceSheetState> stato;
    bool finita = false;

    Conversazione()
    {
        // The clock runs ahead of the loopback server here: no request may time out on it.
        f.scope().setApiTimeouts(ApiTimeouts{3'600'000, 3'600'000, 3'600'000});
        stato = std::make_unique<VoceSheetState>(f.scope(), servizi);
    }
    ~Conversazione()
    {
        // A loop still waiting ends once the sheet is gone and its waits run out.
        stato.reset();
        // After the state is gone, the clock jumps 60000 units and settle runs what is still
        // queued, so that every detached loop returns before the fixture is torn down.
        f.clock().advance(60000);
        settle();
    }
    void avvia()
    {
        // The coroutine is started and never awaited. It runs to its first suspension and sets
        // finita only when avvia returns, which tests poll through finche. It holds references, so
        // this Conversazione must outlive it.
        [](VoceSheetState &s, bool &fine) -> QCoro::Task<> {
            co_await s.avvia();
            fine = true;
        }(*stato, finita);
    }
    void riprendi()
    {
        // dettaturaPronta is set before riprendi, so these runs start as if dictation had already
        // been found ready. The no-dictation test uses avvia instead.
        stato->dettaturaPronta = true;
        [](VoceSheetState &s, bool &fine) -> QCoro::Task<> {
            co_await s.riprendi();
            fine = true;
        }(*stato, finita);
    }
    // Moves the clock in small steps, letting timers, network answers and coroutines run, until
    // the condition holds (at most a minute of the clock's time).
    bool finche(const std::function<bool()> &condizione)
    {
        // 1200 steps of 50 clock units make up the minute named above. The condition is checked
        // once more after the last step, so the result reflects the final state.
        for (int i = 0; i < 1200; ++i) {
            if (condizione())
                return true;
            f.clock().advance(50);
            // A little real time for the loopback server's answers, which the clock does not move.
            QElapsedTimer reale;
            reale.start();
            // Each step also spends about 3 ms of real time processing events, because the clock
            // advance alone does not deliver the server's answers.
            while (reale.elapsed() < 3)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return condizione();
    }
    bool ascolta(int passate)
    {
        // True once the recognizer has opened at least passate passes and is listening right now,
        // which means the conversation has reached that question.
        return finche([&] { return dettatura.passes.size() >= passate && dettatura.isListening(); });
    }
    [[nodiscard]] QStringList frasiChieste()
    {
        QStringList frasi;
        // Collects, in arrival order, the testo query value of every GET to /haccp/voce, which is
        // the text the sheet asked to have synthesised.
        for (const devserver::Request &r : f.server().received(QStringLiteral("GET"), QStringLiteral("/haccp/voce")))
            frasi.append(r.queryValue(QStringLiteral("testo")));
        return frasi;
    }
};

// Today is the fake clock's first day, Wednesday 5 March 2025.
const QString kCosa = QStringLiteral(":/voce/cosa.mp3");
// kRipeti is the clip played again after an unreadable answer.
const QString kRipeti = QStringLiteral(":/voce/ripeti.mp3");
// This is the entry the player records for audio given as bytes, so it marks a synthesised
// sentence rather than a recorded clip.
const QString kSintesi = QStringLiteral("bytes:audio/mpeg");

} // namespace

class TestVoceConversazione : public QObject {
    Q_OBJECT

private slots:
    void noDictationOffersWriting();
    void oneSentenceFillsTheCommand_data();
    void oneSentenceFillsTheCommand();
    void threeUnreadableAnswersGiveUp();
    void noAtConfirmationKeepsEveryField();
    void stopDuringAPromptOrAPass();
    void restartAfterStopRunsOneLoop();
    void failedCleaningListIsNotAllDone();
    void sentencesAreFetchedOnce();
    void playerThatNeverStartsFallsBackToTheRecording();
    void noSynthesisPlaysTheRecording();
    void sentenceFetchedAfterStopIsKeptNotPlayed();
};

void TestVoceConversazione::noDictationOffersWriting()
{
    Conversazione c;
    // With dictation unavailable, the loop must end by itself with a notice. It must not play
    // anything or open a listening pass.
    c.dettatura.available = false;
    c.avvia();
    QVERIFY(c.finche([&] { return c.finita; }));
    QVERIFY(!c.stato->dettaturaPronta);
    QVERIFY(c.stato->avviso->startsWith(QStringLiteral("Su questo dispositivo la dettatura non c'è")));
    QVERIFY(c.audio.played.isEmpty());
    QVERIFY(c.dettatura.passes.isEmpty());
}

void TestVoceConversazione::oneSentenceFillsTheCommand_data()
{
    QTest::addColumn<int>("proposte");
    QTest::addColumn<Domanda>("prossima");
    // Two proposals leave the product open, so the next question is quale. A single proposal is
    // taken as is and the sheet goes straight to conferma.
    QTest::newRow("two proposals: which one") << 2 << Domanda::quale;
    QTest::newRow("one proposal: confirm") << 1 << Domanda::conferma;
}

void TestVoceConversazione::oneSentenceFillsTheCommand()
{
    QFETCH(int, proposte);
    QFETCH(Domanda, prossima);
    Conversazione c;
    c.servizi.proposte = {proposta(QStringLiteral("Tonnato"))};
    if (proposte == 2)
        c.servizi.proposte.append(proposta(QStringLiteral("Vitello tonnato")));
    c.avvia();
    // The first pass opens after the cosa clip has played, with the language set to it_IT.
    QVERIFY(c.ascolta(1));
    QCOMPARE(c.stato->lingua, std::optional<QString>(QStringLiteral("it_IT")));
    QCOMPARE(c.audio.played, QStringList{kCosa});
    QCOMPARE(c.stato->domanda, std::optional(Domanda::cosa));

    // One sentence carries type, count, name and expiry. ServiziCopione turns the 5 into copie.
    // The expiry has no year and is expected to land in the clock's current year.
    c.dettatura.finalResult(QStringLiteral("crea 5 etichette per il tonnato, scadenza 10 novembre"));
    QVERIFY(c.ascolta(2));
    QCOMPARE(c.stato->tipo, std::optional(TipoComando::etichette));
    QCOMPARE(c.stato->nome, QStringLiteral("Tonnato"));
    QCOMPARE(c.stato->copie, 5);
    QVERIFY(c.stato->copieDette);
    QCOMPARE(c.stato->scadenza, std::optional(QDate(2025, 11, 10)));
    QCOMPARE(c.stato->domanda, std::optional(prossima));
    // The question is asked with a sentence from the command.
    QCOMPARE(c.audio.played.last(), kSintesi);
    // Whichever question comes next, its prompt is synthesised from fraseDinamica rather than
    // played from a clip, and that exact text is the last one requested.
    QCOMPARE(c.frasiChieste().last(), *c.stato->fraseDinamica(prossima));
    if (prossima != Domanda::conferma)
        return;
    // For conferma the sentence lists the name, the copies and the expiry, with weekday and month
    // as quando writes them.
    QCOMPARE(c.frasiChieste().last(), QStringLiteral("Tonnato, 5 etichette, scadenza lunedì 10 novembre. Confermo?"));
    // A partial result of sì is enough to confirm. The conversation ends after comincia and
    // conferma have each run once, in that order.
    c.dettatura.partial(QStringLiteral("sì"));
    QVERIFY(c.finche([&] { return c.finita; }));
    QCOMPARE(c.servizi.chiamate, (QStringList{QStringLiteral("comincia"), QStringLiteral("conferma")}));
    QVERIFY(!c.stato->attivo);
}

void TestVoceConversazione::threeUnreadableAnswersGiveUp()
{
    Conversazione c;
    // With no command the first question is cosa. Two replies that name no command, plus one
    // recognizer error, make three failed answers.
    c.riprendi();
    QVERIFY(c.ascolta(1));
    c.dettatura.finalResult(QStringLiteral("buongiorno"));
    QVERIFY(c.ascolta(2));
    c.dettatura.finalResult(QStringLiteral("boh"));
    QVERIFY(c.ascolta(3));
    c.dettatura.error(QStringLiteral("error_audio"));
    QVERIFY(c.finche([&] { return c.finita; }));
    // The cosa clip plays once, and ripeti plays after each of the first two failures. The third
    // failure ends the loop instead of asking again, so only three passes run.
    QCOMPARE(c.audio.played, (QStringList{kCosa, kRipeti, kRipeti}));
    QCOMPARE(c.stato->avviso, std::optional<QString>(QStringLiteral("Non ho capito: completa qui sotto, o tocca 🎤 per riprovare.")));
    QVERIFY(!c.stato->attivo);
    QCOMPARE(c.stato->domanda, std::nullopt);
    QCOMPARE(c.dettatura.passes.size(), 3);
}

void TestVoceConversazione::noAtConfirmationKeepsEveryField()
{
    Conversazione c;

    // The form is already complete when riprendi starts, so the first question is the
    // confirmation, with a sentence built from these fields.
    c.stato->tipo = TipoComando::carica;
    c.stato->nome = QStringLiteral("Latte");
    c.stato->quantita = QStringLiteral("2");
    c.stato->unita = QStringLiteral("casse");
    c.stato->scadenza = QDate(2025, 3, 20);
    c.riprendi();
    QVERIFY(c.ascolta(1));
    QCOMPARE(c.stato->domanda, std::optional(Domanda::conferma));
    QCOMPARE(c.frasiChieste(), QStringList{QStringLiteral("Latte, 2 casse, scadenza giovedì 20 marzo. Confermo?")});
    // A no keeps every field and calls no service. It leaves a notice that points to the form and
    // to the microphone.
    c.dettatura.finalResult(QStringLiteral("no"));
    QVERIFY(c.finche([&] { return c.finita; }));
    QCOMPARE(c.stato->avviso, std::optional<QString>(QStringLiteral("Correggi qui sotto e premi il tasto, o tocca 🎤.")));
    QCOMPARE(c.stato->nome, QStringLiteral("Latte"));
    QCOMPARE(c.stato->quantita, QStringLiteral("2"));
    QCOMPARE(c.stato->unita, QStringLiteral("casse"));
    QCOMPARE(c.stato->scadenza, std::optional(QDate(2025, 3, 20)));
    QVERIFY(c.servizi.chiamate.isEmpty());

    // The microphone button asks the confirmation again.
    c.finita = false;
    c.riprendi();
    QVERIFY(c.ascolta(2));
    QCOMPARE(c.stato->domanda, std::optional(Domanda::conferma));
    // Starting again clears the notice left by the refusal.
    QCOMPARE(c.stato->avviso, std::nullopt);
    c.stato->ferma();
    // As in the other tests that stop during a pass, the recognizer reports notListening after
    // ferma before the loop is awaited.
    c.dettatura.status(QStringLiteral("notListening"));
    QVERIFY(c.finche([&] { return c.finita; }));
}

void TestVoceConversazione::stopDuringAPromptOrAPass()
{
    {
        Conversazione c;
        // KeepsPlaying holds the first prompt, so ferma lands while audio is playing. The player
        // must be stopped and no listening pass may follow.
        c.audio.outcome = FakeAudioPlayer::Outcome::KeepsPlaying;
        c.riprendi();
        QVERIFY(c.finche([&] { return !c.audio.played.isEmpty(); }));
        c.stato->ferma();
        QVERIFY(c.audio.stops >= 1);
        QVERIFY(c.finche([&] { return c.finita; }));
        QVERIFY(c.dettatura.passes.isEmpty());
        QCOMPARE(c.stato->avviso, std::nullopt);
        QCOMPARE(c.stato->domanda, std::nullopt);
        QCOMPARE(c.stato->tipo, std::nullopt);
    }
    {
        Conversazione c;
        c.riprendi();
        QVERIFY(c.ascolta(1));
        // The partial is heard just before ferma. The recognizer sees exactly one cancel, and
        // ascoltando drops at once, before any status arrives.
        c.dettatura.partial(QStringLiteral("carica il latte"));
        c.stato->ferma();
        QCOMPARE(c.dettatura.cancels, 1);
        QVERIFY(!c.stato->ascoltando);
        c.dettatura.status(QStringLiteral("notListening"));
        QVERIFY(c.finche([&] { return c.finita; }));
        // The words heard are not applied once the conversation is stopped.
        QCOMPARE(c.stato->tipo, std::nullopt);
        QVERIFY(c.servizi.chiamate.isEmpty());
        QCOMPARE(c.stato->avviso, std::nullopt);
        QCOMPARE(c.dettatura.passes.size(), 1);
    }
}

void TestVoceConversazione::restartAfterStopRunsOneLoop()
{
    Conversazione c;
    c.riprendi();
    QVERIFY(c.ascolta(1));
    // Stopped during a pass and started again at once, before the first pass has ended.
    c.stato->ferma();
    // The second riprendi is started while the first pass is still open, with its own completion
    // flag seconda.
    bool seconda = false;
    [](VoceSheetState &s, bool &fine) -> QCoro::Task<> {
        co_await s.riprendi();
        fine = true;
    }(*c.stato, seconda);
    QVERIFY(c.ascolta(2));
    // The first pass runs out; it must neither stop the second nor start a loop of its own.
    QVERIFY(c.finche([&] { return c.finita; }));
    QVERIFY(c.dettatura.isListening());
    QVERIFY(c.stato->ascoltando);
    QCOMPARE(c.dettatura.passes.size(), 2);
    c.dettatura.finalResult(QStringLiteral("carica il latte"));
    QVERIFY(c.finche([&] { return c.stato->tipo.has_value(); }));
    // The heard command reaches comincia exactly once, so only one loop handled it.
    QCOMPARE(c.servizi.chiamate, QStringList{QStringLiteral("comincia")});
    c.stato->ferma();
    c.dettatura.status(QStringLiteral("notListening"));
    QVERIFY(c.finche([&] { return seconda; }));
}

void TestVoceConversazione::failedCleaningListIsNotAllDone()
{
    Conversazione c;
    // Both runs say ho pulito il forno. ServiziCopione fails the cleaning list in the first run
    // and loads it empty in the second.
    c.servizi.pulizieFalliscono = true;
    c.riprendi();
    QVERIFY(c.ascolta(1));
    c.dettatura.finalResult(QStringLiteral("ho pulito il forno"));
    QVERIFY(c.finche([&] { return c.finita; }));
    // The failure message is itself the spoken sentence and it ends the conversation. The empty
    // list instead gives the all-done sentence below.
    QCOMPARE(c.frasiChieste(), QStringList{QStringLiteral("Pulizie non caricate: server irraggiungibile")});
    QVERIFY(!c.stato->attivo);

    Conversazione vuota;
    vuota.riprendi();
    QVERIFY(vuota.ascolta(1));
    vuota.dettatura.finalResult(QStringLiteral("ho pulito il forno"));
    QVERIFY(vuota.finche([&] { return vuota.finita; }));
    QCOMPARE(vuota.frasiChieste(), QStringList{QStringLiteral("Oggi le pulizie sono tutte fatte.")});
}

void TestVoceConversazione::sentencesAreFetchedOnce()
{
    Conversazione c;
    // attivo is set directly so that dici can speak without a running conversation loop.
    c.stato->attivo = true;
    const QString frase = QStringLiteral("Ragù: meno 18 gradi, va in cella, senza etichetta. Confermo?");
    for (int volta = 0; volta < 2; ++volta) {
        std::optional<bool> detta;
        [](VoceSheetState &s, QString f, std::optional<bool> &esito) -> QCoro::Task<> {
            // dici is awaited twice with the same text, and it must report true both times.
            esito = co_await s.dici(f);
        }(*c.stato, frase, detta);
        QVERIFY(c.finche([&] { return detta.has_value(); }));
        QVERIFY(*detta);
    }
    // The server sees the sentence only once: the second play reuses the bytes kept in the scope's
    // frasiSentite, which ends up holding one entry.
    QCOMPARE(c.frasiChieste(), QStringList{frase});
    QCOMPARE(c.audio.played, (QStringList{kSintesi, kSintesi}));
    QVERIFY(!c.audio.lastBytes.isEmpty());
    QCOMPARE(c.f.scope().frasiSentite().size(), 1);
}

void TestVoceConversazione::playerThatNeverStartsFallsBackToTheRecording()
{
    Conversazione c;
    // With NeverStarts, no prompt ever begins playing, so each attempt must be abandoned after its
    // wait before the next step can run.
    c.audio.outcome = FakeAudioPlayer::Outcome::NeverStarts;
    c.stato->tipo = TipoComando::abbattimento;
    c.stato->nome = QStringLiteral("Ragù");
    c.riprendi();
    // 25 s for the sentence, then the recording, 5 s: the conversation still reaches listening.
    QVERIFY(c.ascolta(1));
    QCOMPARE(c.audio.played, (QStringList{kSintesi, QStringLiteral(":/voce/conferma.mp3")}));
    // There is one stop for each abandoned attempt: the synthesised sentence, then the conferma
    // clip.
    QCOMPARE(c.audio.stops, 2);
    c.stato->ferma();
    c.dettatura.status(QStringLiteral("notListening"));
    QVERIFY(c.finche([&] { return c.finita; }));
}

void TestVoceConversazione::noSynthesisPlaysTheRecording()
{
    Conversazione c;
    devserver::DevServer::Scripted rotto;
    // Every synthesis request answers 503, so no sentence bytes arrive and the prompt falls back
    // to the recorded conferma clip.
    rotto.status = 503;
    c.f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/voce"), rotto);
    c.stato->tipo = TipoComando::abbattimento;
    c.stato->nome = QStringLiteral("Ragù");
    c.riprendi();
    QVERIFY(c.ascolta(1));
    QCOMPARE(c.audio.played, QStringList{QStringLiteral(":/voce/conferma.mp3")});
    // Not kept: asked again next time.
    QCOMPARE(c.f.scope().frasiSentite().size(), 0);
    c.stato->ferma();
    c.dettatura.status(QStringLiteral("notListening"));
    QVERIFY(c.finche([&] { return c.finita; }));
}

void TestVoceConversazione::sentenceFetchedAfterStopIsKeptNotPlayed()
{
    Conversazione c;
    devserver::DevServer::Scripted lento;
    lento.rawBody = QByteArray("ID3 audio");
    // The answer is held back by 300 ms, so ferma runs after the request is sent but before its
    // bytes arrive.
    lento.delayMs = 300;
    c.f.server().script(QStringLiteral("GET"), QStringLiteral("/haccp/voce"), lento);
    c.stato->tipo = TipoComando::abbattimento;
    c.stato->nome = QStringLiteral("Ragù");
    c.riprendi();
    QVERIFY(waitFor([&] { return !c.frasiChieste().isEmpty(); }));
    c.stato->ferma();
    QVERIFY(c.finche([&] { return c.finita; }));
    // Nothing plays after the stop, yet the late bytes are stored under the sentence text, where a
    // later prompt finds them.
    QVERIFY(c.audio.played.isEmpty());
    QCOMPARE(c.f.scope().frasiSentite().cerca(QStringLiteral("Avvio l'abbattimento: Ragù. Confermo?")), std::optional(QByteArray("ID3 audio")));
}

QTEST_MAIN(TestVoceConversazione)
#include "tst_voce_conversazione.moc"
