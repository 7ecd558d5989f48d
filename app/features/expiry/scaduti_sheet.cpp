/*
 * Shows expired active stock items and quick labels together in one bottom sheet and lets them be
 * removed, one by one through the cards or all at once. Two StateHolders fetch the lists, and
 * every change of either triggers render. render picks one of four stacked pages (waiting, error,
 * list, empty) and sets the title and the "Togli tutti" button. A failed write, from a card, a
 * label row or the bulk removal, goes to dopoScritturaFallita. That raises m_ricaricaDopoErrore
 * and reloads, and render shows the waiting page until both lists are back. togliTutti asks once
 * and then sends the removals in sequence.
 */
#include "features/expiry/scaduti_sheet.h"

#include "core/api/api_client.h"
#include "core/api/api_error.h"
#include "core/api/haccp_api.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/riga_etichetta.h"
#include "features/expiry/vista_schede.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/bottom_sheet.h"
#include "widgets/occupato.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Rethrowing is how the stored exception's type is tested. Only an ApiError carrying status 409
// counts; an ApiError without status, or any other exception, gives false.
bool conflitto(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.hasStatus() && e.status() == 409;
    } catch (...) {
        return false;
    }
}

} // namespace

// Builds the header, a stack of four pages (error, waiting, list, empty), and the remove-all
// button, then sets both fetches and loads once.
ScadutiSheet::ScadutiSheet(StateScope &scope, QWidget *parent)
    : QWidget(parent), m_scope(&scope), m_stack(new QStackedWidget), m_model(new ItemCardModel(this)),
      m_immagini(new ImmaginiSchede(this)), m_azioni(new ItemCardActions(this, &scope))
{
    setObjectName(QStringLiteral("ScadutiSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 16);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icona = new QLabel(this);
    header->addWidget(icona, 0, Qt::AlignTop);
    auto *testi = new QVBoxLayout;
    testi->setSpacing(2);
    m_titolo = new QLabel(this);
    m_titolo->setObjectName(QStringLiteral("scadutiTitolo"));
    m_titolo->setWordWrap(true);
    m_titolo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    testi->addWidget(m_titolo);
    auto *sotto = new QLabel(QStringLiteral("Toglili, o segnali come consumati se li avevi usati prima della scadenza."), this);
    sotto->setWordWrap(true);
    sotto->setProperty("role", QStringLiteral("muted"));
    sotto->setStyleSheet(QStringLiteral("font-size: 12px;"));
    testi->addWidget(sotto);
    header->addLayout(testi, 1);
    layout->addLayout(header);

    // The failure with its retry.
    m_errorePagina = new QWidget;
    auto *errLayout = new QVBoxLayout(m_errorePagina);
    errLayout->addStretch(1);
    m_errore = new QLabel(m_errorePagina);
    m_errore->setObjectName(QStringLiteral("scadutiErrore"));
    m_errore->setAlignment(Qt::AlignCenter);
    m_errore->setWordWrap(true);
    errLayout->addWidget(m_errore);
    auto *riprova = new QPushButton(QStringLiteral("Riprova"), m_errorePagina);
    riprova->setObjectName(QStringLiteral("scadutiRiprova"));
    riprova->setCursor(Qt::PointingHandCursor);
    // Retry reloads both lists, not just the one that failed.
    connect(riprova, &QPushButton::clicked, this, &ScadutiSheet::ricarica);
    errLayout->addWidget(riprova, 0, Qt::AlignHCenter);
    errLayout->addStretch(1);
    m_stack->addWidget(m_errorePagina);

    m_attesa = paginaAttesa(28, 1);
    m_attesa->setObjectName(QStringLiteral("scadutiAttesa"));
    m_stack->addWidget(m_attesa);

    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("scadutiLista"));
    preparaVistaSchede(m_view, m_model, QStringLiteral("Scaduti ancora in magazzino"));
    // The delegate paints the cards with the scope's clock, and m_azioni is attached to it so card
    // buttons act through m_azioni.
    m_delegate = new ItemCardDelegate(m_view, m_model, m_immagini, scope.clock());
    m_view->setItemDelegate(m_delegate);
    m_azioni->collega(m_delegate);
    // Failures from product-card actions and from label rows in this view both lead to the same
    // wait-and-reload.
    connect(m_azioni, &ItemCardActions::scritturaFallita, this, &ScadutiSheet::dopoScritturaFallita);
    connect(scrittureEtichette(m_view), &ScrittureEtichette::fallita, this, &ScadutiSheet::dopoScritturaFallita);
    m_stack->addWidget(m_view);

    m_vuoto = new QWidget;
    m_vuoto->setObjectName(QStringLiteral("scadutiVuoto"));
    auto *emptyLayout = new QVBoxLayout(m_vuoto);
    emptyLayout->addStretch(1);
    auto *check = new QLabel(m_vuoto);
    check->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(check);
    auto *niente = new QLabel(QStringLiteral("Niente da togliere."), m_vuoto);
    niente->setAlignment(Qt::AlignCenter);
    niente->setProperty("role", QStringLiteral("muted"));
    emptyLayout->addWidget(niente);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_vuoto);
    // The sheet's surface shows through: a stack takes the page colour otherwise.
    m_stack->setObjectName(QStringLiteral("scadutiCorpo"));
    m_stack->setStyleSheet(QStringLiteral("QStackedWidget#scadutiCorpo { background: transparent; }"));
    layout->addWidget(m_stack, 1);

    m_togliTutti = new QPushButton(this);
    m_togliTutti->setObjectName(QStringLiteral("scadutiTogliTutti"));
    m_togliTutti->setMinimumHeight(48);
    m_togliTutti->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; border: none; border-radius: 12px; "
                                               "font-weight: 700; padding: 0 16px; } QPushButton:focus { border: 2px solid #7F1D1D; }"));
    m_togliTutti->setIcon(fixedColourIcon(QStringLiteral("delete_sweep"), Qt::white, 20));
    layout->addWidget(m_togliTutti);
    // The lists as the sheet shows them: a failed reload hides the earlier answer, which must not
    // be removed unseen.
    connect(m_togliTutti, &QPushButton::clicked, this, [this] { spawn(togliTuttiMostrati()); });

    // The header icon, empty-page icon and error colour are recomputed on each theme change.
    onThemeChange(this, [this, icona, check] {
        setIconPixmap(icona, QStringLiteral("warning_amber"), dangerOf(this), 26);
        setIconPixmap(check, QStringLiteral("check_circle"), successOf(this), 40);
        m_errore->setStyleSheet(QStringLiteral("color: %1;").arg(dangerOf(this).name()));
    });

    QPointer<StateScope> sc(m_scope);
    // The fetch holds the scope through a QPointer. If the scope is gone it throws, so the holder
    // records an error instead of calling into a freed scope.
    m_prodotti.setFetch([sc]() -> QCoro::Task<QList<ExpiryItem>> {
        if (!sc)
            throw AppError(QStringLiteral("sessione chiusa"));
        ExpiryListOptions options;
        options.scaduti = true;
        const auto api = sc->haccpApi();
        co_return co_await api->listExpiryItems(QStringLiteral("active"), options);
    });
    m_etichette.setFetch([sc]() -> QCoro::Task<QList<QuickLabel>> {
        if (!sc)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = sc->haccpApi();
        co_return co_await api->listQuickLabels(std::nullopt, true);
    });
    // Either list changing re-renders. A data refresh or a new session on the scope reloads both.
    connect(&m_prodotti, &StateHolder::changed, this, &ScadutiSheet::render);
    connect(&m_etichette, &StateHolder::changed, this, &ScadutiSheet::render);
    connect(&scope.dataRefresh(), &StateHolder::changed, this, &ScadutiSheet::ricarica);
    connect(&scope, &StateScope::nuovaSessioneDelLocale, this, &ScadutiSheet::ricarica);
    ricarica();
}

void ScadutiSheet::ricarica()
{
    m_prodotti.reload();
    m_etichette.reload();
}

// The flag is set before reloading, so the render caused by the reload already shows the waiting
// page.
void ScadutiSheet::dopoScritturaFallita()
{
    m_ricaricaDopoErrore = true;
    ricarica();
}

ScadutiSheet::~ScadutiSheet()
{
    // Runs while the view and model still exist, since Qt deletes child widgets only after this
    // body.
    m_delegate->detach();
}

QList<ExpiryItem> ScadutiSheet::prodottiMostrati() const
{
    // A list without a value (loading or failed) counts as empty.
    return m_prodotti.hasError() ? QList<ExpiryItem>() : m_prodotti.data().value_or(QList<ExpiryItem>());
}

QList<QuickLabel> ScadutiSheet::etichetteMostrate() const
{
    return m_etichette.hasError() ? QList<QuickLabel>() : m_etichette.data().value_or(QList<QuickLabel>());
}

int ScadutiSheet::conteggio() const
{
    // Counts with the same rules as render, so a failed list adds nothing.
    return int(prodottiMostrati().size() + etichetteMostrate().size());
}

void ScadutiSheet::render()
{
    const QList<ExpiryItem> prodotti = prodottiMostrati();
    const QList<QuickLabel> etichette = etichetteMostrate();
    // Example: on first opening, products are loading with no data and labels are empty. caricando
    // is true and n is 0, so the waiting page and neutral title show. During a later reload with
    // data present, caricando is false and the list stays.
    const int n = int(prodotti.size() + etichette.size());
    // A retry after a failure has no list to show meanwhile: the earlier one is not trusted.
    const bool caricando = m_prodotti.isLoading() && (!m_prodotti.hasData() || m_prodotti.hasError());
    // Only the products list counts as a failure; a failed labels list just contributes nothing.
    const bool fallito = m_prodotti.hasError() && !m_prodotti.isLoading();
    // The flag clears only once both lists have finished, in the same render that can then show
    // them.
    if (m_ricaricaDopoErrore && !m_prodotti.isLoading() && !m_etichette.isLoading())
        m_ricaricaDopoErrore = false;
    // Until the lists are back after a failed write, what they show may be wrong: nothing to press.
    const bool attesa = m_ricaricaDopoErrore || (caricando && n == 0);
    // Labels are counted too. n = 1 gives "1 prodotto scaduto ancora in magazzino", and n = 3
    // gives "3 prodotti scaduti ancora in magazzino".
    if (n > 0 && !attesa)
        m_titolo->setText(QStringLiteral("%1 %2 ancora in magazzino").arg(n).arg(n == 1 ? QStringLiteral("prodotto scaduto") : QStringLiteral("prodotti scaduti")));
    else if (attesa || fallito)
        // Unknown while it loads or after a failure: never "none".
        m_titolo->setText(QStringLiteral("Scaduti ancora in magazzino"));
    else
        m_titolo->setText(QStringLiteral("Nessun prodotto scaduto in magazzino"));

    if (attesa) {
        m_stack->setCurrentWidget(m_attesa);
    } else if (fallito && n == 0) {
        m_errore->setText(QStringLiteral("Non riuscito: ") + ApiClient::errMessage(m_prodotti.error()));
        m_stack->setCurrentWidget(m_errorePagina);
    } else if (n > 0) {
        // Products become ItemCards carrying their fraction count, and labels follow after them in
        // the list.
        QList<VoceStock> voci;
        for (const ExpiryItem &item : prodotti) {
            ItemCard card;
            card.item = item;
            card.frazioni = int(item.fractionsCount);
            voci.append(card);
        }
        for (const QuickLabel &label : etichette)
            voci.append(label);
        mostraVociStock(m_view, m_model, std::move(voci), m_scope);
        m_stack->setCurrentWidget(m_view);
    } else {
        m_stack->setCurrentWidget(m_vuoto);
    }
    // The text is left alone while the button is busy, keeping "Rimozione…". togliTuttiMostrati
    // renders again afterwards to restore the count.
    if (!occupato(m_togliTutti))
        m_togliTutti->setText(QStringLiteral("Togli tutti (%1)").arg(n));
    // The button is shown only from two items up and never while waiting.
    m_togliTutti->setVisible(n >= 2 && !attesa);
}

QCoro::Task<> ScadutiSheet::togliTuttiMostrati()
{
    // One run at a time: a second press while the removals go would send them all again.
    if (occupato(m_togliTutti) || !m_scope)
        co_return;
    QPointer<ScadutiSheet> self(this);
    // A snapshot taken before any await, so reloads during the run don't change what gets removed.
    const QList<ExpiryItem> prodotti = prodottiMostrati();
    const QList<QuickLabel> etichette = etichetteMostrate();
    bool fallito = false;
    {
        // The busy state ends with this block, before render, so render can restore the button
        // text.
        Occupato busy(m_togliTutti, QStringLiteral("Rimozione…"));
        auto task = togliTutti(this, *m_scope, prodotti, etichette);
        fallito = co_await std::move(task);
    }
    if (!self)
        co_return;
    if (fallito)
        dopoScritturaFallita();
    else
        render();
}

QCoro::Task<> mostraScaduti(QWidget *context)
{
    // Without a StateScope above the context, nothing opens.
    StateScope *scope = findAbove<StateScope>(context);
    if (!scope)
        co_return;
    auto *sheet = new ScadutiSheet(*scope);
    auto *content = new AvvisiNelFoglio(sheet, scope->clock());
    BottomSheetOptions options;
    options.scrollControlled = true;
    // Three quarters of the window to start with, dragged between 30 % and 92 %.
    options.heightShare = 0.75;
    options.minShare = 0.3;
    options.maxShare = 0.92;
    co_await BottomSheet::open(context, content, options);
}

// Asks for one removal answer, applies it to every given label and item in sequence, and reports
// the outcome in a snack. Returns true when a failure stopped the run.
QCoro::Task<bool> togliTutti(QWidget *sheet, StateScope &scope, QList<ExpiryItem> prodotti, QList<QuickLabel> etichette)
{
    QPointer<QWidget> ctx(sheet);
    QPointer<StateScope> sc(&scope);
    bool figli = false;
    // True when any product has fractions; it is passed to the sheet as hasChildren.
    for (const ExpiryItem &p : std::as_const(prodotti))
        figli = figli || p.fractionsCount > 0;
    const std::optional<QJsonObject> risposta = co_await chiediRimozione(ctx, true, figli);
    if (!risposta || !ctx || !sc)
        co_return false;
    // Read once: the removals go on even if the sheet is closed meanwhile.
    const std::shared_ptr<HaccpApi> api = sc->haccpApi();

    struct Rimozione {
        bool etichetta = false;
        qint64 id = 0;
    };
    // Labels go first, then fraction items, then the other items. Each request is awaited before
    // the next is sent.
    QList<Rimozione> sequenza;
    for (const QuickLabel &l : std::as_const(etichette))
        sequenza.append({true, l.id});
    for (const ExpiryItem &p : std::as_const(prodotti)) {
        if (p.isFraction)
            sequenza.append({false, p.id});
    }
    for (const ExpiryItem &p : std::as_const(prodotti)) {
        if (!p.isFraction)
            sequenza.append({false, p.id});
    }
    // Both bodies are built once from the same answer. Each request gets a copy because the body
    // is moved into the call.
    const QJsonObject corpoEtichetta = corpoRimozioneEtichetta(*risposta);
    const QJsonObject corpoProdotto = corpoRimozione(*risposta);
    int tolti = 0;
    std::exception_ptr fermo;
    for (const Rimozione &r : std::as_const(sequenza)) {
        std::exception_ptr failure;
        try {
            if (r.etichetta) {
                QJsonObject body = corpoEtichetta;
                co_await api->updateQuickLabel(r.id, std::move(body));
            } else {
                QJsonObject body = corpoProdotto;
                co_await api->updateExpiryItem(r.id, std::move(body));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            ++tolti;
            continue;
        }
        // Already gone or changed elsewhere: nothing to do for this one.
        if (conflitto(failure))
            continue;
        // Any other failure stops the run, and the rest are not sent. Example: with five queued,
        // two done, a third 409 and a fourth failing otherwise, tolti is 2, the fifth is never
        // sent, and the snack reads "Tolti 2, poi non riuscito: …".
        fermo = failure;
        break;
    }
    // The removals done are real, even when the rest stopped.
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    // With the sheet gone there is nowhere to show a snack, but the result is still returned.
    if (!ctx)
        co_return fermo != nullptr;
    if (fermo)
        showAppSnack(ctx, QStringLiteral("Tolti %1, poi non riuscito: ").arg(tolti) + ApiClient::errMessage(fermo), SnackOptions::errore());
    else if (tolti == 1)
        showAppSnack(ctx, QStringLiteral("Tolto 1 prodotto"));
    else
        showAppSnack(ctx, QStringLiteral("Tolti %1 prodotti").arg(tolti));
    // True tells togliTuttiMostrati to wait for a reload, since part of the list may already be
    // removed.
    co_return fermo != nullptr;
}

} // namespace haccp
