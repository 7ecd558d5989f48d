/*
 * Shows a product's lot tree as a screen pushed on the router, and runs what its cards offer:
 * dividing a lot, showing its QR, marking it consumed and removing it. The screen stacks three
 * pages (waiting, a failed read, the content), and render picks one from the state of m_lots,
 * whose fetch bind sets once a StateScope is found above the screen. Card presses arrive from
 * LotCardDelegate::azione at onAzione, which starts one coroutine per action with spawn. Each
 * coroutine keeps QPointers to the screen and to the scope and checks them after its awaits,
 * because the screen can close while a dialog or request is pending. Splits share the m_dividendo
 * guard, and printing shares m_inStampa, the ids of lots whose label is being sent.
 */
#include "features/expiry/lots_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "core/utils/tasti_in_attesa.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/expiry/vista_schede.h"
#include "features/printer/label_printer.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "features/scanner/lot_detail_screen.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_scaffold.h"
#include "widgets/app_snack.h"
#include "widgets/conferma.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/flow_layout.h"
#include "widgets/qr_code.h"
#include "widgets/stile.h"
#include "widgets/tasto_aggiorna.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Upper width in pixels of the stacked pages; the stretches on both sides of the stack in the
// constructor keep the column centered.
constexpr int kMaxWidth = 760;

// Two-digit day and month, then the four-digit year, separated by slashes. The header, the labels
// and the split use this same format.
QString giorno(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The "card" property lets the style sheet draw the frame as a card. The object name lets each
// caller's own rules and lookups find that card.
QFrame *scheda(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setProperty("card", true);
    return card;
}

// The lot's QR code with its address; true when "Stampa" was pressed.
QCoro::Task<bool> dialogoQr(QWidget *context, QString nome, QString codice, QString indirizzo, bool puoStampare)
{
    // Held as a QPointer: if the dialog is destroyed while the coroutine waits, the guard turns
    // null instead of dangling.
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("qrLottoDialog"), QStringLiteral("QR del lotto"));
    dialog->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *title = new QLabel(nome, dialog);
    title->setObjectName(QStringLiteral("qrLottoNome"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    senzaAllargare(title);
    layout->addWidget(title);
    auto *code = new QLabel(QStringLiteral("Lotto ") + codice, dialog);
    code->setObjectName(QStringLiteral("qrLottoCodice"));
    code->setProperty("role", QStringLiteral("muted"));
    code->setAlignment(Qt::AlignCenter);
    code->setWordWrap(true);
    senzaAllargare(code);
    layout->addWidget(code);
    auto *box = new QFrame(dialog);
    box->setObjectName(QStringLiteral("qrLottoRiquadro"));
    box->setStyleSheet(QStringLiteral("QFrame#qrLottoRiquadro { background: white; border: 1px solid palette(mid); border-radius: 12px; }"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    // The QR encodes the full address and is drawn at 220 pixels, inside a box whose background is
    // white whatever the theme.
    boxLayout->addWidget(new QrCodeView(indirizzo, 220, box));
    layout->addWidget(box, 0, Qt::AlignHCenter);
    // A long token has no break points: the address wraps anywhere, and stays selectable.
    auto *address = new QTextEdit(dialog);
    address->setObjectName(QStringLiteral("qrLottoIndirizzo"));
    address->setReadOnly(true);
    address->setFrameShape(QFrame::NoFrame);
    address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    address->setWordWrapMode(QTextOption::WrapAnywhere);
    address->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; %1; }").arg(fontSizeCss(11.5)));
    address->setPlainText(indirizzo);
    address->document()->setDefaultTextOption([] {
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAnywhere);
        return option;
    }());
    address->setPlainText(indirizzo);
    // The width is pinned to 280 and the document is laid out at that width. The fixed height is
    // then the wrapped text's height plus 4 pixels, so the whole address shows with both scroll
    // bars off.
    address->setFixedWidth(280);
    address->document()->setTextWidth(280);
    address->setFixedHeight(int(address->document()->size().height()) + 4);
    layout->addWidget(address, 0, Qt::AlignHCenter);
    BottoniDialogo buttons =
        bottoniDialogo(dialog, layout, QStringLiteral("Chiudi"), QStringLiteral("qrLottoChiudi"), QStringLiteral("Stampa"),
                       QStringLiteral("qrLottoStampa"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    buttons.ok->setIcon(materialIcon(QStringLiteral("print"), themeColors(isDarkContext(context)).onAccent, 18));
    // While this lot's label is printing, Stampa is off and its tooltip says so. Chiudi becomes
    // the default button, so Return only closes the dialog.
    buttons.ok->setEnabled(puoStampare);
    if (!puoStampare)
        buttons.ok->setToolTip(QStringLiteral("Stampa in corso"));
    buttons.annulla->setDefault(!puoStampare);
    buttons.ok->setDefault(puoStampare);
    // The result is true only when the dialog ended with QDialog::Accepted. Any other end counts
    // as not pressed.
    const int code2 = co_await attendiDialogo(dialog);
    co_return code2 == QDialog::Accepted;
}

} // namespace

// Asks which of the sub-lots just created should get a label, and maps the button pressed to a
// PrintChoice.
QCoro::Task<PrintChoice> chiediQualiStampare(QWidget *context, int nuovi)
{
    QPointer<QDialog> dialog = nuovoDialogo(context, QStringLiteral("stampaEtichetteDialog"), QStringLiteral("Stampa etichette"));
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(600);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Stampa etichette"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    layout->addWidget(title);
    // With nuovi 3 the text reports 3 sub-lots, and the filled button reads "Stampa tutte (3)".
    auto *text = new QLabel(QStringLiteral("Sono stati creati %1 sotto-lotti. Quali etichette vuoi stampare?").arg(nuovi), dialog);
    text->setObjectName(QStringLiteral("stampaEtichetteTesto"));
    text->setWordWrap(true);
    layout->addWidget(text);
    // The codes passed to done lie above QDialog's Rejected (0) and Accepted (1), so they cannot
    // be mistaken for either. Nessuna rejects. Any end other than 2 or 3, closing the window
    // included, gives None.
    constexpr int kPrima = 2;
    constexpr int kTutte = 3;
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *nessuna = new QPushButton(QStringLiteral("Nessuna"), dialog);
    nessuna->setObjectName(QStringLiteral("stampaNessuna"));
    auto *prima = new QPushButton(QStringLiteral("Solo la prima"), dialog);
    prima->setObjectName(QStringLiteral("stampaPrima"));
    auto *tutte = new QPushButton(QStringLiteral("Stampa tutte (%1)").arg(nuovi), dialog);
    tutte->setObjectName(QStringLiteral("stampaTutte"));
    tutte->setProperty("variant", QStringLiteral("filled"));
    tutte->setIcon(materialIcon(QStringLiteral("print"), themeColors(isDarkContext(context)).onAccent, 18));
    // Printing every label is the default, so Return prints them all.
    tutte->setDefault(true);
    row->addWidget(nessuna);
    row->addWidget(prima);
    row->addWidget(tutte);
    layout->addLayout(row);
    QObject::connect(nessuna, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(prima, &QPushButton::clicked, dialog, [dialog] { dialog->done(kPrima); });
    QObject::connect(tutte, &QPushButton::clicked, dialog, [dialog] { dialog->done(kTutte); });
    const int code = co_await attendiDialogo(dialog);
    if (code == kPrima)
        co_return PrintChoice::First;
    if (code == kTutte)
        co_return PrintChoice::All;
    co_return PrintChoice::None;
}

// Returns null, and opens nothing, when no AppRouter is found for the context. The screen is built
// without a parent, so its constructor does not bind; binding waits for its first parent change or
// show. dividi asks it to start a split on its first show.
LotsScreen *apriLotti(QWidget *context, ExpiryItem item, bool dividi)
{
    AppRouter *router = AppRouter::of(context);
    if (!router)
        return nullptr;
    auto *screen = new LotsScreen(std::move(item), dividi);
    lasciaPostoAllaPagina(context);
    router->pushRoot(screen);
    return screen;
}

LotsScreen *apriLottiEAggiorna(QWidget *context, ExpiryItem item, bool dividi)
{
    // The scope is looked up from the calling widget before the push and kept in a QPointer. It is
    // also the connection's context, so the slot is dropped if the scope goes first.
    QPointer<StateScope> scope(findAbove<StateScope>(context));
    LotsScreen *screen = apriLotti(context, std::move(item), dividi);
    if (!screen)
        return nullptr;
    // Queued: while `destroyed` is emitted the screen still listens to the counter, half gone.
    QObject::connect(screen, &QObject::destroyed, scope, [scope] {
        QMetaObject::invokeMethod(
            scope,
            [scope] {
                if (scope)
                    notifyDataChanged(*scope);
            },
            Qt::QueuedConnection);
    });
    return screen;
}

// Adds the pages in an order render relies on: index 0 waiting, 1 the failed read, 2 the content.
LotsScreen::LotsScreen(ExpiryItem item, bool dividi, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_dividi(dividi), m_stack(new QStackedWidget), m_model(new LotTreeModel(this))
{
    setObjectName(QStringLiteral("LotsScreen"));

    // Loading.
    m_attesa = paginaAttesa(32, 2);
    m_stack->addWidget(m_attesa);

    // A failed read.
    auto *errorPage = new QWidget;
    auto *errorLayout = new QVBoxLayout(errorPage);
    errorLayout->setContentsMargins(16, 16, 16, 16);
    auto *errorCard = scheda(errorPage, QStringLiteral("lottiErroreScheda"));
    auto *errorCardLayout = new QHBoxLayout(errorCard);
    errorCardLayout->setContentsMargins(16, 14, 16, 14);
    m_errore = new QLabel(errorCard);
    m_errore->setObjectName(QStringLiteral("lottiErrore"));
    m_errore->setWordWrap(true);
    errorCardLayout->addWidget(m_errore);
    errorLayout->addWidget(errorCard);
    errorLayout->addStretch(1);
    // The error card's fill and border are faint and strong shades of the theme's danger colour.
    // They are worked out again in this hook when the theme changes.
    onThemeChange(errorCard, [errorCard, this] {
        const QColor danger = dangerOf(this);
        errorCard->setStyleSheet(QStringLiteral("QFrame#lottiErroreScheda { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                     .arg(rgbaCss(danger, 0.08), rgbaCss(danger, 0.4)));
        m_errore->setStyleSheet(QStringLiteral("color: %1;").arg(danger.name()));
    });
    m_stack->addWidget(errorPage);

    // The header with the tree, or with the card of a product never divided.
    m_contenuto = new QWidget;
    auto *column = new QVBoxLayout(m_contenuto);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(12);
    column->addWidget(header());
    // m_nessuno and m_view share the column. render shows exactly one of them: the card when the
    // tree is empty, the list otherwise.
    m_nessuno = noLotsCard();
    column->addWidget(m_nessuno);
    m_view = new QListView(m_contenuto);
    m_view->setObjectName(QStringLiteral("lottiAlbero"));
    preparaVistaSchede(m_view, m_model, QStringLiteral("Lotti del prodotto"));
    // The delegate paints the cards and reports each button press as (row, action) through azione,
    // which onAzione turns into a coroutine.
    m_delegate = new LotCardDelegate(m_view, m_model);
    m_view->setItemDelegate(m_delegate);
    connect(m_delegate, &LotCardDelegate::azione, this, &LotsScreen::onAzione);
    column->addWidget(m_view, 1);
    column->addStretch(0);
    m_stack->addWidget(m_contenuto);

    // A readable column on wide windows.
    auto *page = new QWidget;
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch(1);
    // The stack is capped at kMaxWidth and gets stretch 100 against 1 on each side. It takes
    // nearly all of a narrow window and stays centered in a wide one.
    m_stack->setMaximumWidth(kMaxWidth);
    pageLayout->addWidget(m_stack, 100);
    pageLayout->addStretch(1);

    ScaffoldArgs args;
    args.title = QStringLiteral("Lotti · ") + m_item.productName;
    args.voceEScansione = false;
    ContentScaffold::riempi(this, page, args);

    // The desktop's pull to refresh: only over the tree, not over a failure.
    connect(tastoAggiorna(this), &QShortcut::activated, this, [this] {
        // m_scope is checked because, before bind, the holder has no fetch to run.
        if (m_scope && m_stack->currentWidget() == m_contenuto)
            m_lots.reload();
    });
    connect(&m_lots, &StateHolder::changed, this, &LotsScreen::render);
    // A screen built with a parent can find its scope at once. Otherwise event() binds on a later
    // parent change or show.
    if (parent)
        bind();
    // With no data and no error yet, this first call shows the waiting page.
    render();
}

LotsScreen::~LotsScreen()
{
    // Runs before QWidget's destructor deletes the children, so the view is still whole when the
    // delegate stops watching it.
    m_delegate->detach();
}

// Binds lazily: until a StateScope is found, every parent change or show tries again. A requested
// split starts once, on the first show, and only for an active product; m_dividiAvviato keeps
// later shows from starting it again.
bool LotsScreen::event(QEvent *event)
{
    if (!m_scope && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    if (event->type() == QEvent::Show && m_dividi && !m_dividiAvviato) {
        m_dividiAvviato = true;
        if (m_item.status == QLatin1String("active")) {
            // After the first frame, when the screen is still shown.
            QTimer::singleShot(0, this, [this] {
                if (isVisible())
                    spawn(fractionateItemDirectly());
            });
        }
    }
    return QWidget::event(event);
}

void LotsScreen::bind()
{
    // Leaves everything unset when no scope is above; event() will call again.
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    const qint64 id = m_item.id;
    // The fetch captures the scope through a QPointer and the item id by value. A reload after the
    // scope is gone fails with an AppError instead of touching it.
    m_lots.setFetch([scope, id]() -> QCoro::Task<QList<Lot>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->listLotsTree(id);
    });
    // Any data refresh in the scope, or its nuovaSessioneDelLocale signal, reloads the tree. Both
    // connections end with the screen.
    connect(&m_scope->dataRefresh(), &StateHolder::changed, this, [this] { m_lots.reload(); });
    connect(m_scope, &StateScope::nuovaSessioneDelLocale, this, [this] { m_lots.reload(); });
    // The first load; render follows through the holder's changed signal.
    m_lots.reload();
}

// Builds the top card: a QR icon, the product name on one line, and a muted line with type, batch
// and expiry. A button on the right opens the product's card. The icons are recoloured in the
// theme hook.
QWidget *LotsScreen::header()
{
    auto *card = scheda(nullptr, QStringLiteral("lottiIntestazione"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new EtichettaTroncata(m_item.productName, 1, card);
    name->setObjectName(QStringLiteral("lottiNomeProdotto"));
    name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    texts->addWidget(name);
    // Any type other than "lavorato" reads Finito. For example, a lavorato product with batch B12
    // reads "Lavorato • Lotto B12 • Scad. " followed by its expiry. A blank or missing batch drops
    // the middle part.
    QString line = m_item.productType == QLatin1String("lavorato") ? QStringLiteral("Lavorato") : QStringLiteral("Finito");
    const QString batch = m_item.batchCode.value_or(QString()).trimmed();
    if (!batch.isEmpty())
        line += QStringLiteral(" • Lotto ") + batch;
    line += QStringLiteral(" • Scad. ") + giorno(m_item.expiryDate);
    auto *sub = new EtichettaTroncata(line, 2, card);
    sub->setObjectName(QStringLiteral("lottiRigaProdotto"));
    sub->setProperty("role", QStringLiteral("muted"));
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *open = new QToolButton(card);
    open->setObjectName(QStringLiteral("lottiSchedaProdotto"));
    open->setToolTip(QStringLiteral("Scheda prodotto"));
    open->setAccessibleName(QStringLiteral("Scheda prodotto"));
    connect(open, &QToolButton::clicked, this, [this] { spawn(openProductCard(this, m_item.qrToken)); });
    row->addWidget(open, 0, Qt::AlignVCenter);
    onThemeChange(card, [this, icon, open] {
        setIconPixmap(icon, QStringLiteral("qr_code_2"), accentOf(this), 30);
        open->setIcon(materialIcon(QStringLiteral("open_in_new"), mutedOf(this), 22));
    });
    return card;
}

// Builds the card shown when the product has no lots. The status is read once here. An active
// product gets the explanation and a Fraziona button. Any other status gets a sentence with that
// status lowercased and only the product-card button. m_fraziona is set only in the active case,
// so setDividendo and fuocoAlDivisore test it for null.
QWidget *LotsScreen::noLotsCard()
{
    const bool attivo = m_item.status == QLatin1String("active");
    auto *card = scheda(nullptr, QStringLiteral("lottiNessuno"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *icon = new QLabel(card);
    row->addWidget(icon, 0, Qt::AlignTop);
    const QString text =
        attivo ? QStringLiteral("Prodotto intero, non ancora frazionato.\n\nFraziona quando lo dividi in porzioni o sacche: ognuna avrà il suo "
                                "codice lotto, QR ed etichetta, e resterà collegata a questo prodotto.")
               : QStringLiteral("Prodotto ") + Formato::stato(m_item.status).toLower()
                     + QStringLiteral(", mai frazionato. Un prodotto non più attivo non si fraziona.");
    auto *label = new QLabel(text, card);
    label->setObjectName(QStringLiteral("lottiNessunoTesto"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    column->addLayout(row);
    auto *buttonBox = new QWidget(card);
    auto *buttons = new FlowLayout(buttonBox, 8);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto *scheda = new QPushButton(QStringLiteral("Vedi la scheda del prodotto"), buttonBox);
    scheda->setObjectName(QStringLiteral("lottiVediScheda"));
    scheda->setProperty("variant", QStringLiteral("outlined"));
    connect(scheda, &QPushButton::clicked, this, [this] { spawn(openProductCard(this, m_item.qrToken)); });
    buttons->addWidget(scheda);
    QPushButton *fraziona = nullptr;
    if (attivo) {
        fraziona = new QPushButton(QStringLiteral("Fraziona questo prodotto"), buttonBox);
        fraziona->setObjectName(QStringLiteral("lottiFraziona"));
        fraziona->setProperty("variant", QStringLiteral("filled"));
        connect(fraziona, &QPushButton::clicked, this, [this] { spawn(fractionateItemDirectly()); });
        buttons->addWidget(fraziona);
        m_fraziona = fraziona;
    }
    column->addWidget(buttonBox);
    // fraziona is captured as it stands, null for an inactive product, so the hook only colours a
    // button that exists.
    onThemeChange(card, [this, icon, fraziona] {
        setIconPixmap(icon, QStringLiteral("info_outline"), accentOf(this), 24);
        if (fraziona)
            fraziona->setIcon(materialIcon(QStringLiteral("call_split"), themeColors(isDarkContext(this)).onAccent, 18));
    });
    return card;
}

// Picks the page from the holder's state. A failure is shown only once loading has stopped, and
// the waiting page stays until data first arrives. While a reload runs over data already held, the
// old tree stays on screen.
void LotsScreen::render()
{
    if (m_lots.hasError() && !m_lots.isLoading()) {
        m_errore->setText(ApiClient::errMessage(m_lots.error()));
        m_stack->setCurrentIndex(1);
        return;
    }
    if (!m_lots.hasData()) {
        m_stack->setCurrentWidget(m_attesa);
        return;
    }
    const QList<Lot> &lots = *m_lots.data();
    const bool empty = lots.isEmpty();
    m_nessuno->setVisible(empty);
    m_view->setVisible(!empty);
    // A reload after a change keeps the card in hand and the place in the list.
    const int current = m_view->currentIndex().row();
    const int scrolled = m_view->verticalScrollBar()->value();
    m_model->setVoci(alberoLotti(lots));
    // The current row is restored only while it is still in range. For example, row 4 with 3 rows
    // after the reload leaves no current card.
    if (current >= 0 && current < m_model->rowCount())
        m_view->setCurrentIndex(m_model->index(current, 0));
    // Laying the items out now gives the scroll bar the new rows' range before the old offset is
    // put back, since setValue clamps to the current range.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(scrolled);
    m_stack->setCurrentWidget(m_contenuto);
}

// Looks the row up again when the signal arrives and ignores a row the model no longer has.
void LotsScreen::onAzione(int row, AzioneLotto azione)
{
    const VoceLotto *voce = m_model->voce(row);
    if (!voce)
        return;
    // Copied, so no action keeps a pointer into the model's list, which setVoci replaces on every
    // reload.
    const VoceLotto v = *voce;
    switch (azione) {
    case AzioneLotto::Dettagli:
        spawn(openLotCard(this, v.lot.qrToken));
        break;
    case AzioneLotto::Qr:
        spawn(showQr(v.lot));
        break;
    case AzioneLotto::Dividi:
        spawn(splitLot(v.lot));
        break;
    case AzioneLotto::Consumato:
        spawn(markStatus(v.lot));
        break;
    case AzioneLotto::Rimuovi:
        spawn(rimuovi(v.lot, v.haFigli));
        break;
    }
}

// The day printed on labels as preparation date: the scope's clock when bound, the system date
// otherwise.
QString LotsScreen::oggiTesto() const
{
    return giorno(m_scope ? m_scope->clock().now().date() : QDate::currentDate());
}

// Sets the flag that blocks a second split, and turns off both split controls: the cards' Dividi
// buttons through the delegate, and the Fraziona button.
void LotsScreen::setDividendo(bool on)
{
    m_dividendo = on;
    // "Fraziona" switched off while its split runs would hand the focus to the next control, where
    // the sheet would give it back: the screen holds it meanwhile.
    if (on && m_fraziona && m_fraziona->hasFocus()) {
        m_fuocoAlFraziona = true;
        setFocus(Qt::OtherFocusReason);
    }
    m_delegate->setAbilitata(AzioneLotto::Dividi, !on);
    if (m_fraziona)
        m_fraziona->setEnabled(!on);
    if (!on && m_fuocoAlFraziona) {
        m_fuocoAlFraziona = false;
        // The sheet gave the focus back while "Fraziona" was still off: to the screen, or to the
        // page's first control in its place.
        QWidget *focus = window()->focusWidget();
        // The focus goes back to Fraziona only if it is still on the screen or inside it. A
        // control that took it elsewhere meanwhile keeps it.
        if (m_fraziona && m_fraziona->isVisible() && (!focus || focus == this || isAncestorOf(focus)))
            m_fraziona->setFocus(Qt::OtherFocusReason);
    }
}

void LotsScreen::fuocoAlDivisore(const std::optional<Lot> &lot)
{
    // The screen's own control for the split takes the focus before the sheet does (the screen
    // may have opened it at once): the sheet gives it back there, not to the page's first button.
    if (lot) {
        // Finds the card of the lot about to be divided, makes it current and its Dividi button
        // the active one, then focuses the view so the keys act on that button.
        const auto &voci = m_model->voci();
        for (int row = 0; row < voci.size(); ++row) {
            if (voci.at(row).lot.id != lot->id)
                continue;
            m_view->setCurrentIndex(m_model->index(row, 0));
            m_delegate->setBottoneAttivo(AzioneLotto::Dividi);
            m_view->setFocus(Qt::OtherFocusReason);
            return;
        }
    } else if (m_fraziona && m_fraziona->isVisible()) {
        m_fuocoAlFraziona = true;
        setFocus(Qt::OtherFocusReason);
    }
}

// Divides the product from its root lot, creating that root first when the product has none. Does
// nothing for an inactive product, without a scope, or while another split runs.
QCoro::Task<> LotsScreen::fractionateItemDirectly()
{
    if (m_item.status != QLatin1String("active") || !m_scope || m_dividendo)
        co_return;
    QPointer<LotsScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    // The lots may load first: the parts typed meanwhile go to the sheet; Escape gives the split up.
    TastiInAttesa tasti(this);
    // One split at a time: a second press would split the lot twice or make a second whole lot.
    setDividendo(true);
    // Clearing the split flag is handed to tasti with Fino::AllaFine, not to a scope guard as in
    // splitLot.
    tasti.mostraOccupato(
        [self] {
            if (self)
                self->setDividendo(false);
        },
        TastiInAttesa::Fino::AllaFine);
    // Waits only while a load is running or none has finished. A tree already in hand, or an
    // error, is used as it is.
    if (m_lots.isLoading() || (!m_lots.hasData() && !m_lots.hasError()))
        co_await m_lots.reloadAndWait();
    // Stops if the screen closed while waiting or the split was given up through tasti.
    if (!self || tasti.annullata())
        co_return;
    std::optional<Lot> primo;
    if (m_lots.hasData() && !m_lots.hasError()) {
        for (const Lot &l : *m_lots.data()) {
            // The root is the first lot with no parent that belongs to this product. An error or a
            // missing tree counts as no root, and a new one is created below.
            if (!l.parentLotId && l.expiryItemId == m_item.id) {
                primo = l;
                break;
            }
        }
    }
    fuocoAlDivisore(primo);
    // With a root, the usual lot split runs on it, with tasti passed so keys typed meanwhile reach
    // its sheet.
    if (primo) {
        co_await dividiLotto(*primo, &tasti);
        co_return;
    }
    const QString batch = m_item.batchCode.value_or(QString());
    // The sheet is titled with the batch code, or with the product name when the batch is missing
    // or empty.
    const QString nome = batch.isEmpty() ? m_item.productName : batch;
    // A product received with a quantity is divided as a measured lot: the parts come off what is
    // left, or the stock would count them twice. Without one the unit is free and the sheet asks
    // whether a whole part remains.
    const bool scala = m_item.lotResiduo.has_value() && m_item.lotUnita.has_value();
    // Residue and unit are passed only together. For example, a residue of 2 with no unit passes
    // neither, and the split is unmeasured.
    const std::optional<double> residuo = scala ? m_item.lotResiduo : std::nullopt;
    const std::optional<QString> unita = scala ? m_item.lotUnita : std::nullopt;
    const std::optional<RisultatoDivisione> risposta = co_await chiediFrazioni(this, nome, m_item.expiryDate, residuo, unita, &tasti);
    // No answer, or an answer with no parts, means the sheet was dismissed, and no lot is created.
    if (!self || !scope || !risposta || risposta->parti.isEmpty())
        co_return;
    const auto api = scope->haccpApi();
    std::exception_ptr failure;
    Lot lot;
    try {
        lot = co_await api->createLot(m_item.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed creation ends with an error snack; no split is tried.
    if (failure) {
        if (self)
            showAppSnack(self, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // Other screens learn of the new lot even if this one closed meanwhile.
    if (scope)
        notifyDataChanged(*scope);
    if (!self)
        co_return;
    co_await eseguiSplit(lot.id, risposta->parti, risposta->scadenza, risposta->tutto, scala, risposta->taglio);
}

// Divides a lot chosen on its card. The scope guard clears the split flag on every way out, an
// exception or the coroutine frame's destruction included.
QCoro::Task<> LotsScreen::splitLot(Lot lot)
{
    if (m_dividendo)
        co_return;
    QPointer<LotsScreen> self(this);
    setDividendo(true);
    const auto fine = qScopeGuard([self] {
        if (self)
            self->setDividendo(false);
    });
    co_await dividiLotto(std::move(lot));
}

// Opens the split sheet for one lot and, on an answer with parts, sends the split.
QCoro::Task<> LotsScreen::dividiLotto(Lot lot, TastiInAttesa *tasti)
{
    QPointer<LotsScreen> self(this);
    // A lot is measured only when it has both a quantity and a residue; only then are its residue
    // and unit handed to the sheet. The sheet's expiry defaults to the lot's own, else the
    // product's.
    const bool scala = lot.quantity.has_value() && lot.residuo.has_value();
    const QDate scadenza = lot.expiryDate.value_or(m_item.expiryDate);
    const std::optional<double> residuo = scala ? lot.residuo : std::nullopt;
    const std::optional<QString> unita = scala ? std::optional<QString>(lot.unit) : std::nullopt;
    const std::optional<RisultatoDivisione> risposta = co_await chiediFrazioni(this, lot.lotCode, scadenza, residuo, unita, tasti);
    if (!self || !risposta || risposta->parti.isEmpty())
        co_return;
    co_await eseguiSplit(lot.id, risposta->parti, risposta->scadenza, risposta->tutto, scala, risposta->taglio);
}

// Sends a split, then offers labels for the new lots. The parts become the request's fractions in
// the sheet's order, each with its quantity and unit. The scala, tutto and taglio flags pass
// through unchanged. Data-changed goes out right after the server answers, before the answer is
// read, so other screens refresh even if this one has closed.
QCoro::Task<> LotsScreen::eseguiSplit(qint64 lotId, QList<ParteDivisione> parti, std::optional<QDate> scadenza, bool tutto, bool scala,
                                      bool taglio)
{
    QPointer<LotsScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    const auto api = scope->haccpApi();
    QList<HaccpApi::LotFraction> fractions;
    for (const ParteDivisione &p : std::as_const(parti))
        fractions.append({p.quantity, p.unit});
    HaccpApi::SplitFlags flags;
    flags.scala = scala;
    flags.tutto = tutto;
    flags.taglio = taglio;
    std::exception_ptr failure;
    QList<Lot> nuovi;
    try {
        const QJsonObject answer = co_await api->splitLot(lotId, fractions, scadenza, flags);
        if (scope)
            notifyDataChanged(*scope);
        // A missing or non-array "lots" value gives an empty list. The snack then reports 0, and
        // no print dialog opens.
        const QJsonArray lots = answer.value(QStringLiteral("lots")).toArray();
        for (const QJsonValue &l : lots)
            nuovi.append(Lot::fromJson(l.toObject()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const ErroreStampaOptions options;
        co_await mostraErroreStampa(self, failure, options);
        co_return;
    }
    showAppSnack(this, QStringLiteral("Creati %1 sotto-lotti").arg(nuovi.size()));
    if (nuovi.isEmpty())
        co_return;
    const PrintChoice scelta = co_await chiediQualiStampare(this, int(nuovi.size()));
    if (!self || scelta == PrintChoice::None)
        co_return;
    // "Solo la prima" keeps the first lot in the server's list.
    if (scelta == PrintChoice::First)
        nuovi = {nuovi.first()};
    // Labels carry the expiry chosen in the sheet, else the product's.
    const QString scadenzaTesto = giorno(scadenza.value_or(m_item.expiryDate));
    co_await stampa(nuovi, scadenzaTesto);
}

// Prints one QR label per lot, one after another. Each lot's id stays in m_inStampa until its own
// label ends, so showQr disables Stampa for it meanwhile. The ids are all removed again at the
// end. The error dialog appears only when no label went out; otherwise a snack gives the count.
// For example, 3 lots with one failure read "2 etichette inviate, le altre non sono passate".
QCoro::Task<> LotsScreen::stampa(QList<Lot> daStampare, QString scadenza)
{
    QPointer<LotsScreen> self(this);
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    // What every label carries, taken now: the labels asked for go out even if the screen closes.
    const ExpiryItem item = m_item;
    const QString oggi = oggiTesto();
    const QString base = scope->authStorage().serverBase();
    for (const Lot &l : std::as_const(daStampare))
        m_inStampa.insert(l.id);
    int inviate = 0;
    std::exception_ptr failure;
    for (const Lot &l : std::as_const(daStampare)) {
        LotQrLabelFields label;
        label.productName = item.productName;
        label.lotCode = l.lotCode;
        label.batchCode = item.batchCode.value_or(QString());
        label.expiryDate = scadenza;
        label.prepDate = oggi;
        label.qrData = indirizzoQrLotto(base, l.qrToken);
        // A lot's own non-empty notes win over the product's notes.
        label.notes = l.notes && !l.notes->isEmpty() ? l.notes : item.notes;
        label.copies = 1;
        // Once the scope is gone, the loop stops and the rest are not sent. An earlier failure
        // stays the one reported.
        if (!scope) {
            if (!failure)
                failure = std::make_exception_ptr(AppError(QStringLiteral("Sessione chiusa.")));
            break;
        }
        // Every label is tried: one that fails does not keep the others from the printer.
        try {
            LabelPrinter printer(*scope);
            co_await printer.printLotQr(std::move(label));
            ++inviate;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (self)
            m_inStampa.remove(l.id);
    }
    if (!self)
        co_return;
    for (const Lot &l : std::as_const(daStampare))
        m_inStampa.remove(l.id);
    if (failure && inviate == 0) {
        ErroreStampaOptions options;
        options.prefisso = QStringLiteral("Stampa fallita");
        co_await mostraErroreStampa(self, failure, options);
        co_return;
    }
    showAppSnack(self, failure ? QStringLiteral("%1 etichette inviate, le altre non sono passate").arg(inviate)
                               : QStringLiteral("%1 etichette inviate").arg(inviate));
}

// Shows a lot's QR and prints its label if Stampa is pressed. m_inStampa is checked twice: before
// opening, to disable Stampa, and after closing, since a print of the same lot may have started
// while the dialog was open.
QCoro::Task<> LotsScreen::showQr(Lot lot)
{
    QPointer<LotsScreen> self(this);
    if (!m_scope)
        co_return;
    const QString indirizzo = indirizzoQrLotto(m_scope->authStorage().serverBase(), lot.qrToken);
    const bool stampare = co_await dialogoQr(this, m_item.productName, lot.lotCode, indirizzo, !m_inStampa.contains(lot.id));
    if (!self || !stampare || m_inStampa.contains(lot.id))
        co_return;
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    LotQrLabelFields label;
    label.productName = m_item.productName;
    label.lotCode = lot.lotCode;
    label.batchCode = m_item.batchCode.value_or(QString());
    // The label's expiry is the lot's own, else the product's.
    label.expiryDate = giorno(lot.expiryDate.value_or(m_item.expiryDate));
    label.prepDate = oggiTesto();
    label.qrData = indirizzo;
    label.notes = lot.notes && !lot.notes->isEmpty() ? lot.notes : m_item.notes;
    label.copies = 1;
    // While held here, the same lot cannot be sent again from another QR dialog or counted free by
    // a print of all.
    m_inStampa.insert(lot.id);
    std::exception_ptr failure;
    try {
        LabelPrinter printer(*scope);
        co_await printer.printLotQr(std::move(label));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_inStampa.remove(lot.id);
    if (failure) {
        const ErroreStampaOptions options;
        co_await mostraErroreStampa(self, failure, options);
        co_return;
    }
    showAppSnack(self, QStringLiteral("Etichetta QR inviata"));
}

// Marks a lot consumed after asking. The change is sent for the lot's expiry item, with status
// "consumed", and is followed by data and activity notices and a snack.
QCoro::Task<> LotsScreen::markStatus(Lot lot)
{
    QPointer<LotsScreen> self(this);
    if (!m_scope)
        co_return;
    if (scadutoIl(m_item.expiryDate, m_scope->clock())) {
        const std::optional<QString> risposta = co_await chiediUsatoPrima(this, m_item.expiryDate);
        if (!self)
            co_return;
        // Expiry is judged on the product's date with the scope's clock. "togli" turns the action
        // into a removal with no fractions offered, "consumato" goes on, and any other answer or
        // none stops.
        if (risposta == QStringLiteral("togli")) {
            co_await rimuovi(lot, false);
            co_return;
        }
        if (risposta != QStringLiteral("consumato"))
            co_return;
    } else {
        ConfermaOptions options;
        options.titolo = QStringLiteral("Segna come ") + QStringLiteral("consumato") + QStringLiteral("?");
        options.testo = QStringLiteral("Lotto ") + lot.lotCode;
        options.conferma = QStringLiteral("Consumato");
        options.annulla = QStringLiteral("Annulla");
        // One press cannot undo it: Return out of habit must not mark the lot.
        options.annullaPredefinito = true;
        const bool ok = co_await chiediConferma(this, options);
        if (!self || !ok)
            co_return;
    }
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    const auto api = scope->haccpApi();
    std::exception_ptr failure;
    try {
        QJsonObject change{{QStringLiteral("status"), QStringLiteral("consumed")}};
        co_await api->updateExpiryItem(lot.expiryItemId, std::move(change));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            showAppSnack(self, QStringLiteral("Errore: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // The data and activity listeners are told through the scope even if the screen has closed.
    if (scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (self)
        showAppSnack(self, QStringLiteral("Lotto consumato"));
}

// Removes a lot's expiry item once the removal sheet is answered. The sheet's answer becomes the
// request body through corpoRimozione. A failure shows "Non rimosso" with the error; success
// notifies data and activity listeners.
QCoro::Task<> LotsScreen::rimuovi(Lot lot, bool haFigli)
{
    QPointer<LotsScreen> self(this);
    if (!m_scope)
        co_return;
    // The lot's own expiry date decides; a lot without one counts as not expired. haFigli, taken
    // from the card, lets the sheet offer to remove the fractions too.
    const bool scaduto = lot.expiryDate && scadutoIl(*lot.expiryDate, m_scope->clock());
    const QString titolo = QStringLiteral("Rimuovi prodotto");
    const std::optional<QJsonObject> risposta = co_await chiediRimozione(this, scaduto, haFigli, titolo);
    if (!self || !risposta)
        co_return;
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    const auto api = scope->haccpApi();
    std::exception_ptr failure;
    try {
        QJsonObject body = corpoRimozione(*risposta);
        co_await api->updateExpiryItem(lot.expiryItemId, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            showAppSnack(self, QStringLiteral("Non rimosso: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (scope) {
        notifyDataChanged(*scope);
        notifyAttivitaChanged(*scope);
    }
    if (self)
        showAppSnack(self, QStringLiteral("Lotto rimosso"));
}

} // namespace haccp
