/*
 * Listens for one spoken answer by running recogniser passes in a loop until words are heard, the
 * window runs out, or a pass ends in a way that allows no retry. Each pass is a Passaggio owned by
 * the coroutine. The recogniser's status, error, result and level callbacks, an early-end timer, a
 * status-delay timer and a hard limit timer all end it through chiudi, whose first call wins and
 * emits finito. ascolta awaits ascoltaUnaVolta, checks its QPointer to itself after every
 * suspension, and sleeps between passes. m_passate lets only the most recent pass cancel the
 * recogniser and clear the sheet's listening flag.
 */
#include "features/voce/ascolto_risposta.h"

#include "core/platform/clock.h"
#include "core/platform/speech_recognizer.h"
#include "core/utils/async.h"

#include <QPointer>
#include <memory>

namespace haccp {

namespace {

// One listening pass: what it has heard so far and its one-shot end.
class Passaggio : public QObject {
    Q_OBJECT
public:
    // The latest words from a result, final or partial; copied into risultato only when the pass
    // closes.
    QString parole;
    QString errore;
    // Set once the pause has been cut to kPausaMinimaMs, so the recogniser is asked only on the
    // first non-blank partial.
    bool accorciata = false;
    bool finita = false;
    std::optional<QString> risultato;
    // Early-end timer, restarted on each partial result; a child of this object, so it is freed
    // with the pass.
    AppTimer *anticipo = nullptr;

    // The first end wins; the words heard are the result whenever they hold something.
    void chiudi()
    {
        if (anticipo)
            anticipo->stop();
        if (finita)
            return;
        finita = true;
        // Blank or whitespace-only words count as nothing heard and leave risultato empty.
        if (!parole.trimmed().isEmpty())
            risultato = parole;
        emit finito();
    }

signals:
    void finito();
};

} // namespace

AscoltoRisposta::AscoltoRisposta(Clock &clock, SpeechRecognizer &dettatura, OrecchioVoce &orecchio, QObject *parent)
    : QObject(parent), m_clock(clock), m_dettatura(dettatura), m_orecchio(orecchio)
{
}

const QStringList &AscoltoRisposta::frasiContesto()
{
    // Hints given to the recogniser through ListenSettings::contextPhrases on every pass.
    static const QStringList frasi{
        QStringLiteral("Ulma"),      QStringLiteral("etichette"),    QStringLiteral("scadenza"),  QStringLiteral("carica"),
        QStringLiteral("magazzino"), QStringLiteral("casse"),        QStringLiteral("pezzi"),     QStringLiteral("apro"),
        QStringLiteral("confezione"), QStringLiteral("scongelo"),    QStringLiteral("abbatto"),   QStringLiteral("abbattimento"),
        QStringLiteral("abbattuto"), QStringLiteral("gradi"),        QStringLiteral("cella"),     QStringLiteral("cucino"),
        QStringLiteral("ricetta"),
    };
    return frasi;
}

bool AscoltoRisposta::erroreRipetibile(const QString &errore)
{
    // Timeout, no match, busy and client errors leave room for another pass; any other error
    // string, including the start failure "avvio", ends the answer.
    return errore == QLatin1String("error_speech_timeout") || errore == QLatin1String("error_no_match")
           || errore == QLatin1String("error_busy") || errore == QLatin1String("error_client");
}

QCoro::Task<std::optional<QString>> AscoltoRisposta::ascolta(Pronta pronta, std::function<bool()> ancora)
{
    // The object may be destroyed while the coroutine is suspended, so each resume checks this
    // pointer before touching members.
    QPointer<AscoltoRisposta> self(this);
    Clock &clock = m_clock;
    const QDateTime inizio = clock.now();
    // Milliseconds left of the window, measured from the first pass: 5200 ms after the start it
    // gives 2800.
    const auto restante = [&clock, inizio] { return kFinestraMs - static_cast<int>(inizio.msecsTo(clock.now())); };
    for (;;) {
        const int tempo = restante();
        const Passata passata = co_await ascoltaUnaVolta(pronta, tempo);
        if (!self)
            co_return std::nullopt;
        // Words end the loop. So does a pass that allows no retry, a closed sheet, a stopped
        // conversation, or a caller check that fails.
        if (passata.parole || !passata.ancora || !m_orecchio.aperto() || !m_orecchio.attivo() || (ancora && !ancora()))
            co_return passata.parole;
        // Less than a second left is too short for another pass, so the answer is empty.
        if (restante() < kRestanteMinimoMs)
            co_return std::nullopt;
        co_await sleepFor(clock, kTraPassateMs);
        if (!self)
            co_return std::nullopt;
    }
}

QCoro::Task<AscoltoRisposta::Passata> AscoltoRisposta::ascoltaUnaVolta(Pronta pronta, int restanteMs)
{
    QPointer<AscoltoRisposta> self(this);
    // Numbers this pass; compared with m_passate after it ends to see whether a newer pass has
    // started.
    const int mia = ++m_passate;
    // The recogniser keeps the callbacks of a pass after it ends: they hold the pass weakly and
    // do nothing once it is over.
    const auto passaggio = std::make_shared<Passaggio>();
    // The callbacks capture this weak pointer, not the shared_ptr, so the pass is freed when the
    // coroutine returns and any later callback sees null.
    const QPointer<Passaggio> pass(passaggio.get());
    Clock &clock = m_clock;
    passaggio->anticipo = clock.createTimer(passaggio.get());
    passaggio->anticipo->setSingleShot(true);
    connect(passaggio->anticipo, &AppTimer::timeout, passaggio.get(), [pass] { pass->chiudi(); });

    // A done or not-listening status closes the pass kDopoStatoMs later rather than at once, so a
    // result arriving in those 400 ms still sets the words.
    const SpeechRecognizer::TextListener onStatus = [pass, &clock](const QString &status) {
        if (!pass || pass->finita || (status != QLatin1String("done") && status != QLatin1String("notListening")))
            return;
        AppTimer *dopo = clock.createTimer(pass.data());
        dopo->setSingleShot(true);
        connect(dopo, &AppTimer::timeout, pass.data(), [pass] { pass->chiudi(); });
        dopo->start(kDopoStatoMs);
    };
    const SpeechRecognizer::TextListener onError = [pass](const QString &errore) {
        if (!pass || pass->finita)
            return;
        pass->errore = errore;
        pass->chiudi();
    };
    m_dettatura.setStatusListener(onStatus);
    m_dettatura.setErrorListener(onError);

    m_orecchio.setAscoltando(true);
    // Clears the words shown by the previous pass.
    m_orecchio.setSentito(QString());

    ListenSettings settings;
    settings.listenForMs = kLimiteAscoltoMs;
    // The silence allowed before the recogniser stops is the time left in the window, never under
    // 3000 ms: 8000 on the first pass, 3000 when 1200 ms remain.
    settings.pauseForMs = restanteMs > kPausaMinimaMs ? restanteMs : kPausaMinimaMs;
    settings.localeId = m_orecchio.lingua();
    settings.contextPhrases = frasiContesto();
    const SpeechRecognizer::ResultCallback onResult = [pass, self, pronta](const SpeechResult &result) {
        if (!pass || pass->finita || !self)
            return;
        pass->parole = result.words;
        if (self->m_orecchio.aperto())
            self->m_orecchio.setSentito(result.words);
        if (result.final) {
            pass->chiudi();
            return;
        }
        // Once the user speaks, a short silence is enough to end the pass.
        if (!pass->accorciata && !result.words.trimmed().isEmpty()) {
            pass->accorciata = true;
            try {
                // A failure to shorten the pause is ignored, and the pass goes on with the longer
                // pause.
                self->m_dettatura.setPauseFor(kPausaMinimaMs);
            } catch (...) {
            }
        }
        // Each partial restarts the early end. pronta decides afresh, and when it gives no delay
        // the timer stays stopped.
        pass->anticipo->stop();
        const std::optional<int> ritardo = pronta ? pronta(result.words) : std::nullopt;
        if (ritardo)
            pass->anticipo->start(*ritardo);
    };
    const SpeechRecognizer::LevelCallback onLevel = [pass, self](double livello) {
        if (pass && !pass->finita && self && self->m_orecchio.aperto())
            self->m_orecchio.setLivello(livello);
    };

    bool avviato = true;
    try {
        co_await m_dettatura.listen(settings, onResult, onLevel);
    } catch (...) {
        // A throwing start is recorded as the error "avvio", which erroreRipetibile rejects, so no
        // further pass follows.
        avviato = false;
    }
    if (!avviato) {
        passaggio->errore = QStringLiteral("avvio");
        passaggio->chiudi();
    }

    AppTimer *limite = clock.createTimer(passaggio.get());
    limite->setSingleShot(true);
    connect(limite, &AppTimer::timeout, passaggio.get(), [pass] { pass->chiudi(); });
    // Ends a pass that no status, error or result has ended within 25 s.
    limite->start(kLimitePassataMs);
    // chiudi may already have emitted finito before this point, and waiting for that signal again
    // would never return.
    if (!passaggio->finita)
        co_await nextSignal(passaggio.get(), &Passaggio::finito);
    limite->stop();
    if (!self)
        co_return Passata{};

    // A pass that a newer one has replaced leaves the recogniser and the sheet to it.
    if (mia == m_passate) {
        if (m_dettatura.isListening()) {
            try {
                co_await m_dettatura.cancel();
            } catch (...) {
            }
            if (!self)
                co_return Passata{};
        }
        // Checked again because another pass may have started while cancel was awaited.
        if (mia == m_passate && m_orecchio.aperto())
            m_orecchio.setAscoltando(false);
    }

    Passata esito;
    esito.parole = passaggio->risultato;
    // Another pass may follow only when nothing was heard and the error is absent or repeatable.
    esito.ancora = !esito.parole && (passaggio->errore.isEmpty() || erroreRipetibile(passaggio->errore));
    co_return esito;
}

} // namespace haccp

#include "ascolto_risposta.moc"
