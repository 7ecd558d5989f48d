/*
 * Holds the state of the voice-command sheet and runs its spoken conversation. From the command's
 * fields it derives the next question (prossima), what still blocks confirmation (manca) and the
 * sentences read aloud. It also turns a heard answer into field changes (applica,
 * applicaProdotto). avvia must run first: it checks the recognizer and picks an Italian locale,
 * then starts riprendi. Each turn of riprendi asks a question, speaks a synthesized phrase or a
 * recorded asset through suona, and listens through AscoltoRisposta, using pronta to judge when
 * the words form an answer. The flags aperto and attivo and the counter m_giro are shared by the
 * loop, ferma and chiudi, and every await is followed by a QPointer check because the state can be
 * destroyed meanwhile.
 */
#include "features/voce/voce_sheet_state.h"

#include "core/api/haccp_api.h"
#include "core/platform/audio_player.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/platform/speech_recognizer.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/valori.h"
#include "features/voce/ascolto_risposta.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace haccp {

// Strings are returned as they are and numbers with up to 15 significant digits in 'g' form, so
// 12.0 gives "12" and 3.5 gives "3.5"; null, booleans, arrays and objects give an empty string.
QString testoDi(const QJsonValue &valore)
{
    if (valore.isString())
        return valore.toString();
    if (valore.isDouble())
        return QString::number(valore.toDouble(), 'g', 15);
    return QString();
}

const QStringList &unitaVoce()
{
    // Built once, on the first call, and shared by every later call.
    static const QStringList unita{QStringLiteral("pz"),      QStringLiteral("kg"),    QStringLiteral("g"),
                                   QStringLiteral("l"),       QStringLiteral("ml"),    QStringLiteral("conf"),
                                   QStringLiteral("cartoni"), QStringLiteral("casse"), QStringLiteral("buste")};
    return unita;
}

QString unitaNota(const QString &detta)
{
    // The match is exact and case-sensitive, so "kg" stays "kg" while "Kg" or "litri" become "pz".
    return unitaVoce().contains(detta) ? detta : QStringLiteral("pz");
}

// Keeps the unchecked items of the list in their original order; the readback and the rows offered
// for cleaning only ever use these.
QList<ChecklistItem> DaPulire::aperte() const
{
    QList<ChecklistItem> out;
    for (const ChecklistItem &voce : voci) {
        if (!voce.checked)
            out.append(voce);
    }
    return out;
}

QString DaPulire::chiave(const ChecklistItem &voce) const
{
    // The key joins the checklist model id and the item text, e.g. id 7 and "Piano lavoro" give
    // "7|Piano lavoro"; entries in spuntate are compared against keys built this way.
    return QString::number(modello.id) + u'|' + voce.description;
}

// What hearing an answer reads from the sheet and shows on it.
class VoceSheetState::Orecchio final : public OrecchioVoce {
public:
    // Only holds a reference: the state owns this object through m_orecchio, so it never outlives
    // the state.
    explicit Orecchio(VoceSheetState &stato) : m_stato(stato) {}
    [[nodiscard]] bool aperto() const override { return m_stato.aperto; }
    [[nodiscard]] bool attivo() const override { return m_stato.attivo; }
    [[nodiscard]] std::optional<QString> lingua() const override { return m_stato.lingua; }
    // Each setter writes one field and emits changed so that the sheet redraws the listening
    // indicator, the heard words or the level at once.
    void setAscoltando(bool ascoltando) override
    {
        m_stato.ascoltando = ascoltando;
        emit m_stato.changed();
    }
    void setSentito(const QString &parole) override
    {
        m_stato.sentito = parole;
        emit m_stato.changed();
    }
    void setLivello(double livello) override
    {
        m_stato.livello = livello;
        emit m_stato.changed();
    }

private:
    VoceSheetState &m_stato;
};

// m_ascolto is handed *m_orecchio, so m_orecchio has to be built before it; the listener is also
// parented to this state.
VoceSheetState::VoceSheetState(StateScope &scope, VoceServizi &servizi, QObject *parent)
    : StateHolder(parent)
    , m_scope(scope)
    , m_clock(scope.clock())
    , m_servizi(servizi)
    , m_orecchio(std::make_unique<Orecchio>(*this))
    , m_ascolto(new AscoltoRisposta(scope.clock(), *scope.platform().speech, *m_orecchio, this))
{
}

VoceSheetState::~VoceSheetState()
{
    // Cancels recognition and stops playback while the listener still exists; a finished command's
    // closing sound is left playing.
    chiudi();
    // The listening pass must not reach the listener's bridge once it is gone.
    delete m_ascolto;
}

QDate VoceSheetState::oggi() const
{
    // Today always comes from the scope's clock, so every date check (past dates, day counts)
    // follows that clock and not the system date directly.
    return m_clock.now().date();
}

std::optional<double> VoceSheetState::q() const
{
    // Nullopt when the text in quantita cannot be read as a number; t() does the same for
    // temperatura.
    return leggiValore(quantita);
}

std::optional<double> VoceSheetState::t() const
{
    return leggiValore(temperatura);
}

QString VoceSheetState::nomeScelto() const
{
    // A stock product picked from the candidates wins over the typed or heard name, which is
    // trimmed.
    return scelto ? scelto->productName : nome.trimmed();
}

bool VoceSheetState::daScegliere() const
{
    // Asks "which one" only with two or more proposals and neither one picked nor a new product
    // chosen; a single proposal never triggers the question.
    return proposte.size() >= 2 && !proposta && !nuovo;
}

bool VoceSheetState::passata(QDate data) const
{
    // Strictly before today, so today itself is accepted as an expiry.
    return data < oggi();
}

qint64 VoceSheetState::giorniDaOggi(QDate data) const
{
    return oggi().daysTo(data);
}

std::optional<QDate> VoceSheetState::scadenzaStampata() const
{
    if (!scadenza)
        return std::nullopt;
    // Only opening and thawing print a date computed by the label rule at the current moment; for
    // every other type the printed date is the stored one.
    if (tipo != TipoComando::apertura && tipo != TipoComando::scongelamento)
        return scadenza;
    return scadenzaEtichettaRapida(m_clock.now())->data;
}

std::optional<ScadenzaEtichetta> VoceSheetState::scadenzaEtichettaRapida(const QDateTime &inizio) const
{
    if (!scadenza)
        return std::nullopt;
    const QString codice = tipo == TipoComando::apertura ? QStringLiteral("apertura") : QStringLiteral("scongelamento");
    // Days from the start's local date to the expiry, e.g. an expiry three days after the start
    // gives 3; it is clamped to ±100000 before narrowing to int.
    const qint64 giorni = inizio.toLocalTime().date().daysTo(*scadenza);
    // The chosen stock product, when there is one, is passed as the origin of the label.
    const std::optional<Origine> origine = scelto ? std::optional<Origine>(Origine::da(*scelto)) : std::nullopt;
    return scadenzaEtichetta(codice, inizio, int(std::clamp<qint64>(giorni, -100000, 100000)), origine);
}

bool VoceSheetState::haResiduo() const
{
    // True only for a chosen product whose lot carries a known remaining amount; without it no
    // quantity is asked for.
    return scelto && scelto->lotResiduo.has_value();
}

std::optional<QString> VoceSheetState::restanoSolo() const
{
    const std::optional<double> quanti = q();
    // The 0.0005 tolerance absorbs rounding: with 2 left, asking 2.0004 passes while asking 3
    // yields "Ne restano solo 2 …" in the lot's unit.
    if (haResiduo() && quanti && *quanti - *scelto->lotResiduo > 0.0005)
        return QStringLiteral("Ne restano solo ") + Formato::quantita(*scelto->lotResiduo, scelto->lotUnita.value_or(QString()));
    return std::nullopt;
}

// Returns the first missing piece in a fixed order per command type; the loop calls it at the
// start of every turn, so filling one field moves the conversation to the next. For example, a
// load with a name, no choice pending and no quantity gives quanti.
Domanda VoceSheetState::prossima() const
{
    if (!tipo)
        return Domanda::cosa;
    const bool senzaNome = nome.trimmed().isEmpty();
    switch (*tipo) {
    case TipoComando::etichette:
        if (senzaNome)
            return Domanda::prodotto;
        if (daScegliere())
            return Domanda::quale;
        if (!scadenza)
            return Domanda::scadenza;
        if (!copieDette)
            return Domanda::etichette;
        return Domanda::conferma;
    case TipoComando::carica:
        if (senzaNome)
            return Domanda::prodotto;
        if (daScegliere())
            return Domanda::quale;
        if (!q())
            return Domanda::quanti;
        if (!scadenza)
            return Domanda::scadenza;
        return Domanda::conferma;
    case TipoComando::usa:
        // Using stock needs a chosen product, not just a name, because the quantity is checked
        // against that product's lot.
        if (senzaNome || !scelto)
            return Domanda::prodotto;
        if (haResiduo() && !q())
            return Domanda::quanti;
        return Domanda::conferma;
    case TipoComando::pulizia:
        return spuntate.isEmpty() ? Domanda::prodotto : Domanda::conferma;
    case TipoComando::apertura:
    case TipoComando::scongelamento:
        if (nomeScelto().isEmpty())
            return Domanda::prodotto;
        if (!scadenza)
            return Domanda::scadenza;
        return Domanda::conferma;
    case TipoComando::abbattimento:
        return nomeScelto().isEmpty() ? Domanda::prodotto : Domanda::conferma;
    case TipoComando::ricette:
        return idea ? Domanda::conferma : Domanda::ricetta;
    case TipoComando::fineAbbattimento:
        if (!ciclo)
            return Domanda::ciclo;
        if (!t())
            return Domanda::temperatura;
        if (destinazione.trimmed().isEmpty())
            return Domanda::destinazione;
        if (!scadenza)
            return Domanda::scadenza;
        return Domanda::conferma;
    }
    // Reached only for a value outside the listed types.
    return Domanda::cosa;
}

// Nullopt means the command can be confirmed; any text is the reason it cannot. Unlike prossima it
// also reports loading states and requires a quantity above zero, so a heard "0" passes prossima
// but still blocks here.
std::optional<QString> VoceSheetState::manca() const
{
    if (!tipo)
        return QStringLiteral("Di' o scegli cosa fare");
    const std::optional<double> quanti = q();
    const bool quantiValido = quanti && *quanti > 0;
    switch (*tipo) {
    case TipoComando::apertura:
    case TipoComando::scongelamento:
        if (nomeScelto().isEmpty())
            return QStringLiteral("Manca il prodotto");
        if (!scadenza)
            return QStringLiteral("Manca la scadenza");
        // Only when stock is taken from does a positive quantity within the lot's remaining amount
        // become required.
        if (usaQuantita) {
            if (!quantiValido)
                return QStringLiteral("Scrivi quanti ne togli dal magazzino");
            if (const auto resto = restanoSolo())
                return resto;
        }
        return std::nullopt;
    case TipoComando::abbattimento:
        if (nomeScelto().isEmpty())
            return QStringLiteral("Manca il prodotto");
        return std::nullopt;
    case TipoComando::ricette:
        // For every loaded list the failure is checked before loading and emptiness, so a list
        // that failed to load shows its error rather than "nothing to do".
        if (idee.fallito())
            return idee.errore;
        if (!idee.caricato())
            return QStringLiteral("Un attimo…");
        if (idee.vuoto())
            return QStringLiteral("Niente in scadenza nei prossimi giorni");
        if (!idea)
            return QStringLiteral("Scegli una ricetta");
        return std::nullopt;
    case TipoComando::fineAbbattimento:
        if (inCorso.fallito())
            return inCorso.errore;
        if (!inCorso.caricato())
            return QStringLiteral("Un attimo…");
        if (inCorso.vuoto())
            return QStringLiteral("Non ci sono abbattimenti in corso");
        if (!ciclo)
            return QStringLiteral("Scegli quale abbattimento");
        if (!t())
            return QStringLiteral("Manca la temperatura al cuore");
        if (destinazione.trimmed().isEmpty())
            return QStringLiteral("Manca dove va il prodotto");
        return std::nullopt;
    case TipoComando::pulizia:
        if (pulizie.fallito())
            return pulizie.errore;
        if (!pulizie.caricato())
            return QStringLiteral("Un attimo…");
        if (pulizie.vuoto())
            return QStringLiteral("Oggi non ci sono pulizie da spuntare");
        if (spuntate.isEmpty())
            return QStringLiteral("Scegli cosa hai pulito");
        return std::nullopt;
    case TipoComando::usa:
        if (!scelto)
            return QStringLiteral("Scegli il prodotto");
        if (haResiduo()) {
            if (!quantiValido)
                return QStringLiteral("Scrivi quanti ne usi");
            if (const auto resto = restanoSolo())
                return resto;
        }
        return std::nullopt;
    case TipoComando::etichette:
    case TipoComando::carica:
        if (nome.trimmed().isEmpty())
            return QStringLiteral("Manca il prodotto");
        if (!scadenza)
            return QStringLiteral("Manca la scadenza");
        if (tipo == TipoComando::etichette && !copieDette)
            return QStringLiteral("Quante etichette? Usa + e −");
        if (tipo == TipoComando::carica && !quantiValido)
            return QStringLiteral("Manca la quantità");
        return std::nullopt;
    }
    return std::nullopt;
}

// Applies one heard answer to the question that was asked and returns whether it was taken;
// riprendi retries the same question when it was not. Every accepted answer emits changed so the
// sheet redraws.
QCoro::Task<bool> VoceSheetState::applica(Domanda domandaFatta, QString parole)
{
    const QDate giorno = oggi();
    switch (domandaFatta) {
    case Domanda::cosa: {
        // When a command type is recognized, the services start it with whatever else the same
        // phrase contained.
        const ComandoVocale comando = capisciComando(parole, giorno);
        if (!comando.tipo)
            co_return false;
        co_await m_servizi.comincia(*this, comando);
        co_return true;
    }
    case Domanda::prodotto: {
        // Cleaning answers are matched synchronously against the open checklist items by the
        // services.
        if (tipo == TipoComando::pulizia) {
            const bool presa = m_servizi.rispostaPulizia(*this, parole);
            emit changed();
            co_return presa;
        }
        const bool presa = co_await applicaProdotto(parole);
        co_return presa;
    }
    case Domanda::quale: {
        const std::optional<int> indice = m_servizi.sceltaProposta(*this, parole);
        if (!indice)
            co_return false;
        // The services signal a new product with -1; setting nuovo makes daScegliere false so the
        // question is not asked again.
        if (*indice == -1)
            nuovo = true;
        else
            m_servizi.usaProposta(*this, *indice);
        emit changed();
        co_return true;
    }
    case Domanda::scadenza: {
        const std::optional<QDate> data = leggiData(parole, giorno);
        if (!data)
            co_return false;
        // A past date is refused with a warning in dd/MM/yyyy form and not stored; the loop will
        // ask again.
        if (passata(*data)) {
            avviso = QStringLiteral("Il ") + data->toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" è già passato.");
            emit changed();
            co_return false;
        }
        scadenza = data;
        avviso.reset();
        emit changed();
        co_return true;
    }
    case Domanda::etichette: {
        const std::optional<double> n = leggiNumero(parole);
        // Only whole numbers from 1 to 50 are accepted, so 2.5 or 60 are refused.
        if (!n || *n < 1 || *n > 50 || std::floor(*n) != *n)
            co_return false;
        copie = static_cast<int>(*n);
        copieDette = true;
        emit changed();
        co_return true;
    }
    case Domanda::quanti: {
        // A load also reads its unit and pieces per pack; pezzi is cleared when not said so an
        // earlier value does not linger into the readback.
        if (tipo == TipoComando::carica) {
            const QuantitaDetta detta = leggiQuantita(parole, giorno);
            if (!detta.quantita || *detta.quantita <= 0)
                co_return false;
            quantita = Formato::quantita(*detta.quantita);
            unita = unitaNota(detta.unita);
            pezzi = detta.pezziPerConfezione ? QString::number(*detta.pezziPerConfezione) : QString();
            emit changed();
            co_return true;
        }
        const std::optional<double> n = leggiNumero(parole);
        if (!n || *n <= 0)
            co_return false;
        quantita = Formato::quantita(*n);
        emit changed();
        co_return true;
    }
    case Domanda::ricetta: {
        const std::optional<int> indice = m_servizi.sceltaRicetta(*this, parole);
        // The index is checked against the loaded ideas; an unloaded list or an index out of range
        // refuses the answer.
        if (!indice || !idee.righe || *indice < 0 || *indice >= idee.righe->size())
            co_return false;
        idea = idee.righe->at(*indice);
        // The choice is shown before the recipe is opened by the services.
        emit changed();
        co_await m_servizi.apriRicettaScelta(*this);
        co_return true;
    }
    case Domanda::ciclo: {
        const std::optional<int> indice = m_servizi.sceltaCiclo(*this, parole);
        if (!indice || !inCorso.righe || *indice < 0 || *indice >= inCorso.righe->size())
            co_return false;
        ciclo = inCorso.righe->at(*indice);
        // A cycle choice clears any earlier warning.
        avviso.reset();
        emit changed();
        co_return true;
    }
    case Domanda::temperatura: {
        const std::optional<double> gradi = leggiTemperatura(parole);
        if (!gradi)
            co_return false;
        temperatura = Formato::gradi(*gradi);
        emit changed();
        co_return true;
    }
    case Domanda::destinazione: {
        const QString dove = leggiDestinazione(parole);
        // Anything under two characters is not taken as a destination.
        if (dove.size() < 2)
            co_return false;
        destinazione = dove;
        emit changed();
        co_return true;
    }
    case Domanda::conferma: {
        const std::optional<bool> si = leggiSiNo(parole);
        if (!si)
            co_return false;
        // A yes with nothing missing ends the loop by clearing attivo before the services carry
        // the command out.
        if (*si && !manca()) {
            attivo = false;
            emit changed();
            co_await m_servizi.conferma(*this);
            co_return true;
        }
        // A no, or a yes while something is still missing, also ends the conversation but leaves
        // the sheet open for manual correction; it returns true so the loop does not ask again.
        attivo = false;
        domanda.reset();
        avviso = QStringLiteral("Correggi qui sotto e premi il tasto, o tocca 🎤.");
        emit changed();
        co_return true;
    }
    }
    co_return false;
}

// Reads a product from the heard phrase and, depending on the command in hand, starts the lookups
// it needs. The QPointer is checked after each awaited lookup because the state can be destroyed
// while it waits.
QCoro::Task<bool> VoceSheetState::applicaProdotto(QString parole)
{
    QPointer<VoceSheetState> self(this);
    const ComandoVocale comando = capisciComando(parole, oggi());
    if (comando.nome.isEmpty())
        co_return false;
    nome = comando.nome;
    // An expiry said together with the product is kept only when none is set yet and it is not
    // past.
    if (!scadenza && comando.scadenza && !passata(*comando.scadenza))
        scadenza = comando.scadenza;
    emit changed();

    // Without a command type the answer is treated as one for labels.
    const TipoComando comandoInCorso = tipo.value_or(TipoComando::etichette);
    switch (comandoInCorso) {
    case TipoComando::etichette:
    case TipoComando::carica:
        co_await m_servizi.cercaProposte(*this);
        co_return true;
    case TipoComando::apertura:
    case TipoComando::scongelamento:
    case TipoComando::abbattimento: {
        // For opening and thawing, a day count heard in the phrase sets the expiry when none is
        // known: 3 gives today plus three days.
        if (comandoInCorso != TipoComando::abbattimento && !scadenza && comando.giorni)
            scadenza = oggi().addDays(*comando.giorni);
        co_await m_servizi.cercaCandidati(*this);
        if (!self)
            co_return false;
        // The candidates' results are handled before the catalogue's day count is looked up.
        m_servizi.dopoCandidati(*this);
        if (comandoInCorso != TipoComando::abbattimento) {
            co_await m_servizi.giorniDalCatalogo(*this);
            if (!self)
                co_return false;
        }
        co_return true;
    }
    case TipoComando::usa: {
        co_await m_servizi.cercaCandidati(*this);
        if (!self)
            co_return false;
        if (scelto)
            co_return true;
        // Nothing in stock under that name: the warning quotes the heard name and the answer is
        // refused, so the question is asked again.
        avviso = QStringLiteral("In magazzino non c'è niente che si chiami «") + comando.nome + QStringLiteral("».");
        emit changed();
        co_return false;
    }
    // Any other command type accepts the name with no lookup.
    default:
        co_return true;
    }
}

} // namespace haccp

namespace haccp {

namespace {

QString dataDetta(const std::optional<QDate> &data)
{
    // Spoken form of the date, or an empty string when there is none.
    return data ? quando(*data) : QString();
}

} // namespace

// Flattens the open items of every loaded cleaning list into rows keyed by chiave; an unloaded
// list gives no rows.
QList<RigaScelta> VoceSheetState::vociPulizia() const
{
    QList<RigaScelta> righe;
    if (!pulizie.righe)
        return righe;
    for (const DaPulire &lista : *pulizie.righe) {
        for (const ChecklistItem &voce : lista.aperte())
            righe.append(RigaScelta{lista.chiave(voce), lista.modello.title, voce.description});
    }
    return righe;
}

// Tells the listener whether the words heard so far already answer the question, and how many
// milliseconds to wait for more before taking them; nullopt means keep listening. It uses the same
// readers as applica but changes nothing. A yes or no waits 300 ms, the opening command 1300 ms.
std::optional<int> VoceSheetState::pronta(Domanda domandaFatta, const QString &parole) const
{
    const auto se = [](bool risponde, int ritardo) { return risponde ? std::optional<int>(ritardo) : std::nullopt; };
    switch (domandaFatta) {
    case Domanda::cosa:
        return se(capisciComando(parole, oggi()).tipo.has_value(), 1300);
    case Domanda::prodotto:
        if (tipo == TipoComando::pulizia)
            return se(!scegliPulizie(parole, vociPulizia()).isEmpty(), 1100);
        return se(!capisciComando(parole, oggi()).nome.isEmpty(), 1100);
    case Domanda::quale:
        return se(m_servizi.sceltaProposta(*this, parole).has_value(), 900);
    case Domanda::scadenza: {
        const std::optional<QDate> data = leggiData(parole, oggi());
        return se(data && !passata(*data), 700);
    }
    case Domanda::etichette:
        return se(leggiNumero(parole).has_value(), 600);
    case Domanda::quanti:
        if (!leggiNumero(parole))
            return std::nullopt;
        // A unit may still follow the number of a load.
        return tipo == TipoComando::carica && !contieneUnita(parole) ? 1600 : 600;
    case Domanda::ciclo:
        return se(m_servizi.sceltaCiclo(*this, parole).has_value(), 900);
    case Domanda::temperatura:
        return se(leggiTemperatura(parole).has_value(), 1000);
    case Domanda::destinazione:
        return se(leggiDestinazione(parole).size() >= 2, 1200);
    case Domanda::ricetta:
        return se(m_servizi.sceltaRicetta(*this, parole).has_value(), 900);
    case Domanda::conferma:
        return se(leggiSiNo(parole).has_value(), 300);
    }
    return std::nullopt;
}

// Builds a prompt from the loaded data for questions whose wording depends on it; nullopt makes
// the loop play the recorded prompt for the question instead.
std::optional<QString> VoceSheetState::fraseDinamica(Domanda domandaFatta) const
{
    switch (domandaFatta) {
    case Domanda::prodotto: {
        if (tipo != TipoComando::pulizia || !pulizie.righe || pulizie.righe->isEmpty())
            return std::nullopt;
        std::optional<DaPulire> inQuestione = pulizia;
        // With a single list it is the one in question; with several and none chosen, the prompt
        // asks which list.
        if (!inQuestione && pulizie.righe->size() == 1)
            inQuestione = pulizie.righe->first();
        if (!inQuestione) {
            QStringList titoli;
            for (const DaPulire &lista : *pulizie.righe)
                titoli.append(lista.modello.title);
            return QStringLiteral("Oggi ci sono: ") + elenco(titoli) + QStringLiteral(". Quale?");
        }
        QStringList voci;
        for (const ChecklistItem &voce : inQuestione->aperte())
            voci.append(voce.description);
        return inQuestione->modello.title + QStringLiteral(": ") + elenco(voci) + QStringLiteral(". Cosa hai fatto?");
    }
    case Domanda::quale: {
        QStringList nomi;
        for (const Proposta &p : proposte)
            nomi.append(p.nome);
        // The new-product choice is always offered last, after the proposals.
        nomi.append(QStringLiteral("un prodotto nuovo"));
        return QStringLiteral("Ho trovato ") + elenco(nomi) + QStringLiteral(". Quale?");
    }
    case Domanda::ricetta: {
        if (!idee.righe || idee.righe->isEmpty())
            return std::nullopt;
        QStringList nomi;
        // At most the first three ideas are read aloud.
        for (const IdeaRicetta &i : idee.righe->mid(0, 3))
            nomi.append(i.nome);
        return QStringLiteral("Con quello che scade: ") + elenco(nomi) + QStringLiteral(". Quale?");
    }
    case Domanda::ciclo: {
        if (!inCorso.righe || inCorso.righe->isEmpty())
            return std::nullopt;
        QStringList prodotti;
        for (const QJsonObject &c : *inCorso.righe)
            prodotti.append(testoDi(c.value(QStringLiteral("prodotto"))));
        return QStringLiteral("Sono in corso: ") + elenco(prodotti) + QStringLiteral(". Quale?");
    }
    case Domanda::conferma: {
        // Without a readback, e.g. for recipes, the recorded confirmation prompt is used.
        const std::optional<QString> detta = rilettura();
        if (!detta)
            return std::nullopt;
        return *detta + QStringLiteral(" Confermo?");
    }
    default:
        return std::nullopt;
    }
}

// The sentence read back before confirmation for each command type; nullopt when the data it needs
// is missing.
std::optional<QString> VoceSheetState::rilettura() const
{
    if (!tipo)
        return std::nullopt;
    const QString nomeDetto = nome.trimmed();
    switch (*tipo) {
    case TipoComando::etichette:
        return nomeDetto + QStringLiteral(", ") + QString::number(copie) + u' '
               + (copie == 1 ? QStringLiteral("etichetta") : QStringLiteral("etichette")) + QStringLiteral(", scadenza ")
               + dataDetta(scadenza) + u'.';
    case TipoComando::carica: {
        QString frase = nomeDetto + QStringLiteral(", ") + Formato::quantita(q()) + u' ' + unitaAVoce(unita);
        bool ok = false;
        const int perConfezione = pezzi.trimmed().toInt(&ok);
        // The pieces per pack are added only for pack-like units and a whole number in pezzi: 2
        // packs with pezzi "6" read "… da 6 pezzi, scadenza …".
        if (ok && (unita == QLatin1String("conf") || unita == QLatin1String("cartoni") || unita == QLatin1String("casse")
                   || unita == QLatin1String("buste")))
            frase += QStringLiteral(" da ") + QString::number(perConfezione) + QStringLiteral(" pezzi");
        return frase + QStringLiteral(", scadenza ") + dataDetta(scadenza) + u'.';
    }
    case TipoComando::usa:
        if (!scelto)
            return std::nullopt;
        if (!haResiduo())
            return QStringLiteral("Segno usato ") + scelto->productName + u'.';
        return QStringLiteral("Uso ") + Formato::quantita(q()) + u' ' + unitaAVoce(scelto->lotUnita.value_or(QStringLiteral("pz")))
               + QStringLiteral(" di ") + scelto->productName + u'.';
    case TipoComando::pulizia: {
        QStringList voci;
        if (pulizie.righe) {
            for (const DaPulire &lista : *pulizie.righe) {
                for (const ChecklistItem &voce : lista.aperte()) {
                    if (spuntate.contains(lista.chiave(voce)))
                        voci.append(voce.description);
                }
            }
        }
        // Up to four items are named; five or more are only counted, e.g. "Spunto 6 voci.".
        if (voci.size() <= 4)
            return QStringLiteral("Spunto ") + elenco(voci) + u'.';
        return QStringLiteral("Spunto ") + QString::number(voci.size()) + QStringLiteral(" voci.");
    }
    case TipoComando::apertura:
    case TipoComando::scongelamento: {
        const std::optional<QDate> stampata = scadenzaStampata();
        if (!stampata)
            return std::nullopt;
        QString frase = nomeScelto() + u' '
                        + (tipo == TipoComando::apertura ? QStringLiteral("aperto") : QStringLiteral("scongelato"))
                        + QStringLiteral(", scade ") + quando(*stampata);
        // The label count is mentioned only from two copies up.
        if (copie >= 2)
            frase += QStringLiteral(", ") + QString::number(copie) + QStringLiteral(" etichette");
        if (usaQuantita && q()) {
            const QString unitaLotto = scelto ? scelto->lotUnita.value_or(QStringLiteral("pz")) : QStringLiteral("pz");
            frase += QStringLiteral(", ne tolgo ") + quantitaAVoce(unitaLotto, *q()) + QStringLiteral(" dal magazzino");
        }
        return frase + u'.';
    }
    case TipoComando::abbattimento:
        return QStringLiteral("Avvio l'abbattimento: ") + nomeScelto() + u'.';
    case TipoComando::fineAbbattimento: {
        const std::optional<double> gradi = t();
        if (!ciclo || !gradi)
            return std::nullopt;
        // A negative reading is said with "meno" and its absolute value, so −18 is read as "meno
        // 18".
        const QString detti = *gradi >= 0 ? Formato::gradi(*gradi) : QStringLiteral("meno ") + Formato::gradi(-*gradi);
        return testoDi(ciclo->value(QStringLiteral("prodotto"))) + QStringLiteral(": ") + detti + QStringLiteral(" gradi, va in ")
               + destinazione.trimmed()
               + (scadenza ? QStringLiteral(", etichetta con scadenza ") + quando(*scadenza) : QStringLiteral(", senza etichetta"))
               + u'.';
    }
    case TipoComando::ricette:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace haccp

namespace haccp {

namespace {

// One playback being waited for: the first of its end, a failure or the time limit.
class Ascolto : public QObject {
    Q_OBJECT
public:
    // Only the first of end, failure, stop or timeout counts; later calls to chiudi find finita
    // set and do nothing.
    bool finita = false;
    bool riuscita = false;
    void chiudi(bool esito)
    {
        if (finita)
            return;
        finita = true;
        riuscita = esito;
        emit fatto();
    }

signals:
    void fatto();
};

// Shown when the recognizer is not ready, so the user types the command instead.
const QString kDettaturaAssente =
    QStringLiteral("Su questo dispositivo la dettatura non c'è, o manca il permesso del microfono: scrivi cosa vuoi fare.");
const QString kNonHoCapito = QStringLiteral("Non ho capito: completa qui sotto, o tocca 🎤 per riprovare.");

} // namespace

// Initializes the recognizer and treats any exception as not ready. It picks the first locale
// whose id starts with "it", in any case; without one lingua is left empty. If the sheet is still
// open, it either shows the warning or starts the conversation.
QCoro::Task<> VoceSheetState::avvia()
{
    QPointer<VoceSheetState> self(this);
    SpeechRecognizer &dettatura = *m_scope.platform().speech;
    bool pronta = false;
    try {
        pronta = co_await dettatura.initialize();
    } catch (...) {
        pronta = false;
    }
    if (!self)
        co_return;
    dettaturaPronta = pronta;
    if (pronta) {
        QStringList locali;
        try {
            locali = co_await dettatura.locales();
        } catch (...) {
            locali.clear();
        }
        if (!self)
            co_return;
        lingua.reset();
        for (const QString &id : std::as_const(locali)) {
            if (id.toLower().startsWith(QLatin1String("it"))) {
                lingua = id;
                break;
            }
        }
    }
    emit changed();
    if (!aperto)
        co_return;
    if (!dettaturaPronta) {
        avviso = kDettaturaAssente;
        emit changed();
        co_return;
    }
    co_await riprendi();
}

// Only the three commands built on a loaded list can end early here, with a spoken sentence
// instead of a question.
std::optional<QString> VoceSheetState::fineElenco() const
{
    // A list that could not be loaded says so; it is never taken for one with nothing due.
    if (tipo == TipoComando::pulizia) {
        if (pulizie.fallito())
            return pulizie.errore;
        if (pulizie.vuoto())
            return QStringLiteral("Oggi le pulizie sono tutte fatte.");
    } else if (tipo == TipoComando::ricette) {
        if (idee.fallito())
            return idee.errore;
        if (idee.vuoto())
            return QStringLiteral("Niente in scadenza nei prossimi giorni.");
    } else if (tipo == TipoComando::fineAbbattimento) {
        if (inCorso.fallito())
            return inCorso.errore;
        if (inCorso.vuoto())
            return QStringLiteral("Non ci sono abbattimenti in corso.");
    }
    return std::nullopt;
}

// Runs the conversation until it is stopped, closed, confirmed or not understood. Each turn asks
// the next question, speaks a phrase or the recording, then listens up to kTentativi times with
// "ripeti" between tries and applies the answer. It returns at once when the recognizer is not
// ready or a loop is already active.
QCoro::Task<> VoceSheetState::riprendi()
{
    if (!dettaturaPronta || attivo)
        co_return;
    QPointer<VoceSheetState> self(this);
    // A loop stopped while it waits on a prompt or a pass must not carry on beside the one that
    // the microphone button starts next: each loop goes on only while it is the latest.
    const int giro = ++m_giro;
    // Inside this method the name inCorso is this lambda, not the list field of the same name.
    const auto inCorso = [this, giro] { return aperto && attivo && giro == m_giro; };
    attivo = true;
    avviso.reset();
    emit changed();

    while (inCorso()) {
        const Domanda q = prossima();
        domanda = q;
        emit changed();

        if (const std::optional<QString> fine = fineElenco()) {
            const QString frase = *fine;
            co_await dici(frase);
            if (!self)
                co_return;
            // attivo is cleared only if this loop is still the latest, so a loop started since is
            // not stopped by it.
            if (aperto && giro == m_giro) {
                attivo = false;
                emit changed();
            }
            break;
        }

        bool detta = false;
        if (const std::optional<QString> frase = fraseDinamica(q)) {
            const QString testo = *frase;
            detta = co_await dici(testo);
            if (!self)
                co_return;
        }
        // The recording is played when there is no dynamic phrase, or when synthesis or playback
        // failed.
        if (!detta) {
            const QString registrazione = audioDi(q, tipo);
            co_await parla(registrazione);
            if (!self)
                co_return;
        }

        bool presa = false;
        for (int tentativo = 0; tentativo < kTentativi && !presa; ++tentativo) {
            if (!inCorso())
                break;
            if (tentativo > 0) {
                co_await parla(QStringLiteral("ripeti"));
                if (!self)
                    co_return;
                if (!inCorso())
                    break;
            }
            // The question is captured by value, so readiness is judged against the question
            // actually asked.
            const AscoltoRisposta::Pronta quandoPronta = [this, q](const QString &parole) { return pronta(q, parole); };
            const std::function<bool()> ancora = inCorso;
            const std::optional<QString> parole = co_await m_ascolto->ascolta(quandoPronta, ancora);
            if (!self)
                co_return;
            if (!inCorso())
                break;
            if (parole) {
                const QString risposta = *parole;
                presa = co_await applica(q, risposta);
                if (!self)
                    co_return;
            }
        }
        if (!inCorso())
            break;
        // Every try failed: the conversation ends and the sheet asks for manual completion.
        if (!presa) {
            attivo = false;
            domanda.reset();
            avviso = kNonHoCapito;
            emit changed();
            break;
        }
        // A handled confirmation ends the loop; applica has already cleared attivo.
        if (q == Domanda::conferma)
            break;
    }
}

// Stops the conversation but keeps the sheet open. The fermato signal makes any wait in suona end
// at once, and recognition is cancelled without being awaited.
void VoceSheetState::ferma()
{
    if (!attivo)
        return;
    attivo = false;
    SpeechRecognizer &dettatura = *m_scope.platform().speech;
    if (dettatura.isListening())
        spawn(dettatura.cancel());
    m_scope.platform().audio->stop();
    ascoltando = false;
    domanda.reset();
    emit fermato();
    emit changed();
}

// Runs once, guarded by aperto; clearing aperto and attivo makes the loop leave at its next check.
void VoceSheetState::chiudi()
{
    if (!aperto)
        return;
    aperto = false;
    attivo = false;
    SpeechRecognizer &dettatura = *m_scope.platform().speech;
    if (dettatura.isListening())
        spawn(dettatura.cancel());
    // The closing sound of a command carried out plays to its end.
    if (!fatto)
        m_scope.platform().audio->stop();
}

// Starts playback and waits for the first of its end, a failure, ferma or limiteMs; it returns
// true only for a natural end. The shared_ptr keeps the waiter alive across the await, and it is
// the context of every connection and the parent of the timer. Connections are made before the
// start, so an end signalled inside avvio is caught and the await skipped.
QCoro::Task<bool> VoceSheetState::suona(std::function<void(AudioPlayer &)> avvio, int limiteMs)
{
    AudioPlayer &player = *m_scope.platform().audio;
    const auto attesa = std::make_shared<Ascolto>();
    Ascolto *a = attesa.get();
    connect(&player, &AudioPlayer::ended, a, [a] { a->chiudi(true); });
    connect(&player, &AudioPlayer::failed, a, [a] { a->chiudi(false); });
    // Stopping the conversation stops the prompt: its wait ends at once.
    connect(this, &VoceSheetState::fermato, a, [a] { a->chiudi(false); });
    // The limit also covers the start: a player that never starts must not hold the conversation.
    AppTimer *limite = m_clock.createTimer(a);
    limite->setSingleShot(true);
    connect(limite, &AppTimer::timeout, a, [a] { a->chiudi(false); });
    limite->start(limiteMs);
    avvio(player);
    if (!a->finita)
        co_await nextSignal(a, &Ascolto::fatto);
    limite->stop();
    // Not ended in time: it must not go on over the listening that follows.
    if (!a->riuscita)
        player.stop();
    co_return a->riuscita;
}

// Plays a recorded prompt by name; the pause after it follows only a complete playback.
QCoro::Task<> VoceSheetState::parla(QString nome)
{
    QPointer<VoceSheetState> self(this);
    const QString percorso = percorsoAudio(nome);
    const std::function<void(AudioPlayer &)> avvio = [percorso](AudioPlayer &player) { player.playAsset(percorso); };
    const bool finita = co_await suona(avvio, kLimiteRegistrazioneMs);
    if (!self || !finita)
        co_return;
    co_await sleepFor(m_clock, kPausaDopoAudioMs);
}

// Speaks a synthesized phrase, taking it from the phrase cache or else asking the API and caching
// the result. It returns false when there is no API, synthesis fails or playback does not finish,
// so the caller falls back to the recording.
QCoro::Task<bool> VoceSheetState::dici(QString frase)
{
    QPointer<VoceSheetState> self(this);
    FrasiSentite &frasi = m_scope.frasiSentite();
    QByteArray audio;
    if (const std::optional<QByteArray> tenuta = frasi.cerca(frase)) {
        audio = *tenuta;
    } else {
        const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
        if (!api)
            co_return false;
        std::optional<QByteArray> sintesi;
        try {
            sintesi = co_await api->voce(frase);
        } catch (...) {
            sintesi.reset();
        }
        if (!self)
            co_return false;
        if (!sintesi || sintesi->isEmpty())
            co_return false;
        frasi.tieni(frase, *sintesi);
        audio = *sintesi;
    }
    // A closed or stopped conversation returns true without playing, so the caller does not play
    // the recording either.
    if (!aperto || !attivo)
        co_return true;
    const std::function<void(AudioPlayer &)> avvio = [audio](AudioPlayer &player) {
        player.playBytes(audio, QStringLiteral("audio/mpeg"));
    };
    const bool finita = co_await suona(avvio, kLimiteFraseMs);
    if (!self || !finita)
        co_return false;
    co_await sleepFor(m_clock, kPausaDopoAudioMs);
    co_return true;
}

} // namespace haccp

#include "voce_sheet_state.moc"
