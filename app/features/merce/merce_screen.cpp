/*
 * The "Merce" hub page. Three cards open the warehouse, goods-receiving and suppliers pages. Two
 * of them carry subtitles drawn from shared state: the traceability summary's count and the
 * supplier list. Below them is a list of the latest delivery notes, fetched by the screen's own
 * loader. The screen binds to the `StateScope` at construction when it already has a parent, or
 * later on its first parent change or show. Binding connects the loaders to the two render
 * methods, which also run before binding and then show the waiting text. The refresh shortcut,
 * pull-to-refresh and the scope's refresh signals reload the notes, and two of them also reload
 * the suppliers and invalidate the summary.
 */
#include "features/merce/merce_screen.h"

#include "core/api/haccp_api.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/formato.h"
#include "features/expiry/magazzino_screen.h"
#include "features/expiry/sintesi_tracciabilita.h"
#include "features/fornitori/fornitore_screen.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/ricevimento/ricevimento_screen.h"
#include "models/json_read.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/lista_dipinta.h"
#include "widgets/rotella_attesa.h"
#include "widgets/scheda_cliccabile.h"
#include "widgets/tasto_aggiorna.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace haccp {

// Example: `attivi` 3 gives "3 prodotti · cerca per nome, lotto o fornitore". A summary without
// `attivi` counts as 0. With no summary, only the search hint is shown.
QString sottotitoloMagazzino(const std::optional<QJsonObject> &sintesi)
{
    QString conteggio;
    if (sintesi) {
        const qint64 attivi = json::asInt(sintesi->value(QStringLiteral("attivi"))).value_or(0);
        conteggio = attivi == 1 ? QStringLiteral("1 prodotto · ") : QStringLiteral("%1 prodotti · ").arg(attivi);
    }
    return conteggio + QStringLiteral("cerca per nome, lotto o fornitore");
}

// Three cases: not available (still loading or failed), an empty list, and a count. Example: two
// suppliers give "2 fornitori · le loro bolle e i loro prodotti".
QString sottotitoloFornitori(const std::optional<QList<Fornitore>> &fornitori)
{
    if (!fornitori)
        return QStringLiteral("Chi ti porta la merce, con le sue bolle e i suoi prodotti");
    if (fornitori->isEmpty())
        return QStringLiteral("Nascono dalla prima bolla che fotografi");
    const QString quanti = fornitori->size() == 1 ? QStringLiteral("1 fornitore") : QStringLiteral("%1 fornitori").arg(fornitori->size());
    return quanti + QStringLiteral(" · le loro bolle e i loro prodotti");
}

namespace {

// An entry of the hub: the whole card is the target, by mouse or by Enter.
class VoceMerce : public SchedaCliccabile {
public:
    // The subtitle label is created here and written back through `subtitle`, so the caller can
    // set its text later. A card with no action takes no focus and is drawn in muted colours.
    VoceMerce(const QString &name, const QString &icon, const QString &title, std::function<void()> onTap, QLabel *&subtitle,
              QWidget *parent)
        : SchedaCliccabile(onTap, parent)
    {
        setObjectName(name);
        setFocusPolicy(onTap ? Qt::StrongFocus : Qt::NoFocus);
        setAccessibleName(title);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 12, 12);
        row->setSpacing(14);
        auto *badge = new QLabel(this);
        badge->setFixedSize(44, 44);
        badge->setAlignment(Qt::AlignCenter);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(name + QStringLiteral("Titolo"));
        texts->addWidget(titleLabel);
        subtitle = new QLabel(this);
        subtitle->setObjectName(name + QStringLiteral("Sottotitolo"));
        subtitle->setWordWrap(true);
        subtitle->setTextFormat(Qt::PlainText);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(this);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        QLabel *sub = subtitle;
        onThemeChange(this, [this, name, icon, badge, titleLabel, sub, chevron] {
            const ThemeColors &c = themeColors(isDarkContext(this));
            const bool on = isEnabled();
            // The rules select this card by its object name, so the border and hover fill are not
            // inherited by the labels inside. A disabled card uses the plain surface colour on
            // hover.
            setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }"
                                         "QFrame#%1:hover { background: %4; }"
                                         "QFrame#%1:focus { border: 2px solid %5; }")
                              .arg(name, c.surface.name(), c.border.name(), on ? c.hover.name() : c.surface.name(), c.accent.name()));
            badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg((on ? c.accent : c.border).name()));
            setIconPixmap(badge, icon, on ? c.onAccent : c.muted, 24);
            titleLabel->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg((on ? c.text : c.muted).name()));
            sub->setStyleSheet(QStringLiteral("%1; color: %2;").arg(fontSizeCss(12.5), c.muted.name()));
            setIconPixmap(chevron, QStringLiteral("chevron_right"), c.muted, 22);
        });
    }
};

// Without a router, nothing takes the new page, so it is deleted here.
void apriPagina(QWidget *context, QWidget *page)
{
    if (AppRouter *router = AppRouter::of(context))
        router->push(page, context);
    else
        delete page;
}

} // namespace

MerceScreen::MerceScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MerceScreen"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("merceScorri"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *body = new QWidget(page);
    body->setMaximumWidth(760);
    centre->addWidget(body, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // `m_sottoMagazzino` is filled in by the card's constructor, before `renderVoci` writes its
    // text at the end of this constructor.
    column->addWidget(new VoceMerce(QStringLiteral("merceMagazzino"), QStringLiteral("inventory_2"), QStringLiteral("Tutti i prodotti"),
                                    [this] { apriPagina(this, new MagazzinoScreen); }, m_sottoMagazzino, body));
    QLabel *sottoRicevimento = nullptr;
    column->addWidget(new VoceMerce(QStringLiteral("merceRicevimento"), QStringLiteral("document_scanner"), QStringLiteral("Ricevimento merce"),
                                    [this] { apriPagina(this, new RicevimentoScreen); }, sottoRicevimento, body));
    sottoRicevimento->setText(QStringLiteral("Fotografa la bolla: fornitore, prodotti e lotti li leggo io"));
    column->addWidget(new VoceMerce(QStringLiteral("merceFornitori"), QStringLiteral("local_shipping"), QStringLiteral("Fornitori"),
                                    [this] { apriPagina(this, new FornitoriScreen); }, m_sottoFornitori, body));

    auto *heading = new QLabel(QStringLiteral("Ultime bolle"), body);
    heading->setObjectName(QStringLiteral("merceUltimeBolle"));
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; padding-top: 14px;"));
    column->addWidget(heading);
    m_attesaBolle = new RotellaAttesa(28, {}, body);
    m_attesaBolle->setObjectName(QStringLiteral("merceBolleAttesa"));
    column->addWidget(m_attesaBolle, 0, Qt::AlignHCenter);
    m_nessunaBolla = new QLabel(QStringLiteral("Ancora nessuna bolla registrata."), body);
    m_nessunaBolla->setObjectName(QStringLiteral("merceNessunaBolla"));
    m_nessunaBolla->setProperty("role", QStringLiteral("muted"));
    column->addWidget(m_nessunaBolla);
    m_listaBolle = new ListaDipinta(ListaDipinta::Forma::Dense, body);
    m_listaBolle->setObjectName(QStringLiteral("merceBolle"));
    m_listaBolle->setAccessibleName(QStringLiteral("Ultime bolle"));
    // Notes without a numeric supplier id do nothing when activated, matching their inactive rows.
    connect(m_listaBolle, &ListaDipinta::attivata, this, [this](int index) {
        if (index < 0 || index >= m_mostrate.size())
            return;
        if (const auto id = json::asInt(m_mostrate.at(index).value(QStringLiteral("fornitore_id"))))
            apriSchedaFornitore(this, *id);
    });
    column->addWidget(m_listaBolle);
    column->addStretch(1);
    scroll->setWidget(page);

    ScaffoldArgs args;
    args.title = QStringLiteral("Merce");
    args.backgroundIcon = QStringLiteral("local_shipping");
    ContentScaffold::riempi(this, scroll, args);

    // This is connected before binding, so the first fetch started by `bind` already repaints the
    // list.
    connect(&m_bolle, &StateHolder::changed, this, &MerceScreen::renderBolle);
    connect(tastoAggiorna(this), &QShortcut::activated, this, &MerceScreen::reloadAll);
    tiraPerAggiornare(scroll, [this] { reloadAll(); });
    // Without a parent, no scope can be found yet, so binding waits for `event`.
    if (parent)
        bind();
    renderVoci();
    renderBolle();
}

MerceScreen::~MerceScreen()
{
    // The summary notifies when its last watcher goes: not this half-destroyed screen.
    if (m_sintesi)
        disconnect(m_sintesi, nullptr, this, nullptr);
}

// The screen binds on the first parent change or show that finds a scope. Because `m_scope` is a
// guarded pointer, a later event binds again if that scope has been destroyed.
bool MerceScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QWidget::event(event);
}

// If no scope is above, the screen stays unbound: the providers stay null and the render methods
// keep their waiting text. The notes fetcher captures only a guarded pointer and throws once the
// scope is gone.
void MerceScreen::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    // The summary Tracciabilità shows: one answer, one figure on both screens.
    m_sintesi = &SintesiProvider::of(*m_scope);
    connect(m_sintesi, &StateHolder::changed, this, &MerceScreen::renderVoci);
    m_sintesi->osserva(this);
    m_bolle.setFetch([scope]() -> QCoro::Task<QList<QJsonObject>> {
        if (!scope)
            throw AppError(QStringLiteral("Applicazione non pronta"));
        const auto api = scope->haccpApi();
        auto bolle = co_await api->ricevimenti();
        co_return bolle;
    });
    m_fornitori = &fornitoriProvider(*m_scope);
    connect(m_fornitori, &StateHolder::changed, this, &MerceScreen::renderVoci);
    // A general data refresh and a new session for the venue both fetch the notes again.
    connect(&m_scope->dataRefresh(), &StateHolder::changed, this, [this] { m_bolle.reload(); });
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_bolle.reload(); });
    // The summary is fetched when first watched; a refresh fetches it again.
    m_bolle.reload();
    m_fornitori->reload();
}

// Before binding there are no providers to reload. The summary is invalidated rather than
// reloaded, so it is fetched again as long as this screen is still watching it.
void MerceScreen::reloadAll()
{
    if (!m_scope)
        return;
    m_sintesi->invalida();
    m_bolle.reload();
    m_fornitori->reload();
}

// The providers may still be null here. A supplier list that failed is passed as "none", which
// gives the generic subtitle.
void MerceScreen::renderVoci()
{
    const Loader<QJsonObject> *sintesi = m_sintesi ? &m_sintesi->valore() : nullptr;
    m_sottoMagazzino->setText(sottotitoloMagazzino(sintesi && sintesi->hasData() ? sintesi->data() : std::nullopt));
    const bool fornitori = m_fornitori && m_fornitori->hasData() && !m_fornitori->hasError();
    m_sottoFornitori->setText(sottotitoloFornitori(fornitori ? m_fornitori->data() : std::nullopt));
}

// An error counts only once no reload is running, so retrying after a failure shows the spinner
// again. On an error, the spinner, the "no notes" text and the list are all hidden.
void MerceScreen::renderBolle()
{
    const bool errore = m_bolle.hasError() && !m_bolle.isLoading();
    const bool dati = m_bolle.hasData() && !errore;
    m_attesaBolle->setVisible(!errore && !dati);
    // Only the first `kUltimeBolle` notes are kept, in the order the fetch returned them.
    // `m_mostrate` is what the activation handler indexes into.
    m_mostrate = dati ? m_bolle.data()->mid(0, kUltimeBolle) : QList<QJsonObject>();
    m_nessunaBolla->setVisible(dati && m_mostrate.isEmpty());
    QList<RigaLista> righe;
    for (const QJsonObject &b : std::as_const(m_mostrate)) {
        RigaLista riga;
        riga.icona = QStringLiteral("receipt_long");
        const QJsonValue fornitore = b.value(QStringLiteral("fornitore"));
        // A missing, null or blank supplier becomes "Fornitore non indicato". Any other value is
        // shown in its text form.
        const QString nome = fornitore.isUndefined() || fornitore.isNull() ? QString() : json::textFormOf(fornitore);
        riga.titolo = nome.trimmed().isEmpty() ? QStringLiteral("Fornitore non indicato") : nome;
        QStringList parts;
        const QJsonValue numero = b.value(QStringLiteral("numero_bolla"));
        const QString n = numero.isUndefined() || numero.isNull() ? QString() : json::textFormOf(numero);
        if (!n.isEmpty())
            parts << QStringLiteral("n. ") + n;
        const QString quando = Formato::istante(b.value(QStringLiteral("created_at")));
        if (!quando.isEmpty())
            parts << quando;
        parts << righeBolla(b.value(QStringLiteral("righe")));
        // Example: a number, a time and the lines summary join as "n. 12 · <time> · <lines>". A
        // missing number or time is left out.
        riga.sottotitolo = parts.join(QStringLiteral(" · "));
        // Only rows with a numeric supplier id are active, the same test the activation handler
        // uses before opening the supplier.
        riga.attiva = json::asInt(b.value(QStringLiteral("fornitore_id"))).has_value();
        righe.append(riga);
    }
    m_listaBolle->setRighe(righe);
    m_listaBolle->setVisible(!righe.isEmpty());
}

} // namespace haccp
