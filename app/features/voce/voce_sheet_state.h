#pragma once

#include "core/state/state.h"
#include "features/expiry/etichette_processo.h"
#include "features/voce/comando_vocale.h"
#include "features/voce/frasi_voce.h"
#include "models/haccp.h"
#include "models/ricette.h"
#include "models/stock.h"

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace haccp {

class AscoltoRisposta;
class AudioPlayer;
class Clock;
class SpeechRecognizer;
class StateScope;
class VoceSheetState;

// A field of a backend record as text, whether it came as a string or a number (ids to 15 digits).
[[nodiscard]] QString testoDi(const QJsonValue &valore);

// The units the form offers; `unitaNota` keeps a spoken one among them, else "pz".
[[nodiscard]] const QStringList &unitaVoce();
[[nodiscard]] QString unitaNota(const QString &detta);

// A registered product proposed for a new name: a recipe ("lavorato") or an ingredient ("finito").
struct Proposta {
    QString nome;
    QString tipoProdotto = QStringLiteral("lavorato");
    std::optional<int> giorni;
    std::optional<qint64> ricettaId;
    QString ingredienti;
};

// A cleaning checklist still to do today.
struct DaPulire {
    ChecklistTemplate modello;
    std::optional<ChecklistLog> log;
    // The template's items with today's ticks.
    QList<ChecklistItem> voci;

    [[nodiscard]] QList<ChecklistItem> aperte() const;
    // Identifies an item across the chooser, the selection and the save.
    [[nodiscard]] QString chiave(const ChecklistItem &voce) const;
};

// A list the sheet looks up on the backend: not loaded yet, loaded (possibly empty), or failed
// with the line that says so. A failed list is not an empty one: the assistant never tells that
// nothing is due when it could not ask.
template<typename T>
struct Elenco {
    std::optional<QList<T>> righe;
    std::optional<QString> errore;

    [[nodiscard]] bool caricato() const { return righe.has_value(); }
    [[nodiscard]] bool vuoto() const { return righe && righe->isEmpty(); }
    [[nodiscard]] bool fallito() const { return errore.has_value(); }
    void carica(QList<T> lista)
    {
        righe = std::move(lista);
        errore.reset();
    }
    void fallisce(QString riga)
    {
        righe.reset();
        errore = std::move(riga);
    }
};

// The lookups and actions the conversation reaches (the sheet's lookups and its confirmation);
// each works on the state it is given and changes only while the sheet is shown.
class VoceServizi {
public:
    virtual ~VoceServizi() = default;
    // Fills the form from the command and runs the lookups of its type.
    virtual QCoro::Task<> comincia(VoceSheetState &stato, ComandoVocale comando) = 0;
    virtual QCoro::Task<> cercaProposte(VoceSheetState &stato) = 0;
    virtual QCoro::Task<> cercaCandidati(VoceSheetState &stato) = 0;
    virtual void dopoCandidati(VoceSheetState &stato) = 0;
    virtual QCoro::Task<> giorniDalCatalogo(VoceSheetState &stato) = 0;
    virtual void usaProposta(VoceSheetState &stato, int indice) = 0;
    // The index of the row the answer names; -1 for a new product (proposals only).
    [[nodiscard]] virtual std::optional<int> sceltaProposta(const VoceSheetState &stato, const QString &parole) = 0;
    [[nodiscard]] virtual std::optional<int> sceltaCiclo(const VoceSheetState &stato, const QString &parole) = 0;
    [[nodiscard]] virtual std::optional<int> sceltaRicetta(const VoceSheetState &stato, const QString &parole) = 0;
    virtual bool rispostaPulizia(VoceSheetState &stato, const QString &parole) = 0;
    virtual QCoro::Task<> apriRicettaScelta(VoceSheetState &stato) = 0;
    // Carries the command out.
    virtual QCoro::Task<> conferma(VoceSheetState &stato) = 0;
};

// The state of the voice sheet and its conversation: the command in hand, what is asked next,
// what is still missing, how a spoken answer fills the command, and the loop that asks aloud and
// listens. Fields are public, as a form's are; whoever changes them emits `changed`.
class VoceSheetState : public StateHolder {
    Q_OBJECT
public:
    static constexpr int kLimiteRegistrazioneMs = 5000;
    static constexpr int kLimiteFraseMs = 25000;
    static constexpr int kPausaDopoAudioMs = 350;
    static constexpr int kTentativi = 3;

    VoceSheetState(StateScope &scope, VoceServizi &servizi, QObject *parent = nullptr);
    ~VoceSheetState() override;

    // Initialises recognition and starts the conversation.
    QCoro::Task<> avvia();
    // Runs the conversation until the command is confirmed, abandoned or stopped.
    QCoro::Task<> riprendi();
    // Stops the conversation; a loop waiting on a prompt, a pass or a lookup ends changing nothing.
    void ferma();
    // The sheet has closed: nothing runs any more; the closing sound of a done command plays on.
    void chiudi();
    // What the sheet's controls reach beside the state: the clock, the platform.
    [[nodiscard]] StateScope &scope() { return m_scope; }

    // Plays a recorded prompt to its end (at most 5 s); never fails.
    QCoro::Task<> parla(QString nome);
    // Says a sentence through the backend's synthesis; false when no audio could be had or played.
    QCoro::Task<bool> dici(QString frase);

    // Conversation.
    bool dettaturaPronta = false;
    std::optional<QString> lingua;
    bool attivo = false;
    std::optional<Domanda> domanda;
    bool ascoltando = false;
    QString sentito;
    double livello = 0;
    std::optional<QString> avviso;
    bool occupato = false;
    bool fatto = false;
    // False once the sheet has closed.
    bool aperto = true;

    // The command.
    std::optional<TipoComando> tipo;
    QString nome;
    QString quantita;
    QString pezzi;
    QString lotto;
    QString scritto;
    QString temperatura;
    QString destinazione;
    QString unita = QStringLiteral("pz");
    QString unitaDetta = QStringLiteral("pz");
    std::optional<QDate> scadenza;
    int copie = 1;
    bool copieDette = false;
    QString tipoProdotto = QStringLiteral("lavorato");

    // What the lookups found and what was chosen.
    std::optional<QList<ExpiryItem>> candidati;
    std::optional<ExpiryItem> scelto;
    QList<Proposta> proposte;
    std::optional<Proposta> proposta;
    bool nuovo = false;
    std::optional<QString> giaInMagazzino;
    Elenco<DaPulire> pulizie;
    std::optional<DaPulire> pulizia;
    QSet<QString> spuntate;
    bool usaQuantita = false;
    Elenco<QJsonObject> inCorso;
    std::optional<QJsonObject> ciclo;
    Elenco<IdeaRicetta> idee;
    std::optional<IdeaRicetta> idea;

    [[nodiscard]] QDate oggi() const;
    // The quantity and temperature fields read as numbers (decimal comma or point).
    [[nodiscard]] std::optional<double> q() const;
    [[nodiscard]] std::optional<double> t() const;
    [[nodiscard]] QString nomeScelto() const;
    [[nodiscard]] bool daScegliere() const;
    [[nodiscard]] bool passata(QDate data) const;
    [[nodiscard]] qint64 giorniDaOggi(QDate data) const;
    // The expiry an opening or thawing label carries: never after the product it comes from.
    [[nodiscard]] std::optional<QDate> scadenzaStampata() const;
    // That label started at `inizio`, by the label sheet's rule: its expiry, the days it is saved
    // with, or why it cannot be made; none without an expiry.
    [[nodiscard]] std::optional<ScadenzaEtichetta> scadenzaEtichettaRapida(const QDateTime &inizio) const;

    [[nodiscard]] Domanda prossima() const;
    // What is still missing, or none when the command can be confirmed.
    [[nodiscard]] std::optional<QString> manca() const;
    // Applies a spoken answer to the question; true when it was taken.
    QCoro::Task<bool> applica(Domanda domanda, QString parole);
    // The delay after which the words heard so far are taken as the answer to the question, when
    // they already answer it.
    [[nodiscard]] std::optional<int> pronta(Domanda domanda, const QString &parole) const;

    // The choice rows of every open cleaning item, in checklist and item order.
    [[nodiscard]] QList<RigaScelta> vociPulizia() const;
    // The sentence that asks the question with what the command holds; none when the question
    // is asked with its recording.
    [[nodiscard]] std::optional<QString> fraseDinamica(Domanda domanda) const;
    // The whole command read back before the confirmation.
    [[nodiscard]] std::optional<QString> rilettura() const;

signals:
    // The conversation was stopped by the user.
    void fermato();

private:
    class Orecchio;
    QCoro::Task<bool> applicaProdotto(QString parole);
    // Plays and waits for the end, at most `limiteMs` from the request; true when it ended.
    QCoro::Task<bool> suona(std::function<void(AudioPlayer &)> avvio, int limiteMs);
    // The line that ends the conversation on a list that is empty or could not be loaded.
    [[nodiscard]] std::optional<QString> fineElenco() const;
    [[nodiscard]] bool haResiduo() const;
    [[nodiscard]] std::optional<QString> restanoSolo() const;

    StateScope &m_scope;
    Clock &m_clock;
    VoceServizi &m_servizi;
    std::unique_ptr<Orecchio> m_orecchio;
    AscoltoRisposta *m_ascolto;
    // Which run of the conversation loop is the current one.
    int m_giro = 0;
};

} // namespace haccp
