/*
 * Shows every active stock product as a searchable list of cards. A loader fetches the items from
 * the HACCP API, filtered by the current search. The widget builds its pages first, then binds to
 * the StateScope found above it only once it has a parent: either at construction or on a later
 * ParentChange or Show. Until then there is no delegate, timer or fetch. Each edit restarts a
 * single-shot pause whose timeout turns the pending text into the query, and each loader change
 * runs render, which picks the stack page: loading, message or list.
 */
#include "features/expiry/magazzino_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "features/expiry/vista_schede.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/tasto_aggiorna.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Widest the content column grows; the stretches on both sides share the rest of a wide window.
constexpr int kMaxWidth = 820;

// Count line above the list: 1 gives "1 prodotto", 3 gives "3 prodotti", each followed by the
// order note.
QString conteggio(qsizetype n)
{
    return (n == 1 ? QStringLiteral("1 prodotto") : QStringLiteral("%1 prodotti").arg(n))
           + QStringLiteral(" · prima quelli che scadono prima");
}

} // namespace

// All three stack pages exist before any data, so render can always choose one; binding runs here
// only when a parent is already given, since the scope is looked up through the parents.
MagazzinoScreen::MagazzinoScreen(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget), m_model(new ItemCardModel(this)), m_immagini(new ImmaginiSchede(this)),
      m_azioni(new ItemCardActions(this))
{
    setObjectName(QStringLiteral("MagazzinoScreen"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);

    // The search field with its clear button.
    m_cerca = new QLineEdit(body);
    m_cerca->setObjectName(QStringLiteral("magazzinoCerca"));
    m_cerca->setPlaceholderText(QStringLiteral("Cerca per nome, lotto o fornitore"));
    m_cerca->setAccessibleName(QStringLiteral("Cerca per nome, lotto o fornitore"));
    m_cerca->setMinimumHeight(44);
    // The leading action holds the search icon; its icon is set in the theme callback, so it
    // follows each theme change.
    auto *lente = m_cerca->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_cancella = new QToolButton(m_cerca);
    m_cancella->setObjectName(QStringLiteral("magazzinoCancella"));
    m_cancella->setToolTip(QStringLiteral("Cancella"));
    m_cancella->setAccessibleName(QStringLiteral("Cancella"));
    m_cancella->setCursor(Qt::PointingHandCursor);
    m_cancella->setAutoRaise(true);
    m_cancella->setFixedSize(32, 32);
    m_cancella->hide();
    // A layout inside the line edit puts the clear button at its right edge; the 34 px right text
    // margin keeps typed text out from under the 32 px button.
    auto *campo = new QHBoxLayout(m_cerca);
    campo->setContentsMargins(0, 0, 6, 0);
    campo->addStretch(1);
    campo->addWidget(m_cancella, 0, Qt::AlignVCenter);
    m_cerca->setTextMargins(0, 0, 34, 0);
    // textEdited, unlike textChanged, fires only on user edits, so the clear() in cancella does
    // not restart the pause.
    connect(m_cerca, &QLineEdit::textEdited, this, &MagazzinoScreen::cambiaTesto);
    connect(m_cancella, &QToolButton::clicked, this, &MagazzinoScreen::cancella);
    column->addWidget(m_cerca);

    // Loading.
    m_attesa = paginaAttesa(32, 2);
    m_stack->addWidget(m_attesa);

    // A failure or an empty list: an icon over a centred sentence.
    m_messaggio = new QWidget;
    m_messaggio->setObjectName(QStringLiteral("magazzinoMessaggio"));
    auto *messageLayout = new QVBoxLayout(m_messaggio);
    messageLayout->setContentsMargins(24, 48, 24, 24);
    messageLayout->setSpacing(8);
    m_messaggioIcona = new QLabel(m_messaggio);
    m_messaggioIcona->setAlignment(Qt::AlignCenter);
    messageLayout->addWidget(m_messaggioIcona);
    m_messaggioTesto = new QLabel(m_messaggio);
    m_messaggioTesto->setObjectName(QStringLiteral("magazzinoMessaggioTesto"));
    m_messaggioTesto->setAlignment(Qt::AlignCenter);
    m_messaggioTesto->setWordWrap(true);
    senzaAllargare(m_messaggioTesto);
    m_messaggioTesto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(m_messaggioTesto);
    messageLayout->addStretch(1);
    m_stack->addWidget(m_messaggio);

    // The list: the count line, then one card per product.
    m_contenuto = new QWidget;
    auto *listLayout = new QVBoxLayout(m_contenuto);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    m_conteggio = new QLabel(m_contenuto);
    m_conteggio->setObjectName(QStringLiteral("magazzinoConteggio"));
    m_conteggio->setProperty("role", QStringLiteral("muted"));
    m_conteggio->setStyleSheet(QStringLiteral("font-size: 12px;"));
    listLayout->addWidget(m_conteggio);
    m_view = new QListView(m_contenuto);
    m_view->setObjectName(QStringLiteral("magazzinoLista"));
    preparaVistaSchede(m_view, m_model, QStringLiteral("Tutti i prodotti"));
    listLayout->addWidget(m_view, 1);
    m_stack->addWidget(m_contenuto);
    column->addWidget(m_stack, 1);

    // Runs on each theme change: both icons are redrawn in the new muted colour and render
    // repaints the message icon with the new theme's colours.
    onThemeChange(this, [this, lente] {
        lente->setIcon(materialIcon(QStringLiteral("search"), mutedOf(this), 20));
        m_cancella->setIcon(materialIcon(QStringLiteral("close"), mutedOf(this), 18));
        render();
    });

    // A readable column on wide windows.
    auto *page = new QWidget;
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch(1);
    body->setMaximumWidth(kMaxWidth);
    pageLayout->addWidget(body, 100);
    pageLayout->addStretch(1);

    ScaffoldArgs args;
    args.title = QStringLiteral("Tutti i prodotti");
    ContentScaffold::riempi(this, page, args);

    // The desktop's pull to refresh: over the list only, never over a message.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] {
        // Needs a bound scope, since the fetch is only set in bind.
        if (m_scope && m_stack->currentWidget() == m_contenuto)
            m_lista.reload();
    });
    // Each change the loader reports repaints the screen through render.
    connect(&m_lista, &StateHolder::changed, this, &MagazzinoScreen::render);
    // Without a parent, binding waits for event, which retries on ParentChange and Show.
    if (parent)
        bind();
    render();
}

// Stops a pending search pause before the members go away; the delegate exists, and is detached,
// only once bind has run.
MagazzinoScreen::~MagazzinoScreen()
{
    if (m_timer)
        m_timer->stop();
    if (m_delegate)
        m_delegate->detach();
}

// Keeps trying to bind until a StateScope is found: each reparenting or showing of an unbound
// screen retries, and once bound these events just pass through.
bool MagazzinoScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

void MagazzinoScreen::bind()
{
    // Returns with nothing wired if no scope is above yet, so m_scope stays null and event tries
    // again later.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    // The delegate and the timer both take the scope's clock, so the cards' dates and the search
    // pause use the same time source.
    m_delegate = new ItemCardDelegate(m_view, m_model, m_immagini, m_scope->clock());
    m_view->setItemDelegate(m_delegate);
    m_azioni->collega(m_delegate);
    m_timer = m_scope->clock().createTimer(this);
    m_timer->setSingleShot(true);
    // A pause that ends while the screen is hidden is dropped; the typed text stays pending until
    // the next edit.
    connect(m_timer, &AppTimer::timeout, this, [this] {
        if (isVisible())
            setQuery(m_testoInAttesa.trimmed());
    });
    // The fetch holds a guarded pointer to the scope and fails with an error once the scope is
    // gone, which render then shows as a message.
    QPointer<StateScope> scope(m_scope);
    m_lista.setFetch([this, scope]() -> QCoro::Task<QList<ExpiryItem>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        ExpiryListOptions options;
        // An empty query sends no search term, so the whole active stock comes back.
        if (!m_query.isEmpty())
            options.cerca = m_query;
        const auto api = scope->haccpApi();
        co_return co_await api->listExpiryItems(QStringLiteral("active"), options);
    });
    // Reloads on the session's data counter and on nuovaSessioneDelLocale, so changes made
    // elsewhere reach this list.
    connect(&m_scope->dataRefresh(), &StateHolder::changed, this, [this] { m_lista.reload(); });
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_lista.reload(); });
    m_lista.reload();
}

// Debounces the search: each edit restarts the kPausaMs pause, so typing "lat" then "latte" within
// 300 ms searches only "latte". Before bind there is no timer, and the text just waits in
// m_testoInAttesa.
void MagazzinoScreen::cambiaTesto(const QString &text)
{
    m_cancella->setVisible(!text.isEmpty());
    m_testoInAttesa = text;
    if (m_timer) {
        m_timer->stop();
        m_timer->start(kPausaMs);
    }
}

// Stops the pause first, so a search for the cleared text cannot fire after the list was reset to
// everything.
void MagazzinoScreen::cancella()
{
    m_cerca->clear();
    m_cancella->hide();
    if (m_timer)
        m_timer->stop();
    setQuery(QString());
    m_cerca->setFocus();
}

void MagazzinoScreen::setQuery(const QString &query)
{
    // The same query is skipped only while its list is loaded or loading; after a failure the same
    // text fetches again.
    if (query == m_query && (m_lista.hasData() || m_lista.isLoading()))
        return;
    m_query = query;
    // A new search is a new list: nothing of the old one shows while it loads.
    m_lista.reset();
    if (m_scope)
        m_lista.reload();
}

void MagazzinoScreen::render()
{
    const ThemeColors &c = themeColors(isDarkContext(this));
    // An error counts only once its reload is over; while a retry is loading, the checks below
    // decide the page.
    if (m_lista.hasError() && !m_lista.isLoading()) {
        setIconPixmap(m_messaggioIcona, QStringLiteral("error_outline"), c.danger, 40);
        m_messaggioTesto->setText(ApiClient::errMessage(m_lista.error()));
        m_messaggioTesto->setStyleSheet(QStringLiteral("color: palette(link-visited);"));
        m_messaggio->setProperty("errore", true);
        m_stack->setCurrentWidget(m_messaggio);
        return;
    }
    // No data yet and no error: the loading page.
    if (!m_lista.hasData()) {
        m_stack->setCurrentWidget(m_attesa);
        return;
    }
    const QList<ExpiryItem> &items = *m_lista.data();
    // An empty result reads differently with a search: an empty store points to where products
    // come from, a search echoes its text.
    if (items.isEmpty()) {
        setIconPixmap(m_messaggioIcona, QStringLiteral("inventory_2"), c.muted, 40);
        m_messaggioTesto->setText(m_query.isEmpty()
                                      ? QStringLiteral("Il magazzino è vuoto: i prodotti arrivano dal ricevimento merce o dal + della Tracciabilità.")
                                      : QStringLiteral("Nessun prodotto in magazzino per «") + m_query + QStringLiteral("»."));
        m_messaggioTesto->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        m_messaggio->setProperty("errore", false);
        m_stack->setCurrentWidget(m_messaggio);
        return;
    }
    m_conteggio->setText(conteggio(items.size()));
    // A reload after a change keeps the card in hand and the place in the list.
    const int current = m_view->currentIndex().row();
    const qint64 currentId = current >= 0 && m_model->riga(current) ? m_model->riga(current)->card.item.id : -1;
    const int scrolled = m_view->verticalScrollBar() ? m_view->verticalScrollBar()->value() : 0;
    QList<VoceStock> voci;
    voci.reserve(items.size());
    for (const ExpiryItem &item : items)
        voci.append(schedaMagazzino(item));
    if (m_scope)
        m_model->setOggi(m_scope->clock().now().date());
    m_model->setVoci(std::move(voci));
    // If the item is gone, the same row is kept, clamped to the last: row 5 in a list now of 4
    // rows becomes row 3.
    if (currentId >= 0) {
        const int row = m_model->rigaDi(currentId);
        m_view->setCurrentIndex(m_model->index(row >= 0 ? row : std::min(current, m_model->rowCount() - 1), 0));
    }
    m_stack->setCurrentWidget(m_contenuto);
    // Items are laid out before the old scroll value is restored, so the scroll bar's range is the
    // new one and does not clamp it.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(scrolled);
}

} // namespace haccp
