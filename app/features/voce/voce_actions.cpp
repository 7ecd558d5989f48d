/*
 * Actions run when the voice sheet's answer is confirmed. `conferma` marks the sheet busy and
 * dispatches on the command type to one coroutine per action. Each action writes through HaccpApi.
 * It returns the sentence to show on success, or none when it has already closed the sheet itself
 * or stopped. Errors thrown by an action reach `conferma`, which shows them on the sheet and
 * leaves it open for another try. Success plays the "fatto" sound, closes the sheet and shows the
 * sentence on the page beneath. A failure after something is already saved goes through
 * `dopoScrittura`, which closes the sheet so that the write cannot be repeated by a second
 * confirmation.
 */
#include "features/voce/voce_servizi_impl.h"

#include "core/api/api_error.h"
#include "core/api/haccp_api.h"
#include "core/platform/audio_player.h"
#include "core/platform/clock.h"
#include "core/platform/platform.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/utils/formato.h"
#include "features/checklist/checklist_screen.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/processi_in_corso.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/voce/frasi_voce.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"

#include <QColor>

namespace haccp {

namespace {

const QString kAbbattimento = QStringLiteral("abbattimento");

// Reads the value through `testoDi` as trimmed text. Example: " 42 " gives 42, while "4.2" or ""
// give none.
std::optional<qint64> interoDi(const QJsonValue &valore)
{
    bool ok = false;
    const qint64 n = testoDi(valore).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Returns null for any exception that is not an ApiError.
const ApiError *erroreApi(std::exception_ptr errore)
{
    try {
        std::rethrow_exception(errore);
    } catch (const ApiError &e) {
        // The exception object lives as long as the exception_ptr that holds it.
        return &e;
    } catch (...) {
    }
    return nullptr;
}

// Only HTTP 409 counts; an empty code accepts any 409. Example: a 409 with code
// "REGISTRATION_CLOSED" fails the check for "COMPILAZIONE_CAMBIATA" but passes one with no code.
bool conflitto(std::exception_ptr errore, const QString &codice = {})
{
    const ApiError *api = erroreApi(errore);
    return api && api->status() == 409 && (codice.isEmpty() || api->code() == codice);
}

QString voci(int n)
{
    // Example: 1 gives "Spuntata 1 voce", 3 gives "Spuntate 3 voci".
    return n == 1 ? QStringLiteral("Spuntata 1 voce") : QStringLiteral("Spuntate ") + QString::number(n) + QStringLiteral(" voci");
}

} // namespace

// Message example: "Spuntate 2 voci, poi non riuscito: " followed by the reason.
SpuntePartiali::SpuntePartiali(int spuntate, QString motivo)
    : AppError(voci(spuntate) + QStringLiteral(", poi non riuscito: ") + motivo), m_spuntate(spuntate)
{
}

std::shared_ptr<HaccpApi> ServiziVoce::apiAttiva() const
{
    std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    // Every action calls this first, so without a session it fails before any write.
    if (!api)
        throw AppError(QStringLiteral("Sessione non attiva"));
    return api;
}

QWidget *ServiziVoce::paginaSotto() const
{
    // Inside a bottom sheet the page beneath is the sheet's parent; otherwise it is the context's
    // window.
    if (!m_contesto)
        return nullptr;
    if (BottomSheet *foglio = BottomSheet::of(m_contesto))
        return foglio->parentWidget();
    return m_contesto->window();
}

void ServiziVoce::chiudiFoglio(VoceSheetState &stato)
{
    // The state is closed and announced before the widget sheet itself closes.
    stato.chiudi();
    emit stato.changed();
    if (m_contesto)
        BottomSheet::closeWith(m_contesto);
}

void ServiziVoce::chiudiConAvviso(VoceSheetState &stato, const QString &frase, const SnackOptions &opzioni)
{
    // Found before closing, because afterwards the context may no longer lead to the page.
    QPointer<QWidget> sotto(paginaSotto());
    chiudiFoglio(stato);
    if (sotto)
        showAppSnack(sotto, frase, opzioni);
}

QCoro::Task<> ServiziVoce::dopoScrittura(VoceSheetState &stato, std::exception_ptr errore, QString prefisso)
{
    const Ancora self{&stato, this};
    if (!self.vivo())
        co_return;
    // Shown on the page beneath once the sheet is gone, so the message outlives it.
    QPointer<QWidget> sotto(paginaSotto());
    chiudiFoglio(stato);
    if (!sotto)
        co_return;
    ErroreStampaOptions opzioni;
    // The prefix says what was already saved before the failure.
    opzioni.prefisso = prefisso;
    co_await mostraErroreStampa(sotto, errore, opzioni);
}

QCoro::Task<> ServiziVoce::conferma(VoceSheetState &stato)
{
    // Kept in a local so the refresh notifications after the awaits do not go through `this`.
    StateScope &scope = m_scope;
    // A closed sheet or an action already running takes no second confirmation.
    if (!stato.aperto || stato.occupato || !stato.tipo)
        co_return;
    const Ancora self{&stato, this};
    stato.ferma();
    const TipoComando tipo = *stato.tipo;
    // Busy is set and announced before the first await, so a second tap returns at the check
    // above.
    stato.occupato = true;
    emit stato.changed();
    // Captured now, so the success snack can still appear after the sheet is gone.
    QPointer<QWidget> sotto(paginaSotto());

    std::optional<QString> fatta;
    std::exception_ptr errore;
    try {
        switch (tipo) {
        case TipoComando::etichette:
            fatta = co_await etichette(stato);
            break;
        case TipoComando::carica:
            fatta = co_await carica(stato);
            break;
        case TipoComando::pulizia: {
            const QString frase = co_await spuntaPulizie(stato);
            // Cleaning always yields a sentence, even when nothing was ticked.
            fatta = frase;
            break;
        }
        case TipoComando::apertura:
        case TipoComando::scongelamento:
            fatta = co_await etichettaRapida(stato);
            break;
        case TipoComando::ricette:
            // Busy is cleared and `fatta` stays none, so after the recipe opens no sound, closing
            // or snack follows here.
            stato.occupato = false;
            emit stato.changed();
            co_await apriRicettaScelta(stato);
            break;
        case TipoComando::abbattimento:
            fatta = co_await abbattimento(stato);
            break;
        case TipoComando::fineAbbattimento:
            fatta = co_await fineAbbattimento(stato);
            break;
        case TipoComando::usa:
            fatta = co_await usa(stato);
            break;
        }
    } catch (...) {
        errore = std::current_exception();
    }

    if (errore) {
        // The generic message, replaced by the partial message when some checklists were already
        // saved.
        QString riga = QStringLiteral("Non fatto: ") + ApiClient::errMessage(errore);
        try {
            std::rethrow_exception(errore);
        } catch (const SpuntePartiali &parziali) {
            // Some checklists were saved: their ticks are recorded, the rest stays to retry.
            notifyDataChanged(scope);
            notifyAttivitaChanged(scope);
            riga = parziali.message();
        } catch (...) {
        }
        if (!self.vivo())
            co_return;
        // The sheet stays open and usable again, so the user can correct the answer and retry.
        stato.occupato = false;
        emit stato.changed();
        showAppSnack(m_contesto, riga, SnackOptions::errore());
        co_return;
    }
    // None means the action closed the sheet itself, was cancelled, or opened a recipe.
    if (!fatta)
        co_return;
    notifyDataChanged(scope);
    notifyAttivitaChanged(scope);
    // If the sheet vanished during the action, the data is still refreshed and the snack still
    // shown beneath, but without the sound.
    if (!self.vivo()) {
        if (sotto)
            showAppSnack(sotto, *fatta);
        co_return;
    }
    stato.fatto = true;
    scope.platform().audio->playAsset(percorsoAudio(QStringLiteral("fatto")));
    const QString frase = *fatta;
    chiudiFoglio(stato);
    if (sotto)
        showAppSnack(sotto, frase);
}

QCoro::Task<std::optional<QString>> ServiziVoce::etichette(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const Ancora self{&stato, this};
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    const QString nome = stato.nome.trimmed();
    const int copie = stato.copie;
    // An edited name no longer is the proposal: its recipe and ingredients don't follow.
    const std::optional<Proposta> proposta = stato.proposta && stato.proposta->nome == nome ? stato.proposta : std::nullopt;

    HaccpApi::NewExpiryItem nuovo;
    nuovo.productName = nome;
    // A missing expiry is sent as an invalid QDate.
    nuovo.expiryDate = stato.scadenza.value_or(QDate());
    nuovo.productType = stato.tipoProdotto;
    // Only processed products get today as their production date.
    if (stato.tipoProdotto == QLatin1String("lavorato"))
        nuovo.productionDate = stato.oggi();
    if (proposta) {
        nuovo.recipeId = proposta->ricettaId;
        if (!proposta->ingredienti.isEmpty())
            nuovo.ingredientsText = proposta->ingredienti;
    }
    // The first write: a failure here reaches `conferma` with nothing created, so the sheet stays
    // open.
    const ExpiryItem item = co_await api->createExpiryItem(nuovo);

    // The product exists from here on: any later failure closes the sheet, so that a second
    // confirmation cannot create it twice.
    std::exception_ptr errore;
    try {
        // The number of copies becomes the piece count of the new lot.
        const double pezzi = copie;
        co_await api->createLot(item.id, pezzi);
    } catch (...) {
        errore = std::current_exception();
    }
    // Refreshed even when the lot failed, because the product already exists.
    notifyDataChanged(scope);
    notifyAttivitaChanged(scope);
    if (errore) {
        if (self.vivo())
            co_await dopoScrittura(stato, errore, nome + QStringLiteral(" è registrato, ma il lotto non è stato creato"));
        co_return std::nullopt;
    }
    try {
        co_await stampaEtichettaProdotto(scope, item, copie);
    } catch (...) {
        errore = std::current_exception();
    }
    if (errore) {
        if (self.vivo())
            co_await dopoScrittura(stato, errore, nome + QStringLiteral(" è registrato, ma la stampa non è partita"));
        co_return std::nullopt;
    }
    // Example: "Pane: 3 etichette in stampa".
    co_return nome + QStringLiteral(": ")
        + (copie == 1 ? QStringLiteral("1 etichetta") : QString::number(copie) + QStringLiteral(" etichette"))
        + QStringLiteral(" in stampa");
}

QCoro::Task<std::optional<QString>> ServiziVoce::carica(VoceSheetState &stato)
{
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    const QString nome = stato.nome.trimmed();
    const std::optional<double> quanti = stato.q();
    const QString unita = stato.unita;
    // Pieces per pack are sent only for pack units; otherwise they are an empty string.
    const QString pezzi = unitaConfezione(unita) ? stato.pezzi.trimmed() : QString();

    RigaBolla riga;
    riga.prodotto = nome;
    riga.quantita = Formato::quantita(quanti);
    riga.unita = unita;
    riga.pezzi = pezzi;
    riga.lotto = stato.lotto.trimmed();
    riga.scadenza = stato.scadenza;
    riga.spuntata = true;
    HaccpApi::RicevimentoOptions opzioni;
    opzioni.note = QStringLiteral("Caricato a voce");
    const QList<RigaBolla> righe{riga};
    co_await api->registraRicevimento(QString(), QString(), righe, opzioni);

    bool intero = false;
    const int perConfezione = pezzi.toInt(&intero);
    // A whole pieces-per-pack number turns the total into pieces. Example: 2 casse with "12" each
    // is said as 24 pz. A pieces value that is not a whole number, or a missing quantity, keeps
    // the quantity as given.
    const QString quantoDetto = intero && quanti ? Formato::quantita(*quanti * perConfezione, QStringLiteral("pz"))
                                                 : Formato::quantita(quanti, unita);
    co_return nome + QStringLiteral(": ") + quantoDetto + QStringLiteral(" in magazzino");
}

QCoro::Task<std::optional<QString>> ServiziVoce::etichettaRapida(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const Ancora self{&stato, this};
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    const QString tipo = stato.tipo == TipoComando::apertura ? QStringLiteral("apertura") : QStringLiteral("scongelamento");
    const QString nome = stato.nomeScelto();
    const QString nomeCampo = stato.nome.trimmed();
    const int copie = stato.copie;
    const std::optional<ExpiryItem> scelto = stato.scelto;
    const QDateTime inizio = scope.clock().now();
    // The days chosen are remembered; the label never outlives the product it is made from, and
    // is saved with the days that reach the day the form showed.
    const qint64 giorni = stato.giorniDaOggi(stato.scadenza.value_or(stato.oggi()));
    if (giorni < 0 || giorni > 365)
        throw AppError(QStringLiteral("Da 0 a 365 giorni"));
    const std::optional<ScadenzaEtichetta> scadenza = stato.scadenzaEtichettaRapida(inizio);
    if (scadenza && scadenza->errore)
        throw AppError(*scadenza->errore);
    // The label's own days win when they were computed; otherwise the form's days are used.
    const qint64 giorniEtichetta = scadenza ? scadenza->giorni : giorni;

    HaccpApi::QuickLabelOptions opzioni;
    opzioni.startDate = inizio;
    // A chosen stock item is linked, and its quantity is consumed only when the sheet asks for it.
    if (scelto) {
        opzioni.expiryItemId = scelto->id;
        if (stato.usaQuantita)
            opzioni.usaQuantita = stato.q();
    }
    const HaccpApi::SavedQuickLabel salvata = co_await api->saveQuickLabel(giorniEtichetta, nome, tipo, opzioni);

    // Remembering the name for next time never fails the label.
    try {
        const QList<QuickLabelDefault> catalogo = co_await api->quickLabelDefaults(tipo);
        // Names are compared case-insensitively. Only a new non-empty name is stored, and it keeps
        // the form's days, not the label's.
        const bool noto = std::any_of(catalogo.begin(), catalogo.end(), [&nomeCampo](const QuickLabelDefault &d) {
            return d.name.trimmed().toLower() == nomeCampo.toLower();
        });
        if (!nomeCampo.isEmpty() && !noto)
            co_await api->upsertQuickLabelDefault(tipo, nomeCampo, giorni);
    } catch (...) {
    }
    notifyDataChanged(scope);
    notifyAttivitaChanged(scope);

    QString nota;
    // Example note: " · ne restano 2 kg", or " · Latte finito" when the use emptied the item.
    if (salvata.uso) {
        if (salvata.uso->finito)
            nota = QStringLiteral(" · ") + (scelto ? scelto->productName : nome) + QStringLiteral(" finito");
        else
            nota = QStringLiteral(" · ne restano ") + Formato::quantita(salvata.uso->residuo, salvata.uso->unita);
    }
    std::exception_ptr errore;
    try {
        co_await stampaEtichettaRapida(scope, salvata.etichetta, copie);
    } catch (...) {
        errore = std::current_exception();
    }
    if (errore) {
        if (self.vivo())
            co_await dopoScrittura(stato, errore, nome + QStringLiteral(" è registrato, ma la stampa non è partita"));
        co_return std::nullopt;
    }
    co_return nome + QStringLiteral(": ")
        + (copie == 1 ? QStringLiteral("etichetta") : QString::number(copie) + QStringLiteral(" etichette"))
        + QStringLiteral(" in stampa") + nota;
}

QCoro::Task<std::optional<QString>> ServiziVoce::abbattimento(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    const QString nome = stato.nomeScelto();
    std::optional<QString> lotto;
    std::optional<qint64> id;
    // Without a chosen item, both id and lot go as none and only the name starts the cycle. A
    // blank batch code is also sent as none.
    if (stato.scelto) {
        id = stato.scelto->id;
        const QString codice = stato.scelto->batchCode.value_or(QString()).trimmed();
        if (!codice.isEmpty())
            lotto = codice;
    }
    co_await api->avviaProcesso(id, lotto, nome);
    // The list of running blast-chilling cycles is reloaded so that it shows the new one.
    ProcessiProvider::of(scope, kAbbattimento).invalida();
    co_return QStringLiteral("Abbattimento avviato: ") + nome;
}

QCoro::Task<std::optional<QString>> ServiziVoce::fineAbbattimento(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const Ancora self{&stato, this};
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    const QJsonObject ciclo = stato.ciclo.value_or(QJsonObject());
    const QString prodotto = testoDi(ciclo.value(QStringLiteral("prodotto")));
    const std::optional<qint64> id = interoDi(ciclo.value(QStringLiteral("id")));
    if (!id)
        throw AppError(QStringLiteral("Abbattimento non riconosciuto"));
    const std::optional<QDate> scadenza = stato.scadenza;
    // Without an expiry the days are 0, which passes the range check and prints no label below.
    const qint64 giorni = scadenza ? stato.giorniDaOggi(*scadenza) : 0;
    // Refused before the cycle is concluded, not after, when the label alone would be lost.
    if (giorni < 0 || giorni > 365)
        throw AppError(QStringLiteral("Da 0 a 365 giorni"));

    const QJsonObject esito = co_await api->concludiProcesso(*id, stato.destinazione.trimmed(), stato.t());
    ProcessiProvider::of(scope, kAbbattimento).invalida();
    notifyAttivitaChanged(scope);

    // Anything other than a JSON true counts as non-conforming, including a missing field.
    if (esito.value(QStringLiteral("conforme")) != QJsonValue(true)) {
        // Outside the profile the backend opened a non-conformity: said in red, without the sound.
        if (self.vivo()) {
            SnackOptions rosso;
            rosso.sfondo = QColor::fromRgba(0xFFDC2626);
            chiudiConAvviso(stato, prodotto + QStringLiteral(": fuori dal profilo, aperta una non conformità"), rosso);
        }
        co_return std::nullopt;
    }
    // Conforming with no expiry: the cycle is closed and no label is made.
    if (!scadenza)
        co_return prodotto + QStringLiteral(" abbattuto: conforme");

    const QString prefisso = prodotto + QStringLiteral(" abbattuto e conforme, ma l'etichetta no");
    const std::optional<qint64> articolo = interoDi(ciclo.value(QStringLiteral("expiry_item_id")));
    std::optional<HaccpApi::SavedQuickLabel> salvata;
    std::exception_ptr errore;
    try {
        HaccpApi::QuickLabelOptions opzioni;
        opzioni.expiryItemId = articolo;
        salvata = co_await api->saveQuickLabel(giorni, prodotto, QStringLiteral("abbattitura"), opzioni);
    } catch (...) {
        errore = std::current_exception();
    }
    // The stock item may no longer take a label: once more without it.
    if (errore && articolo && conflitto(errore)) {
        errore = nullptr;
        try {
            salvata = co_await api->saveQuickLabel(giorni, prodotto, QStringLiteral("abbattitura"));
        } catch (...) {
            errore = std::current_exception();
        }
    }
    // Printing is tried only once a label is saved, and it prints one copy.
    if (!errore) {
        notifyDataChanged(scope);
        try {
            co_await stampaEtichettaRapida(scope, salvata->etichetta, 1);
        } catch (...) {
            errore = std::current_exception();
        }
    }
    if (errore) {
        if (self.vivo())
            co_await dopoScrittura(stato, errore, prefisso);
        co_return std::nullopt;
    }
    co_return prodotto + QStringLiteral(" abbattuto: etichetta in stampa");
}

QCoro::Task<std::optional<QString>> ServiziVoce::usa(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const Ancora self{&stato, this};
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    if (!stato.scelto)
        throw AppError(QStringLiteral("Scegli il prodotto"));
    const ExpiryItem item = *stato.scelto;
    const std::optional<double> quanti = stato.q();

    // For an expired item, "togli" leads to the removal dialog and "consumato" goes on with the
    // use. Any other answer, none included, cancels with the sheet left usable.
    if (scadutoIl(item.expiryDate, scope.clock())) {
        const std::optional<QString> risposta = co_await chiediUsatoPrima(m_contesto, item.expiryDate);
        if (!self.vivo())
            co_return std::nullopt;
        if (risposta == QLatin1String("togli")) {
            const std::optional<QJsonObject> rimozione = co_await chiediRimozione(m_contesto, true, item.porzioniAttive > 0);
            if (!self.vivo())
                co_return std::nullopt;
            // The removal dialog was dismissed: nothing is written and the sheet is freed for
            // another try.
            if (!rimozione) {
                stato.occupato = false;
                emit stato.changed();
                co_return std::nullopt;
            }
            co_await api->updateExpiryItem(item.id, corpoRimozione(*rimozione));
            notifyDataChanged(scope);
            notifyAttivitaChanged(scope);
            if (self.vivo())
                chiudiConAvviso(stato, item.productName + QStringLiteral(" tolto dal magazzino"));
            co_return std::nullopt;
        }
        if (risposta != QLatin1String("consumato")) {
            stato.occupato = false;
            emit stato.changed();
            co_return std::nullopt;
        }
    }

    // An item with no lot residue is marked consumed as a whole, and any spoken quantity is
    // ignored.
    if (!item.lotResiduo) {
        const QJsonObject consumato{{QStringLiteral("status"), QStringLiteral("consumed")}};
        co_await api->updateExpiryItem(item.id, consumato);
        co_return item.productName + QStringLiteral(": usato");
    }
    if (!quanti)
        throw AppError(QStringLiteral("Scrivi quanti ne usi"));
    const HaccpApi::UsoProdotto uso = co_await api->usaProdotto(item.id, *quanti);
    if (uso.finito)
        co_return item.productName + QStringLiteral(": finito");
    // The remaining amount is said in the lot's unit, or in pieces when the lot has none.
    co_return item.productName + QStringLiteral(": ne restano ")
        + Formato::quantita(uso.residuo, item.lotUnita.value_or(QStringLiteral("pz")));
}

QCoro::Task<QString> ServiziVoce::spuntaPulizie(VoceSheetState &stato)
{
    StateScope &scope = m_scope;
    const Ancora self{&stato, this};
    const std::shared_ptr<HaccpApi> api = apiAttiva();
    QStringList completate;
    QStringList chiuse;
    int spuntate = 0;
    const QDateTime adesso = scope.clock().now();
    const QList<DaPulire> liste = stato.pulizie.righe.value_or(QList<DaPulire>());
    // A copy, because `stato.spuntate` loses each saved checklist's keys during the loop.
    const QSet<QString> scelte = stato.spuntate;

    for (int indice = 0; indice < liste.size(); ++indice) {
        const DaPulire &lista = liste.at(indice);
        QSet<QString> sue;
        for (const ChecklistItem &voce : lista.voci) {
            // Only keys of this checklist's items are taken, so choices that belong to other
            // checklists never reach this save.
            if (scelte.contains(lista.chiave(voce)))
                sue.insert(lista.chiave(voce));
        }
        int n = 0;
        QList<ChecklistItem> nuove;
        for (const ChecklistItem &voce : lista.voci) {
            const bool scelta = sue.contains(lista.chiave(voce));
            if (scelta)
                ++n;
            // Items already ticked stay ticked; a chosen item is added, and nothing is ever
            // unticked.
            nuove.append(ChecklistItem{voce.description, voce.required, voce.checked || scelta, voce.photoUrl});
        }
        // A checklist with nothing chosen is neither saved nor counted.
        if (sue.isEmpty())
            continue;

        std::optional<ChecklistLog> base = lista.log;
        std::optional<ChecklistLog> salvato;
        std::exception_ptr errore;
        // At most two attempts: the first on the known version, the second on the version returned
        // with a 409.
        for (int tentativo = 0; tentativo < 2 && !salvato; ++tentativo) {
            errore = nullptr;
            try {
                const QDate giorno = base ? base->logDate : adesso.date();
                const std::optional<QString> note = base ? base->notes : std::nullopt;
                const std::optional<QStringList> foto = base ? std::optional<QStringList>(base->photoUrls) : std::nullopt;
                // The known version goes with the save, so that a save made by someone else
                // meanwhile is answered with a 409.
                const std::optional<QString> versione = base ? base->updatedAt : std::nullopt;
                const ChecklistLog risposta = co_await api->saveChecklistLog(lista.modello.id, giorno, nuove, note, foto, versione);
                salvato = risposta;
            } catch (...) {
                errore = std::current_exception();
            }
            // Only a first-attempt 409 with code "COMPILAZIONE_CAMBIATA" leads to another attempt.
            // Any other outcome leaves the loop at once.
            if (!errore || tentativo > 0 || !conflitto(errore, QStringLiteral("COMPILAZIONE_CAMBIATA")))
                break;
            // Someone saved it meanwhile: keep their ticks and ours, once.
            const ApiError *api409 = erroreApi(errore);
            const QJsonValue loro = api409->body().value(QStringLiteral("log"));
            // A missing or unreadable server log ends the attempts with the 409 kept as the error.
            if (!loro.isObject())
                break;
            try {
                base = ChecklistLog::fromJson(loro.toObject());
            } catch (...) {
                break;
            }
            nuove = unisciSpunte(nuove, base->items);
        }

        if (salvato) {
            spuntate += n;
            if (salvato->status == QLatin1String("complete"))
                completate.append(lista.modello.title);
            // Saved ticks leave the selection; the checklist now stands on the version returned,
            // so that a retry after a later failure sends only what is still unsaved.
            if (self.stato) {
                stato.spuntate.subtract(sue);
                // The index is checked again because the held list may have changed during the
                // awaits.
                if (stato.pulizie.righe && indice < stato.pulizie.righe->size()) {
                    DaPulire &tenuta = (*stato.pulizie.righe)[indice];
                    tenuta.log = salvato;
                    tenuta.voci = vociDaRiprendere(tenuta.modello.items, salvato->items);
                }
                emit stato.changed();
            }
            continue;
        }
        // A checklist whose registration is closed is only listed, and the other checklists still
        // get saved.
        if (conflitto(errore, QStringLiteral("REGISTRATION_CLOSED"))) {
            chiuse.append(lista.modello.title);
            continue;
        }
        // When earlier checklists were saved, the failure reports how many items were ticked;
        // otherwise the original error goes up unchanged.
        if (spuntate > 0)
            throw SpuntePartiali(spuntate, ApiClient::errMessage(errore));
        std::rethrow_exception(errore);
    }

    if (spuntate > 0) {
        // Example: "Spuntate 3 voci · completata: Cucina".
        QString frase = voci(spuntate);
        if (!completate.isEmpty())
            frase += QStringLiteral(" · completata: ") + completate.join(QStringLiteral(", "));
        co_return frase;
    }
    // Nothing was ticked and none was closed: the answer chose nothing that was still open.
    if (chiuse.isEmpty())
        co_return QStringLiteral("Niente da spuntare");
    co_return QStringLiteral("Già completate: ") + chiuse.join(QStringLiteral(", "));
}

} // namespace haccp
