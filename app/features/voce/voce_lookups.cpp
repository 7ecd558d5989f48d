/*
 * Turns a parsed voice command into the sheet's state and then fills that state from the backend.
 * comincia first resets every field through riempi, then awaits the lookups that the command type
 * needs: stock candidates, proposals from recipes and ingredients, default days from the
 * catalogue, open cleanings, running chill cycles or recipe ideas. Each coroutine takes an Ancora
 * over the state and the service and checks it after its awaits before writing anything. Every
 * write ends with stato.changed(). The answer methods map a later spoken reply to a row through
 * sceltaDi, which tries ordinal words first and then the scegliPulizie chooser.
 */
#include "features/voce/voce_servizi_impl.h"

#include "core/api/haccp_api.h"
#include "core/platform/clock.h"
#include "core/state/state_scope.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/checklist/checklist_screen.h"
#include "features/ricette/idee_ricette.h"
#include "widgets/bottom_sheet.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace haccp {

namespace {

// The factor from the spoken unit to the lot's, for the conversions the lookups make.
std::optional<double> fattore(const QString &detta, const QString &lotto)
{
    // Pairs are keyed as "spoken>lot". For example, "g" against a lot in "kg" gives "g>kg" and a
    // factor of 0.001, so 500 becomes 0.5. Every other pair, including two equal units, gives
    // nullopt.
    const QString coppia = detta + u'>' + lotto;
    if (coppia == QLatin1String("g>kg") || coppia == QLatin1String("ml>l"))
        return 0.001;
    if (coppia == QLatin1String("kg>g") || coppia == QLatin1String("l>ml"))
        return 1000.0;
    return std::nullopt;
}

QStringList parole(const QString &testo)
{
    static const QRegularExpression spazi(QStringLiteral("\\s+"));
    // Trims, lowercases and splits on runs of whitespace. Blank text gives an empty list, which
    // callers treat as having no stems.
    return testo.trimmed().toLower().split(spazi, Qt::SkipEmptyParts);
}

// Every stem is contained in the text, in lower case.
bool somiglia(const QString &testo, const QStringList &radici)
{
    // This is a substring test, not a word match: the stem "pom" matches "Pomodoro". Only the text
    // is lowercased, so stems must already be lower case. An empty stem list matches every text.
    const QString basso = testo.toLower();
    return std::all_of(radici.begin(), radici.end(), [&basso](const QString &r) { return basso.contains(r); });
}

// The ordinal words in the order they are tried, with their positions.
const QList<QPair<QString, int>> &ordinali()
{
    // Masculine and feminine forms share a zero-based position. Only first to fifth are known, so
    // "sesto" never selects anything.
    static const QList<QPair<QString, int>> lista{
        {QStringLiteral("primo"), 0},   {QStringLiteral("prima"), 0},   {QStringLiteral("secondo"), 1},
        {QStringLiteral("seconda"), 1}, {QStringLiteral("terzo"), 2},   {QStringLiteral("terza"), 2},
        {QStringLiteral("quarto"), 3},  {QStringLiteral("quarta"), 3},  {QStringLiteral("quinto"), 4},
        {QStringLiteral("quinta"), 4},
    };
    return lista;
}

QSet<QString> paroleRisposta(const QString &risposta)
{
    // Anything other than a lowercase letter or an accented vowel separates words, so digits and
    // punctuation vanish: "La prima, 2!" gives {"la","prima"}. A set, so repeated words collapse.
    static const QRegularExpression separatori(QStringLiteral("[^a-zàèéìòù]+"));
    const QStringList lista = risposta.toLower().split(separatori, Qt::SkipEmptyParts);
    return QSet<QString>(lista.begin(), lista.end());
}

// The position an answer names among `testi`: by ordinal (up to `massimo`, a position; the first
// found, or the last with `ultimoVince`), else by the chooser when it picks exactly one row.
std::optional<int> sceltaDi(const QString &risposta, const QStringList &testi, int massimo, bool ultimoVince = false)
{
    const QSet<QString> dette = paroleRisposta(risposta);
    std::optional<int> trovato;
    for (const auto &[parola, posizione] : ordinali()) {
        // Ordinals past massimo or past the available rows are skipped. With three texts and
        // massimo 4, "quarta" is ignored.
        if (posizione > massimo || posizione >= testi.size() || !dette.contains(parola))
            continue;
        trovato = posizione;
        // With ultimoVince the loop keeps going, so the winner is the later word in ordinali's
        // order, not in the reply. "prima o terza" gives 2 with ultimoVince and 0 without it.
        if (!ultimoVince)
            break;
    }
    if (trovato)
        return trovato;
    QList<RigaScelta> righe;
    // Rows are keyed by their index as text, so the chooser's keys parse straight back into
    // positions.
    for (int i = 0; i < testi.size(); ++i)
        righe.append(RigaScelta{QString::number(i), QString(), testi.at(i)});
    const QStringList scelte = scegliPulizie(risposta, righe);
    // No match or several matches both give no answer rather than a guess.
    if (scelte.size() != 1)
        return std::nullopt;
    return scelte.first().toInt();
}

QSet<QString> chiaviAperte(const DaPulire &lista)
{
    QSet<QString> chiavi;
    // Uses lista.chiave, the same keys that spuntate holds, so the set can replace spuntate
    // directly.
    for (const ChecklistItem &voce : lista.aperte())
        chiavi.insert(lista.chiave(voce));
    return chiavi;
}

} // namespace

ServiziVoce::ServiziVoce(StateScope &scope, QWidget *contesto) : m_scope(scope), m_contesto(contesto) {}

QDate ServiziVoce::fraGiorni(const VoceSheetState &stato, qint64 giorni) const
{
    // Days count from the state's own today, not from the clock, so the date stays consistent with
    // the rest of the sheet.
    return stato.oggi().addDays(giorni);
}

QCoro::Task<> ServiziVoce::comincia(VoceSheetState &stato, ComandoVocale comando)
{
    const Ancora self{&stato, this};
    // The reset happens before any await, so results from an earlier command never mix with this
    // one.
    riempi(stato, comando);
    // Without a type only the spoken fields are filled and no lookup runs.
    if (!comando.tipo)
        co_return;
    const bool conNome = !stato.nome.trimmed().isEmpty();
    switch (*comando.tipo) {
    case TipoComando::etichette:
    case TipoComando::carica:
        // Proposals are looked up only when a name was said; an empty name would give no stems
        // anyway.
        if (conNome)
            co_await cercaProposte(stato);
        break;
    case TipoComando::usa:
        co_await cercaCandidati(stato);
        break;
    case TipoComando::apertura:
    case TipoComando::scongelamento:
    case TipoComando::abbattimento:
        // Opening, thawing and chilling need a name to search stock; without one the form stays as
        // filled.
        if (!conNome)
            break;
        co_await cercaCandidati(stato);
        if (!self.vivo())
            co_return;
        // Must run after the candidates arrive, because it reads the chosen lot and the quantity
        // that cercaCandidati may have converted.
        dopoCandidati(stato);
        if (comando.tipo != TipoComando::abbattimento)
            co_await giorniDalCatalogo(stato);
        break;
    case TipoComando::fineAbbattimento:
        co_await caricaCicli(stato, comando.nome);
        break;
    case TipoComando::ricette:
        co_await caricaIdee(stato, comando.nome);
        break;
    case TipoComando::pulizia:
        co_await caricaPulizie(stato);
        if (!self.vivo())
            co_return;
        if (!comando.nome.trimmed().isEmpty()) {
            // A name spoken with the command pre-ticks the matching cleanings once they are
            // loaded.
            const QStringList scelte = scegliPulizie(comando.nome, stato.vociPulizia());
            stato.spuntate = QSet<QString>(scelte.begin(), scelte.end());
            emit stato.changed();
        }
        break;
    }
}

void ServiziVoce::riempi(VoceSheetState &stato, const ComandoVocale &comando)
{
    stato.tipo = comando.tipo;
    stato.nome = comando.nome;
    stato.unita = unitaNota(comando.unita);
    // unitaDetta keeps the raw spoken unit so that a later lookup can convert the quantity into
    // the lot's unit.
    stato.unitaDetta = comando.unita;
    stato.pezzi = comando.pezziPerConfezione ? QString::number(*comando.pezziPerConfezione) : QString();
    stato.lotto = comando.lotto;
    // A spoken expiry date that is already past is dropped, not kept.
    stato.scadenza = comando.scadenza && !stato.passata(*comando.scadenza) ? comando.scadenza : std::nullopt;
    if (comando.tipo == TipoComando::etichette) {
        stato.copieDette = comando.quantita.has_value();
        const double dette = comando.quantita ? std::round(*comando.quantita) : 1.0;
        // For labels the quantity counts copies, rounded and clamped: 2.6 gives 3, 0 gives 1 and
        // 80 gives 50. No quantity gives one copy.
        stato.copie = static_cast<int>(std::clamp(dette, 1.0, 50.0));
        stato.quantita.clear();
    } else {
        stato.quantita = comando.quantita ? Formato::quantita(*comando.quantita) : QString();
    }
    stato.tipoProdotto = comando.tipo == TipoComando::etichette ? QStringLiteral("lavorato") : QStringLiteral("finito");
    if (comando.tipo == TipoComando::apertura || comando.tipo == TipoComando::scongelamento) {
        const std::optional<double> n = comando.quantita;
        // Copies count only as a whole number from 1 to 20 in a piece unit. "3 pz" gives 3 copies,
        // while "0.5 kg" or "30 pz" gives 1.
        const bool copieValide = n && unitaAPezzi(comando.unita) && std::floor(*n) == *n && *n >= 1 && *n <= 20;
        stato.copie = copieValide ? static_cast<int>(*n) : 1;
        stato.copieDette = true;
        // Spoken days fill the expiry only when no explicit date survived.
        if (!stato.scadenza && comando.giorni)
            stato.scadenza = fraGiorni(stato, *comando.giorni);
    }
    stato.temperatura = comando.temperatura ? Formato::gradi(*comando.temperatura) : QString();
    stato.destinazione = comando.destinazione;

    // Clears every lookup result and choice so the editor shows nothing from the previous command.
    stato.inCorso = {};
    stato.ciclo.reset();
    stato.idee = {};
    stato.idea.reset();
    stato.candidati.reset();
    stato.scelto.reset();
    stato.pulizia.reset();
    stato.proposta.reset();
    stato.giaInMagazzino.reset();
    stato.avviso.reset();
    stato.usaQuantita = false;
    stato.nuovo = false;
    stato.spuntate.clear();
    stato.proposte.clear();
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::cercaCandidati(VoceSheetState &stato)
{
    const Ancora self{&stato, this};
    const QString cercato = stato.nome;
    // The name is copied before the await; the copy is compared afterwards to detect a newer
    // search.
    const QStringList dette = parole(cercato);
    if (dette.isEmpty()) {
        // An empty list, unlike nullopt, records a finished search with nothing found.
        stato.candidati = QList<ExpiryItem>();
        emit stato.changed();
        co_return;
    }
    QStringList radici;
    for (const QString &p : dette)
        radici.append(radice(p));
    const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    QList<ExpiryItem> trovati;
    bool riuscito = false;
    try {
        if (api) {
            ExpiryListOptions opzioni;
            // The backend filters by the first stem only; all the stems are weighed by the ranking
            // below.
            opzioni.cerca = radici.first();
            trovati = co_await api->listExpiryItems(QStringLiteral("active"), opzioni);
            riuscito = true;
        }
    } catch (...) {
        riuscito = false;
    }
    // A search for a name since changed answers too late: the newer search owns the form.
    if (!self.vivo() || stato.nome != cercato)
        co_return;
    // A failed request leaves the same empty list as a search with no hits.
    if (!riuscito) {
        stato.candidati = QList<ExpiryItem>();
        emit stato.changed();
        co_return;
    }
    // The score is the number of stems contained in the product name. The stems "pom" and "sals"
    // both score in "Salsa di pomodoro", giving 2.
    const auto punti = [&radici](const ExpiryItem &item) {
        const QString basso = item.productName.toLower();
        return std::count_if(radici.begin(), radici.end(), [&basso](const QString &r) { return basso.contains(r); });
    };
    // Stable: equal scores keep the backend's order.
    std::stable_sort(trovati.begin(), trovati.end(),
                     [&punti](const ExpiryItem &a, const ExpiryItem &b) { return punti(a) > punti(b); });
    stato.candidati = trovati;
    // The best-scoring lot becomes the chosen one automatically.
    stato.scelto = trovati.isEmpty() ? std::nullopt : std::optional<ExpiryItem>(trovati.first());
    if (stato.scelto && stato.scelto->lotUnita) {
        const QString unitaLotto = *stato.scelto->lotUnita;
        const std::optional<double> quanti = stato.q();
        const std::optional<double> per = fattore(stato.unitaDetta, unitaLotto);
        // The quantity is now in the lot's unit: a second search must not convert it again.
        if (quanti && per) {
            // Example: 500 spoken in "g" against a lot in "kg" becomes 0.5, and unitaDetta becomes
            // "kg".
            stato.quantita = Formato::quantita(*quanti * *per);
            stato.unitaDetta = unitaLotto;
        }
        // The displayed unit follows the lot even when no conversion was possible.
        stato.unita = unitaLotto;
    }
    emit stato.changed();
}

void ServiziVoce::dopoCandidati(VoceSheetState &stato)
{
    const bool etichetta = stato.tipo == TipoComando::apertura || stato.tipo == TipoComando::scongelamento;
    // A quantity to take from the lot applies only to opening or thawing labels whose chosen lot
    // has a positive remainder.
    if (!etichetta || !stato.scelto || !stato.scelto->lotResiduo || *stato.scelto->lotResiduo <= 0) {
        stato.usaQuantita = false;
        emit stato.changed();
        return;
    }
    // A lot without a unit is treated as counted in "pz".
    const QString unitaLotto = stato.scelto->lotUnita.value_or(QStringLiteral("pz"));
    if (!stato.q()) {
        // With no spoken quantity, one piece is proposed when the lot is counted in pieces.
        stato.usaQuantita = unitaAPezzi(unitaLotto);
        if (stato.usaQuantita)
            stato.quantita = QStringLiteral("1");
    } else {
        // The spoken quantity is kept only if its unit fits the lot: both are piece units, both
        // are equal, or fattore knows the pair. Otherwise it is cleared.
        stato.usaQuantita = (unitaAPezzi(stato.unitaDetta) && unitaAPezzi(unitaLotto)) || stato.unitaDetta == unitaLotto
                            || fattore(stato.unitaDetta, unitaLotto).has_value();
        if (!stato.usaQuantita)
            stato.quantita.clear();
    }
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::cercaProposte(VoceSheetState &stato)
{
    const Ancora self{&stato, this};
    const QString nome = stato.nome.trimmed();
    QStringList radici;
    for (const QString &p : parole(nome)) {
        // Single-letter words give no stem, so "a" or "e" never narrows the search.
        if (p.size() >= 2)
            radici.append(radice(p));
    }
    if (radici.isEmpty())
        co_return;
    const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    if (!api)
        co_return;
    const bool carico = stato.tipo == TipoComando::carica;

    QList<Proposta> ricette;
    QList<Proposta> ingredienti;
    QList<ExpiryItem> inMagazzino;
    try {
        // The three requests run one after another; a failure in any of them discards the
        // proposals gathered so far.
        const QList<Recipe> tutte = co_await api->listRecipes(true);
        for (const Recipe &r : tutte) {
            if (!somiglia(r.name, radici))
                continue;
            QStringList nomi;
            for (const RecipeIngredient &i : r.ingredients)
                nomi.append(i.name);
            // Recipes are proposed as "lavorato" with their default expiry days and their
            // ingredient names joined by commas.
            ricette.append(Proposta{r.name, QStringLiteral("lavorato"),
                                    r.defaultExpiryDays ? std::optional<int>(static_cast<int>(*r.defaultExpiryDays)) : std::nullopt,
                                    r.id, nomi.join(QStringLiteral(", "))});
        }
        const QList<RecipeIngredient> catalogo = co_await api->searchIngredients(radici.first());
        for (const RecipeIngredient &i : catalogo) {
            if (!somiglia(i.name, radici))
                continue;
            ingredienti.append(Proposta{i.name, QStringLiteral("finito"),
                                        i.defaultDays ? std::optional<int>(static_cast<int>(*i.defaultDays)) : std::nullopt,
                                        std::nullopt, QString()});
        }
        ExpiryListOptions opzioni;
        opzioni.cerca = radici.first();
        const QList<ExpiryItem> attivi = co_await api->listExpiryItems(QStringLiteral("active"), opzioni);
        for (const ExpiryItem &item : attivi) {
            if (somiglia(item.productName, radici))
                inMagazzino.append(item);
        }
    } catch (...) {
        // The form stays as it is: the user goes on without proposals.
        co_return;
    }
    if (!self.vivo())
        co_return;

    // Loading puts ingredients first, labelling puts recipes first; this order decides which
    // proposals survive the cap of five.
    const QList<Proposta> ordinate = carico ? ingredienti + ricette : ricette + ingredienti;
    QList<Proposta> proposte;
    QSet<QString> visti;
    for (const Proposta &p : ordinate) {
        const QString chiave = p.nome.toLower();
        // Duplicates are compared in lower case and the first one kept, so a recipe wins over an
        // ingredient of the same name when labelling.
        if (visti.contains(chiave))
            continue;
        visti.insert(chiave);
        proposte.append(p);
        if (proposte.size() == 5)
            break;
    }
    stato.proposte = proposte;
    if (inMagazzino.isEmpty()) {
        stato.giaInMagazzino.reset();
    } else {
        // One hit is named; several are counted. The expiry shown is that of the first item in the
        // backend's order.
        const QString quali = inMagazzino.size() == 1 ? inMagazzino.first().productName
                                                      : QString::number(inMagazzino.size()) + QStringLiteral(" prodotti");
        stato.giaInMagazzino = QStringLiteral("In magazzino ce n'è già: ") + quali + QStringLiteral(", il primo scade il ")
                               + inMagazzino.first().expiryDate.toString(QStringLiteral("dd/MM"));
    }
    std::optional<int> uguale;
    int uguali = 0;
    for (int i = 0; i < proposte.size(); ++i) {
        // Looks for a proposal whose name equals the spoken name, ignoring case.
        if (proposte.at(i).nome.compare(nome, Qt::CaseInsensitive) == 0) {
            uguale = i;
            ++uguali;
        }
    }
    // A proposal is chosen automatically when exactly one equals the spoken name, or when only one
    // proposal exists at all.
    if (uguali == 1)
        usaProposta(stato, *uguale);
    else if (proposte.size() == 1)
        usaProposta(stato, 0);
    emit stato.changed();
}

void ServiziVoce::usaProposta(VoceSheetState &stato, int indice)
{
    // An index outside the list is ignored, so -1 from sceltaProposta selects nothing here.
    if (indice < 0 || indice >= stato.proposte.size())
        return;
    const Proposta p = stato.proposte.at(indice);
    stato.proposta = p;
    stato.nuovo = false;
    stato.nome = p.nome;
    stato.tipoProdotto = p.tipoProdotto;
    // The proposal's days set the expiry only when none is set and the days are positive.
    if (!stato.scadenza && p.giorni && *p.giorni > 0)
        stato.scadenza = stato.oggi().addDays(*p.giorni);
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::giorniDalCatalogo(VoceSheetState &stato)
{
    // An expiry already set wins. It is checked again after the await, since one may have been set
    // meanwhile.
    if (stato.scadenza)
        co_return;
    const Ancora self{&stato, this};
    // Exact names to match: the spoken name and the chosen lot's product, both in lower case.
    QSet<QString> noti{stato.nome.trimmed().toLower()};
    if (stato.scelto)
        noti.insert(stato.scelto->productName.toLower());
    QStringList radici;
    for (const QString &p : parole(stato.nome)) {
        // Only words of three or more letters give stems for the looser second pass.
        if (p.size() >= 3)
            radici.append(radice(p));
    }
    const QString tipo = stato.tipo == TipoComando::apertura ? QStringLiteral("apertura") : QStringLiteral("scongelamento");
    const std::shared_ptr<HaccpApi> api = m_scope.haccpApi();
    if (!api)
        co_return;
    QList<QuickLabelDefault> catalogo;
    try {
        catalogo = co_await api->quickLabelDefaults(tipo);
    } catch (...) {
        co_return;
    }
    if (!self.vivo() || stato.scadenza)
        co_return;
    std::optional<qint64> giorni;
    // The first pass looks for an exact name match; the stem pass below runs only if it fails.
    // Either pass takes the first match in catalogue order.
    for (const QuickLabelDefault &d : catalogo) {
        if (noti.contains(d.name.trimmed().toLower())) {
            giorni = d.days;
            break;
        }
    }
    if (!giorni && !radici.isEmpty()) {
        for (const QuickLabelDefault &d : catalogo) {
            if (somiglia(d.name, radici)) {
                giorni = d.days;
                break;
            }
        }
    }
    if (!giorni)
        co_return;
    stato.scadenza = fraGiorni(stato, *giorni);
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::caricaPulizie(VoceSheetState &stato)
{
    const Ancora self{&stato, this};
    // One clock reading serves the log window and both period checks, so they agree at midnight.
    const QDateTime adesso = m_scope.clock().now();
    QList<ChecklistTemplate> modelli;
    QList<ChecklistLog> registri;
    std::exception_ptr errore;
    try {
        const std::shared_ptr<HaccpApi> api = apiAttiva();
        modelli = co_await api->listChecklistTemplates(true);
        // Logs are fetched for the last 40 days up to today, for the period checks below.
        registri = co_await api->listChecklistLogs(adesso.date().addDays(-40), adesso.date());
    } catch (...) {
        errore = std::current_exception();
    }
    if (!self.vivo())
        co_return;
    if (errore) {
        // Failed, not empty: nobody is told the cleaning is all done.
        const QString riga = QStringLiteral("Pulizie non caricate: ") + ApiClient::errMessage(errore);
        stato.pulizie.fallisce(riga);
        stato.avviso = riga;
        emit stato.changed();
        co_return;
    }
    QList<DaPulire> daFare;
    for (const ChecklistTemplate &modello : std::as_const(modelli)) {
        if (!modello.isActive)
            continue;
        // A checklist completed for its period is skipped. Otherwise the items of today's log, if
        // any, are resumed.
        const std::optional<ChecklistLog> periodo = logDelPeriodo(registri, modello, adesso);
        if (periodo && periodo->status == QLatin1String("complete"))
            continue;
        const std::optional<ChecklistLog> oggi = logDelGiorno(registri, modello.id, adesso);
        DaPulire lista;
        lista.modello = modello;
        lista.log = oggi;
        lista.voci = vociDaRiprendere(modello.items, oggi ? oggi->items : QList<ChecklistItem>());
        // Lists with no open items are left out entirely.
        if (!lista.aperte().isEmpty())
            daFare.append(lista);
    }
    stato.pulizie.carica(daFare);
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::caricaCicli(VoceSheetState &stato, QString nome)
{
    const Ancora self{&stato, this};
    QJsonObject risposta;
    std::exception_ptr errore;
    try {
        const std::shared_ptr<HaccpApi> api = apiAttiva();
        risposta = co_await api->processiInCorso(QStringLiteral("abbattimento"));
    } catch (...) {
        errore = std::current_exception();
    }
    if (!self.vivo())
        co_return;
    if (errore) {
        const QString riga = QStringLiteral("Abbattimenti non caricati: ") + ApiClient::errMessage(errore);
        stato.inCorso.fallisce(riga);
        stato.avviso = riga;
        emit stato.changed();
        co_return;
    }
    QList<QJsonObject> cicli;
    // Rows come from the "in_corso" array; entries that are not objects are skipped.
    const QJsonArray lista = risposta.value(QStringLiteral("in_corso")).toArray();
    for (const QJsonValue &v : lista) {
        if (v.isObject())
            cicli.append(v.toObject());
    }
    stato.inCorso.carica(cicli);
    stato.ciclo.reset();
    if (!nome.trimmed().isEmpty()) {
        // Reads stato.inCorso, so it must follow carica just above.
        const std::optional<int> indice = sceltaCiclo(stato, nome);
        if (indice)
            stato.ciclo = cicli.at(*indice);
        else if (!cicli.isEmpty())
            stato.avviso = QStringLiteral("Fra gli abbattimenti in corso non trovo «") + nome.trimmed() + QStringLiteral("».");
    } else if (cicli.size() == 1) {
        // With no name given, a single running cycle is chosen automatically.
        stato.ciclo = cicli.first();
    }
    emit stato.changed();
}

QCoro::Task<> ServiziVoce::caricaIdee(VoceSheetState &stato, QString dette)
{
    const Ancora self{&stato, this};
    QList<IdeaRicetta> idee;
    std::exception_ptr errore;
    try {
        const std::shared_ptr<HaccpApi> api = apiAttiva();
        const HaccpApi::IdeeRicette risposta = co_await api->ideeRicette();
        idee = risposta.idee;
    } catch (...) {
        errore = std::current_exception();
    }
    if (!self.vivo())
        co_return;
    if (errore) {
        const QString riga = QStringLiteral("Idee non caricate: ") + ApiClient::errMessage(errore);
        stato.idee.fallisce(riga);
        stato.avviso = riga;
        emit stato.changed();
        co_return;
    }
    QStringList radici;
    for (const QString &p : parole(dette)) {
        // Words of three or more letters give the stems that filter ideas by the stock items they
        // use.
        if (p.size() >= 3)
            radici.append(radice(p));
    }
    if (!radici.isEmpty()) {
        // Ideas that use a stock item the words name.
        const auto usa = [&radici](const IdeaRicetta &idea) {
            for (const IngredienteIdea &ingrediente : idea.ingredienti) {
                // An ingredient matches through its source or any of its alternatives.
                if (ingrediente.fonte && somiglia(ingrediente.fonte->nome, radici))
                    return true;
                for (const FonteIngrediente &altra : ingrediente.alternative) {
                    if (somiglia(altra.nome, radici))
                        return true;
                }
            }
            return false;
        };
        QList<IdeaRicetta> scelte;
        for (const IdeaRicetta &idea : std::as_const(idee)) {
            if (usa(idea))
                scelte.append(idea);
        }
        // The filter only narrows the list: when no idea matches, every idea is shown.
        if (!scelte.isEmpty())
            idee = scelte;
    }
    stato.idee.carica(idee);
    emit stato.changed();
}

bool ServiziVoce::rispostaPulizia(VoceSheetState &stato, const QString &risposta)
{
    // Matches "tutta", "tutte", "tutti" or "tutto" as a whole word.
    static const QRegularExpression tutto(QStringLiteral("\\btutt[aeio]\\b"));
    const bool tutteDette = tutto.match(risposta.toLower()).hasMatch();
    const QList<DaPulire> liste = stato.pulizie.righe.value_or(QList<DaPulire>());
    std::optional<DaPulire> inMano = stato.pulizia;
    // A single open list counts as the one in hand even if none was chosen.
    if (!inMano && liste.size() == 1)
        inMano = liste.first();

    if (inMano && tutteDette) {
        stato.spuntate = chiaviAperte(*inMano);
        stato.avviso.reset();
        emit stato.changed();
        return true;
    }
    QList<RigaScelta> righe;
    // Rows come from the list in hand, or from every open list otherwise; keys come from chiave,
    // so the ticks apply across lists.
    const QList<DaPulire> dove = inMano ? QList<DaPulire>{*inMano} : liste;
    for (const DaPulire &lista : dove) {
        for (const ChecklistItem &voce : lista.aperte())
            righe.append(RigaScelta{lista.chiave(voce), QString(), voce.description});
    }
    const QStringList scelte = scegliPulizie(risposta, righe);
    if (!scelte.isEmpty()) {
        stato.spuntate = QSet<QString>(scelte.begin(), scelte.end());
        stato.avviso.reset();
        emit stato.changed();
        return true;
    }
    // With no list in hand, the reply may instead name a list, by ordinal up to the third (the
    // later ordinal wins) or by its title.
    if (!inMano) {
        QStringList titoli;
        for (const DaPulire &lista : liste)
            titoli.append(lista.modello.title);
        const std::optional<int> indice = sceltaDi(risposta, titoli, 2, true);
        if (indice) {
            stato.pulizia = liste.at(*indice);
            stato.avviso.reset();
            if (tutteDette)
                stato.spuntate = chiaviAperte(*stato.pulizia);
            emit stato.changed();
            return true;
        }
    }
    // Nothing matched: the reply is echoed in a warning and false is returned.
    stato.avviso = QStringLiteral("Fra le pulizie di oggi non trovo «") + risposta.trimmed() + QStringLiteral("».");
    emit stato.changed();
    return false;
}

std::optional<int> ServiziVoce::sceltaProposta(const VoceSheetState &stato, const QString &risposta)
{
    static const QSet<QString> nuovo{QStringLiteral("nuovo"),   QStringLiteral("nuova"),   QStringLiteral("altro"),
                                     QStringLiteral("altra"),   QStringLiteral("nessuno"), QStringLiteral("nessuna"),
                                     QStringLiteral("diverso")};
    // A word such as "nuovo" or "nessuno" returns -1, meaning none of the proposals. It is checked
    // before any ordinal, so "nuova, la prima" gives -1.
    if (paroleRisposta(risposta).intersects(nuovo))
        return -1;
    QStringList nomi;
    for (const Proposta &p : stato.proposte)
        nomi.append(p.nome);
    // massimo 4 allows ordinals up to the fifth, matching the cap of five proposals.
    return sceltaDi(risposta, nomi, 4);
}

std::optional<int> ServiziVoce::sceltaCiclo(const VoceSheetState &stato, const QString &risposta)
{
    if (!stato.inCorso.righe || stato.inCorso.righe->isEmpty())
        return std::nullopt;
    QStringList prodotti;
    for (const QJsonObject &c : *stato.inCorso.righe)
        prodotti.append(testoDi(c.value(QStringLiteral("prodotto"))));
    return sceltaDi(risposta, prodotti, 2);
}

std::optional<int> ServiziVoce::sceltaRicetta(const VoceSheetState &stato, const QString &risposta)
{
    if (!stato.idee.righe || stato.idee.righe->isEmpty())
        return std::nullopt;
    QStringList nomi;
    // Only the first five ideas can be chosen by voice.
    for (const IdeaRicetta &idea : stato.idee.righe->mid(0, 5))
        nomi.append(idea.nome);
    return sceltaDi(risposta, nomi, 4);
}

QCoro::Task<> ServiziVoce::apriRicettaScelta(VoceSheetState &stato)
{
    if (!stato.idea)
        co_return;
    const IdeaRicetta idea = *stato.idea;
    // The conversation stops before the sheet closes, so nothing more is heard once the choice is
    // made.
    stato.ferma();
    // The page beneath outlives the sheet: the card opens there.
    QPointer<QWidget> sotto(paginaSotto());
    // The sheet is marked done before it closes.
    stato.fatto = true;
    chiudiFoglio(stato);
    // The QPointer is null if the page was destroyed while closing; otherwise the recipe opens
    // there without this coroutine waiting for it.
    if (sotto)
        spawn(apriRicetta(sotto, idea, true));
    co_return;
}

} // namespace haccp
