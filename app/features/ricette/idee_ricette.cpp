/*
 * Turns a recipe idea into the lines its card shows and the chunks read aloud, and keeps one ideas
 * loader per window. quandoScade and coloreUrgenza map days left to words and colours, and
 * testiIdea uses them for the expiry chips. frasiDellaRicetta normalizes doses and packs sentences
 * into chunks of at most 280 characters through impacca. IdeeRicetteProvider wraps a Loader that
 * fetches from the scope's HaccpApi. Stock refreshes and new sessions call cambiati, which reloads
 * only while a followed screen is visible and otherwise marks the data stale, so that mostrato
 * reloads it later.
 */
#include "features/ricette/idee_ricette.h"

#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"

#include <QRegularExpression>
#include <algorithm>
#include <QWidget>

namespace haccp {

QString quandoScade(qint64 giorni)
{
    if (giorni <= 0)
        return QStringLiteral("oggi");
    if (giorni == 1)
        return QStringLiteral("domani");
    if (giorni == 2)
        return QStringLiteral("dopodomani");
    return QStringLiteral("tra %1 giorni").arg(giorni);
}

QColor coloreUrgenza(const QWidget *context, qint64 giorni)
{
    if (giorni <= 0)
        return dangerOf(context);
    if (giorni <= 2)
        return warningOf(context);
    return accentOf(context);
}

QString sottotitoloIdee(qint64 inScadenza)
{
    // For example, 1 gives "1 prodotto scade" and 3 gives "3 prodotti scadono"; 0 also takes the
    // plural form.
    const QString quanti = inScadenza == 1 ? QStringLiteral("1 prodotto scade") : QStringLiteral("%1 prodotti scadono").arg(inScadenza);
    return quanti + QStringLiteral(" entro una settimana: queste ricette ne usano di più. Le dosi sono indicative.");
}

TestiIdea testiIdea(const IdeaRicetta &idea)
{
    TestiIdea t;
    t.categoria = idea.categoria.toUpper();
    t.nome = idea.nome;
    if (idea.mancano > 0)
        t.manca = QStringLiteral("manca %1").arg(idea.mancano);
    for (const IngredienteIdea &i : idea.cheScadono()) {
        // Without its source the ingredient is named by itself, expiring today at the latest.
        const QString nome = i.fonte ? i.fonte->nome : i.nome;
        const qint64 giorni = i.fonte ? i.fonte->giorni : 0;
        t.gettoni.append({nome + QStringLiteral(" · ") + quandoScade(giorni), giorni});
    }
    QStringList magazzino;
    QStringList manca;
    // Ingredients whose stato is neither "magazzino" nor "manca" go into neither line.
    for (const IngredienteIdea &i : idea.ingredienti) {
        if (i.stato == QLatin1String("magazzino"))
            magazzino.append(i.nome);
        else if (i.stato == QLatin1String("manca"))
            manca.append(i.nome);
    }
    if (!magazzino.isEmpty())
        t.inMagazzino = QStringLiteral("In magazzino: ") + magazzino.join(QStringLiteral(", "));
    if (idea.mancano > 0)
        t.mancanti = QStringLiteral("Manca: ") + manca.join(QStringLiteral(", "));
    return t;
}

namespace {

constexpr qsizetype kMaxChunk = 280;
constexpr qsizetype kMinComma = 40;

QString normalizza(QString testo)
{
    // Matches "q.b" with or without its final dot, in any case, and only where a word starts at
    // the q.
    static const QRegularExpression qb(QStringLiteral("\\bq\\.b\\.?"), QRegularExpression::CaseInsensitiveOption);
    // A unit is expanded only right after a digit and only as a whole word, in lower case. For
    // example, "200g" becomes "200 grammi" and "1,5 kg" becomes "1,5 chili", while "KG" and "gr"
    // are left as they are.
    static const QRegularExpression unita(QStringLiteral("(\\d)\\s*(kg|g|ml|l)\\b"));
    // Typed doses often hold a no-break space: it counts as a blank.
    testo.replace(QChar(0x00A0), u' ');
    testo.replace(qb, QStringLiteral("quanto basta"));
    QString out;
    qsizetype from = 0;
    // The output is rebuilt piece by piece: `from` marks the end of the last match, and the text
    // between matches is copied unchanged.
    for (auto it = unita.globalMatch(testo); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += testo.mid(from, m.capturedStart() - from);
        const QString u = m.captured(2);
        const QString parola = u == QLatin1String("kg")   ? QStringLiteral("chili")
                               : u == QLatin1String("g")  ? QStringLiteral("grammi")
                               : u == QLatin1String("ml") ? QStringLiteral("millilitri")
                                                          : QStringLiteral("litri");
        out += m.captured(1) + u' ' + parola;
        from = m.capturedEnd();
    }
    out += testo.mid(from);
    return out;
}

void impacca(const QString &testo, QStringList &pezzi)
{
    // The lookbehind splits on the whitespace after ".", ";" or ":", so each sentence keeps its
    // own punctuation.
    static const QRegularExpression fine(QStringLiteral("(?<=[.;:])\\s+"));
    const QStringList frasi = normalizza(testo).split(fine, Qt::SkipEmptyParts);
    QString corrente;
    const auto emetti = [&pezzi](const QString &pezzo) {
        const QString t = pezzo.trimmed();
        if (!t.isEmpty())
            pezzi.append(t);
    };
    for (const QString &frase : frasi) {
        // Sentences are joined with one space while the total stays within 280. The sentence that
        // would overflow closes the current chunk and starts a new one on its own.
        QString candidato = corrente.isEmpty() ? frase : corrente + u' ' + frase;
        if (candidato.size() > kMaxChunk) {
            if (!corrente.isEmpty())
                emetti(corrente);
            candidato = frase;
            while (candidato.size() > kMaxChunk) {
                const qsizetype virgola = candidato.lastIndexOf(u',', kMaxChunk);
                // A lone sentence over 280 is cut just after its last comma at or before index
                // 280, but only if that comma lies past index 40; otherwise it is cut at exactly
                // 280. For example, with commas at 100 and 250, the first piece is 251 characters
                // long. With a single comma at 30, the cut falls at 280.
                const qsizetype taglio = virgola > kMinComma ? virgola + 1 : kMaxChunk;
                emetti(candidato.left(taglio));
                candidato = candidato.mid(taglio).trimmed();
            }
        }
        // The leftover of a long sentence, now at most 280 characters, can still be joined with
        // the sentences that follow.
        corrente = candidato;
    }
    if (!corrente.isEmpty())
        emetti(corrente);
}

} // namespace

QStringList frasiDellaRicetta(const IdeaRicetta &idea)
{
    QString primo = idea.nome + QStringLiteral(". ");
    if (!idea.ingredienti.isEmpty()) {
        QStringList voci;
        for (const IngredienteIdea &i : idea.ingredienti)
            voci.append(i.dose.isEmpty() ? i.nome : i.nome + QStringLiteral(", ") + i.dose);
        // Ingredients are joined with "; ", so a list too long for one chunk splits between
        // ingredients rather than inside one.
        primo += QStringLiteral("Ti servono: ") + voci.join(QStringLiteral("; ")) + u'.';
    }
    QStringList pezzi;
    impacca(primo, pezzi);
    const QString metodo = idea.procedimento.trimmed();
    if (!metodo.isEmpty())
        impacca(metodo, pezzi);
    return pezzi;
}

IdeeRicetteProvider::IdeeRicetteProvider(StateScope &scope, QObject *parent) : StateHolder(parent)
{
    setObjectName(QStringLiteral("ideeRicetteProvider"));
    QPointer<StateScope> s(&scope);
    // The scope is held through a QPointer: a fetch after the scope is gone, or while it has no
    // API, throws AppError instead.
    m_loader.setFetch([s]() -> QCoro::Task<HaccpApi::IdeeRicette> {
        if (!s)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const std::shared_ptr<HaccpApi> api = s->haccpApi();
        if (!api)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        HaccpApi::IdeeRicette idee = co_await api->ideeRicette();
        co_return idee;
    });
    // The loader's changes are re-emitted as the provider's own, so widgets watching the provider
    // see each load.
    connect(&m_loader, &StateHolder::changed, this, &StateHolder::changed);
    connect(&scope.dataRefresh(), &StateHolder::changed, this, &IdeeRicetteProvider::cambiati);
    connect(&scope, &StateScope::nuovaSessioneDelLocale, this, &IdeeRicetteProvider::cambiati);
    // The first load starts at construction, so the screen that creates the provider has data
    // coming at once.
    m_loader.reload();
}

void IdeeRicetteProvider::reload()
{
    m_scaduti = false;
    m_loader.reload();
}

QCoro::Task<> IdeeRicetteProvider::reloadAndWait()
{
    m_scaduti = false;
    return m_loader.reloadAndWait();
}

void IdeeRicetteProvider::segui(QWidget *screen)
{
    // Duplicates are ignored. Screens are held as QPointers, so one that is destroyed turns null
    // here and is pruned in cambiati.
    if (!m_schermi.contains(screen))
        m_schermi.append(screen);
}

void IdeeRicetteProvider::mostrato()
{
    if (m_scaduti)
        reload();
}

void IdeeRicetteProvider::cambiati()
{
    // Asking the backend for ideas nobody sees costs it a search over the whole stock.
    m_schermi.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    // With no followed screen left, or none visible, the data is only marked stale.
    const bool visto = std::any_of(m_schermi.cbegin(), m_schermi.cend(), [](const QPointer<QWidget> &w) { return w->isVisible(); });
    if (visto)
        reload();
    else
        m_scaduti = true;
}

IdeeRicetteProvider *IdeeRicetteProvider::of(QWidget *context)
{
    if (!context)
        return nullptr;
    if (auto *found = findAbove<IdeeRicetteProvider>(context))
        return found;
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        return nullptr;
    // The provider is parented to the window, so a later findAbove from any widget in that window
    // finds this same one.
    return new IdeeRicetteProvider(*scope, context->window());
}

void IdeeRicetteProvider::invalida(const QWidget *context)
{
    // Only an existing provider is marked; a window that never asked for ideas gets none made
    // here.
    if (auto *found = findAbove<IdeeRicetteProvider>(context))
        found->cambiati();
}

} // namespace haccp
