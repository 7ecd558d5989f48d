/*
 * Turns the actions that a painted product card reports into work. `collega` wires an
 * `ItemCardDelegate` to `esegui`, which runs each action directly or as a spawned coroutine. It
 * also has the list repaint whenever a label print or a write starts or ends. Writes for use,
 * consumed and removal take a per-item slot in `ScrittureInCorso`, so a second press on the same
 * item is refused while one runs. Every write calls the scope's `HaccpApi`. On success it sends
 * `notifyDataChanged` (and, except for notes, `notifyAttivitaChanged`); on failure it emits
 * `scritturaFallita` and shows an error snack. The coroutines hold `QPointer`s to this object, the
 * context widget and the scope, and check them again after each await, since any of them may be
 * gone by then.
 */
#include "features/expiry/item_card_actions.h"

#include "features/expiry/foto_intera.h"
#include "features/expiry/item_card_comune.h"
#include "features/expiry/item_card_delegate.h"

#include "features/scanner/lot_detail_screen.h"

#include "core/api/api_client.h"
#include "core/api/haccp_api.h"
#include "core/auth/auth_storage.h"
#include "core/platform/clock.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/etichette_processo.h"
#include "features/expiry/libera_alla_chiusura.h"
#include "features/expiry/lots_screen.h"
#include "features/expiry/pezzature.h"
#include "features/expiry/remove_sheet.h"
#include "features/expiry/stampa_prodotto.h"
#include "features/printer/niimbot/niimbot_bluetooth_ui.h"
#include "widgets/abitudini.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/foto_remota.h"
#include "widgets/occupato.h"
#include "widgets/photo_field.h"
#include "widgets/stile.h"

#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace haccp {

using schede::pulito;

// `m_scopeDato` is true only when a non-null scope is passed; otherwise `scope()` looks one up
// from the context on each call.
ItemCardActions::ItemCardActions(QWidget *context, StateScope *scope)
    : QObject(context), m_context(context), m_scope(scope), m_scopeDato(scope != nullptr), m_scritture(new ScrittureInCorso(this))
{
}

// A given scope is returned as is; otherwise the nearest `StateScope` above the context widget, or
// null once the context is gone.
StateScope *ItemCardActions::scope() const
{
    if (m_scopeDato)
        return m_scope;
    return m_context ? findAbove<StateScope>(m_context) : nullptr;
}

// The key is the item id as text, the same key `usa`, `markStatus` and `remove` pass to `inizia`.
bool ItemCardActions::inScrittura(qint64 itemId) const
{
    return m_scritture->inCorso(QString::number(itemId));
}

// The delegate asks the two predicates to paint buttons as busy. The action's area is turned into
// a global point under its bottom-left corner, which `menu` uses as the popup anchor. If the
// delegate's parent is not a `QListView`, the point stays (0,0) and nothing is repainted. The
// server base is set only if a scope is found at this call.
void ItemCardActions::collega(ItemCardDelegate *delegate)
{
    delegate->setInStampa([this](qint64 id) { return inStampa(id); });
    delegate->setInScrittura([this](qint64 id) { return inScrittura(id); });
    connect(delegate, &ItemCardDelegate::azione, this, [this, delegate](const ItemCard &card, AzioneScheda azione, QRect area) {
        QPoint globale;
        if (auto *view = qobject_cast<QListView *>(delegate->parent()))
            globale = view->viewport()->mapToGlobal(area.bottomLeft());
        esegui(card, azione, globale);
    });
    const auto ridipingi = [delegate] {
        if (auto *view = qobject_cast<QListView *>(delegate->parent()))
            view->viewport()->update();
    };
    connect(this, &ItemCardActions::inStampaChanged, delegate, ridipingi);
    connect(m_scritture, &ScrittureInCorso::changed, delegate, ridipingi);
    if (StateScope *s = scope())
        delegate->setServerBase(s->authStorage().serverBase());
}

// `Apri` and `Altro` run at once. The rest are spawned coroutines. `Stampa` is dropped while a
// label for the same id is still printing.
void ItemCardActions::esegui(const ItemCard &card, AzioneScheda azione, QPoint globale)
{
    switch (azione) {
    case AzioneScheda::Foto:
        spawn(showFullImage(card));
        break;
    case AzioneScheda::Apri:
        if (card.onApri)
            card.onApri();
        break;
    case AzioneScheda::Usa:
        spawn(usa(card));
        break;
    case AzioneScheda::Usato:
        spawn(markStatus(card));
        break;
    case AzioneScheda::Togli:
        spawn(remove(card));
        break;
    case AzioneScheda::Stampa:
        if (!inStampa(card.item.id))
            spawn(print(card));
        break;
    case AzioneScheda::Altro:
        menu(card, globale);
        break;
    }
}

// An expired product is used only when the user says it was used before it expired; "togli"
// removes it instead. True when the action may go on.
QCoro::Task<bool> ItemCardActions::usabileSeScaduto(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return false;
    // Zero days, expiring today, still counts as usable. Only a negative count asks the user.
    if (card.item.daysToExpiry(sc->clock().now().date()) >= 0)
        co_return true;
    const std::optional<QString> risposta = co_await chiediUsatoPrima(ctx, card.item.expiryDate);
    if (!self || !ctx)
        co_return false;
    // "togli" runs the whole removal flow, with its own dialog, and then stops the calling action.
    if (risposta == QStringLiteral("togli")) {
        co_await remove(card);
        co_return false;
    }
    // Any other answer, or a dismissed dialog (nullopt), stops the action.
    co_return risposta == QStringLiteral("consumato");
}

QCoro::Task<> ItemCardActions::usa(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    // The expiry question comes before the slot is taken, so an item is not shown as busy while
    // that question is open.
    const bool avanti = co_await usabileSeScaduto(card);
    if (!avanti || !self || !ctx)
        co_return;
    // Taken at once: a second press on the card finds it held.
    auto turno = m_scritture->inizia(QString::number(item.id));
    // Null when a write on the same item is already running; this press then does nothing.
    if (!turno)
        co_return;
    const QString unita = item.lotUnita.value_or(QStringLiteral("pz"));
    // The dialog falls back to "pz" and to a remaining amount of 0 when the lot gives none.
    const std::optional<double> quanto = co_await chiediQuantiUsi(ctx, item.productName, unita, item.lotResiduo.value_or(0));
    if (!quanto || !ctx || !sc)
        co_return;
    const auto api = sc->haccpApi();
    std::exception_ptr failure;
    HaccpApi::UsoProdotto uso;
    try {
        uso = co_await api->usaProdotto(item.id, *quanto);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non registrato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (!ctx)
        co_return;
    // `finito` means the server counts the item as used up. Otherwise the remainder is shown in
    // the lot's unit, or with no unit when there is none.
    if (uso.finito)
        showAppSnack(ctx, QStringLiteral("Finito: ") + item.productName + QStringLiteral(" risulta usato"));
    else
        showAppSnack(ctx, QStringLiteral("Ne restano ") + Formato::quantita(uso.residuo, item.lotUnita.value_or(QString())));
}

namespace {

// Undo for `markStatus`: it sets the status back to "active". It takes no `ScrittureInCorso` slot,
// so the card is not painted as busy while it runs. With `azioni` gone, a failure only shows the
// snack.
QCoro::Task<> annullaUsato(std::shared_ptr<HaccpApi> api, QPointer<StateScope> sc, QPointer<QWidget> ctx, qint64 id,
                          QPointer<ItemCardActions> azioni)
{
    std::exception_ptr failure;
    try {
        QJsonObject body{{QStringLiteral("status"), QStringLiteral("active")}};
        co_await api->updateExpiryItem(id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (azioni)
            emit azioni->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non annullato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
}

} // namespace

QCoro::Task<> ItemCardActions::markStatus(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    // Same expiry rule as `usa`: an expired item becomes consumed only after the user confirms it.
    const bool avanti = co_await usabileSeScaduto(card);
    if (!avanti || !self || !ctx)
        co_return;
    if (!sc)
        co_return;
    // The slot covers only the status write, not the undo started from the snack.
    auto turno = m_scritture->inizia(QString::number(item.id));
    if (!turno)
        co_return;
    // Read now: the undo uses them even after the card has left the list.
    const std::shared_ptr<HaccpApi> api = sc->haccpApi();
    std::exception_ptr failure;
    try {
        QJsonObject body{{QStringLiteral("status"), QStringLiteral("consumed")}};
        co_await api->updateExpiryItem(item.id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non salvato: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (!ctx)
        co_return;
    // The "Annulla" action lasts `kActionMs`. Its lambda copies the api pointer and the
    // `QPointer`s, so the undo still works after this object or the card is gone.
    SnackOptions options;
    options.azione = QStringLiteral("Annulla");
    options.durataMs = SnackHost::kActionMs;
    const qint64 id = item.id;
    QPointer<ItemCardActions> azioni(this);
    options.onAzione = [api, sc, ctx, id, azioni] { spawn(annullaUsato(api, sc, ctx, id, azioni)); };
    showAppSnack(ctx, QStringLiteral("Prodotto marcato come consumato"), options);
}

QCoro::Task<> ItemCardActions::remove(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    if (!ctx || !sc)
        co_return;
    const ExpiryItem item = card.item;
    // The slot is taken before the dialog, so the card shows as busy while the user chooses and
    // cannot be removed twice.
    auto turno = m_scritture->inizia(QString::number(item.id));
    if (!turno)
        co_return;
    const bool scaduto = item.daysToExpiry(sc->clock().now().date()) < 0;
    // The dialog is told about dependants when the card has at least one fraction or the item has
    // at least one active portion.
    const bool figli = card.frazioni >= 1 || item.porzioniAttive >= 1;
    const std::optional<QJsonObject> risposta = co_await chiediRimozione(ctx, scaduto, figli);
    if (!risposta || !ctx || !sc)
        co_return;
    const auto api = sc->haccpApi();
    std::exception_ptr failure;
    try {
        // Built inside the try, so an exception from building the body is reported like a failed
        // request.
        QJsonObject body = corpoRimozione(*risposta);
        co_await api->updateExpiryItem(item.id, std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            emit self->scritturaFallita();
        if (ctx)
            showAppSnack(ctx, QStringLiteral("Non rimosso: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    if (sc) {
        notifyDataChanged(*sc);
        notifyAttivitaChanged(*sc);
    }
    if (ctx)
        showAppSnack(ctx, QStringLiteral("Prodotto rimosso"));
}

QCoro::Task<> ItemCardActions::print(ItemCard card)
{
    QPointer<ItemCardActions> self(this);
    QPointer<QWidget> ctx(m_context);
    QPointer<StateScope> sc(scope());
    const qint64 id = card.item.id;
    // A second press for the same id returns here, even if the delegate still showed the button as
    // enabled.
    if (!ctx || !sc || m_inStampa.contains(id))
        co_return;
    // One label at a time per product: the button stays disabled until this one is out.
    m_inStampa.insert(id);
    emit inStampaChanged();
    std::exception_ptr failure;
    try {
        // One label for the product.
        co_await stampaEtichettaProdotto(*sc, card.item, 1);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before any message, on success and on failure alike, so the button comes back before
    // the error dialog opens.
    if (self) {
        m_inStampa.remove(id);
        emit inStampaChanged();
    }
    if (!ctx)
        co_return;
    if (failure) {
        // Awaited, so the error is shown before the coroutine ends.
        co_await mostraErroreStampa(ctx, failure);
        co_return;
    }
    showAppSnack(ctx, QStringLiteral("Etichetta inviata"));
}

void ItemCardActions::openLots(const ItemCard &card, bool dividi)
{
    // `dividi` true opens the lots in split mode; the helper also refreshes afterwards, going by
    // its name.
    if (m_context)
        apriLottiEAggiorna(m_context, card.item, dividi);
}

void ItemCardActions::menu(const ItemCard &card, QPoint globale)
{
    if (!m_context)
        return;
    // A new menu is built for each press and deleted on close by `WA_DeleteOnClose`.
    auto *menu = new QMenu(m_context);
    menu->setObjectName(QStringLiteral("schedaMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const ThemeColors &c = themeColors(isDarkContext(m_context));
    for (const VoceMenu &v : vociMenu(card.item)) {
        // An entry with an empty value stands for a separator.
        if (v.valore.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        const bool tipo = tipiEtichetta().contains(v.valore);
        // Label-type entries use the type's own colour for the icon; the others use the theme's
        // text colour.
        QAction *a = menu->addAction(materialIcon(v.icona, tipo ? infoTipo(v.valore).colore : c.text, 20), v.testo);
        a->setObjectName(QStringLiteral("menu_") + v.valore);
        // The value stored here is what `scelta` receives when the entry is picked.
        a->setData(v.valore);
    }
    // Copied so the lambda does not depend on the caller's card, which may be gone when an entry
    // is picked.
    const ItemCard copia = card;
    connect(menu, &QMenu::triggered, this, [this, copia](QAction *a) { scelta(copia, a->data().toString()); });
    menu->popup(globale);
}

void ItemCardActions::scelta(const ItemCard &card, const QString &valore)
{
    // Fixed values are tested first; any other value is handled only if it is one of the label
    // types, and unknown values are ignored.
    if (valore == QLatin1String("nota")) {
        spawn(editNote(card));
    } else if (valore == QLatin1String("scheda")) {
        // The lot detail says itself when the token is missing.
        const QString token = pulito(card.item.qrToken);
        spawn(openProductCard(m_context, token.isEmpty() ? std::nullopt : std::optional<QString>(token)));
    } else if (valore == QLatin1String("lotti")) {
        openLots(card, false);
    } else if (valore == QLatin1String("dividi")) {
        openLots(card, true);
    } else if (valore == QLatin1String("abbattitura")) {
        spawn(scegliAbbattimento(m_context, Origine::da(card.item)));
    } else if (tipiEtichetta().contains(valore)) {
        spawn(etichettaDa(m_context, valore, card.item));
    }
}

QCoro::Task<> ItemCardActions::etichettaDa(QWidget *context, QString tipo, ExpiryItem item)
{
    // No name is suggested; the new label only gets the item as its origin, and whether it was
    // saved does not matter here.
    const std::optional<QString> nome;
    const std::optional<Origine> origine = Origine::da(item);
    const bool salvata = co_await nuovaEtichetta(context, tipo, nome, origine);
    Q_UNUSED(salvata);
}

namespace {

// The note dialog while its save runs: what the save reads and updates.
struct NotaInCorso {
    QPointer<QDialog> dialog;
    QPointer<QPlainTextEdit> campo;
    QPointer<QPushButton> salva;
    QPointer<QPushButton> annulla;
    QPointer<RigaErrore> errore;
    QPointer<QWidget> ctx;
    QPointer<StateScope> scope;
    QPointer<ItemCardActions> azioni;
    qint64 id = 0;
};

QCoro::Task<> salvaNota(std::shared_ptr<NotaInCorso> n)
{
    // A save that is already running keeps `salva` busy, so repeated clicks return here.
    if (!n->dialog || !n->campo || !n->ctx || !n->salva || occupato(n->salva))
        co_return;
    QPointer<StateScope> sc(n->scope);
    if (!sc)
        co_return;
    const QString testo = n->campo->toPlainText().trimmed();
    std::exception_ptr failure;
    {
        // The inner block keeps "Salva" busy and "Annulla" disabled only for the duration of the
        // request.
        Occupato busy(n->salva, QStringLiteral("Salvataggio…"));
        if (n->annulla)
            n->annulla->setEnabled(false);
        // Clears the message left by an earlier failed attempt.
        n->errore->setMessage({});
        const auto api = sc->haccpApi();
        try {
            QJsonObject body{{QStringLiteral("notes"), testo}};
            co_await api->updateExpiryItem(n->id, std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        if (n->annulla)
            n->annulla->setEnabled(true);
    }
    // A note change refreshes the data only; unlike the other writes it sends no activity notice.
    if (!failure && sc)
        notifyDataChanged(*sc);
    if (failure) {
        if (n->azioni)
            emit n->azioni->scritturaFallita();
        // While the dialog is still open the error goes inside it, next to the kept text;
        // otherwise it becomes a snack.
        if (n->dialog && n->errore) {
            n->errore->setMessage(QStringLiteral("Nota non salvata: ") + ApiClient::errMessage(failure));
        } else if (n->ctx) {
            showAppSnack(n->ctx, QStringLiteral("Nota non salvata: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        }
        co_return;
    }
    // The dialog closes only after a successful save.
    if (n->dialog)
        n->dialog->accept();
    if (n->ctx)
        showAppSnack(n->ctx, QStringLiteral("Nota aggiornata"));
}

} // namespace

QCoro::Task<> ItemCardActions::editNote(ItemCard card)
{
    QPointer<QWidget> ctx(m_context);
    if (!ctx)
        co_return;
    QPointer<QDialog> dialog = nuovoDialogo(ctx, QStringLiteral("notaDialog"), QStringLiteral("Nota prodotto"));
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(10);
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *title = new QLabel(QStringLiteral("Nota prodotto"), content);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    col->addWidget(title);
    auto *label = new QLabel(QStringLiteral("Note (opzionali)"), content);
    label->setProperty("role", QStringLiteral("muted"));
    col->addWidget(label);
    auto *doc = new QTextDocument;
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setPlainText(card.item.notes.value_or(QString()));
    auto *field = new QPlainTextEdit(content);
    field->setObjectName(QStringLiteral("notaCampo"));
    field->setDocument(doc);
    field->setPlaceholderText(QStringLiteral("Es. allergeni, indicazioni, avvertenze…"));
    field->setTabChangesFocus(true);
    field->setAccessibleName(QStringLiteral("Note (opzionali)"));
    const int riga = field->fontMetrics().lineSpacing();
    // Three lines of text plus 16 px of frame; for example, a line spacing of 18 px gives 70 px.
    field->setFixedHeight(riga * 3 + 16);
    label->setBuddy(field);
    col->addWidget(field);
    auto *errore = new RigaErrore({}, content);
    errore->setObjectName(QStringLiteral("notaErrore"));
    col->addWidget(errore);
    layout->addWidget(new LiberaAllaChiusura({doc}, content, dialog));
    BottoniDialogo buttons =
        bottoniDialogo(dialog, layout, QStringLiteral("Annulla"), QStringLiteral("notaAnnulla"), QStringLiteral("Salva"), QStringLiteral("notaSalva"));
    buttons.ok->setProperty("variant", QStringLiteral("filled"));
    // "Salva" closes the dialog only once the note is stored: a failure keeps what was typed.
    QObject::disconnect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto nota = std::make_shared<NotaInCorso>();
    nota->dialog = dialog;
    nota->campo = field;
    nota->salva = buttons.ok;
    nota->annulla = buttons.annulla;
    nota->errore = errore;
    nota->ctx = ctx;
    // Read now, since the dialog may outlive a change of parent for the context.
    nota->scope = scope();
    nota->azioni = this;
    nota->id = card.item.id;
    // Connected with the dialog as context, so the handler goes away with the dialog.
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, [nota] { spawn(salvaNota(nota)); });
    chiediSeCampiCambiati(dialog);
    field->setFocus();
    // Waits until the dialog closes by any path; the result is not used because `salvaNota` has
    // already reported it.
    const int esito = co_await attendiDialogo(dialog);
    Q_UNUSED(esito);
}

QCoro::Task<> ItemCardActions::showFullImage(ItemCard card)
{
    QPointer<QWidget> ctx(m_context);
    StateScope *sc = scope();
    if (!ctx || !sc)
        co_return;
    // The stored photo path is cleaned and resolved against the server base of the current scope.
    const QString indirizzo = PhotoIconButton::fullUrl(pulito(card.item.photoUrl), sc->authStorage().serverBase());
    co_await mostraFoto(ctx, card.item.productName, indirizzo);
}

} // namespace haccp
