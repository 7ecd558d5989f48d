/*
 * Builds the product sections of the lot detail page (provenance, process labels and production)
 * and the container that stacks them in that order. Each section starts hidden and does nothing
 * until `avvia` is called; `SezioniDettaglio` calls it on every Show event. Each section then
 * looks for the `StateScope` above it and fetches through that scope's `haccpApi`. Every `render`
 * throws away the previous content with `togli` and rebuilds it, or hides the section when there
 * is nothing to show. Provenance loads with its own request counter and reloads itself after a
 * change of supplier. The other two sections use Loaders that reload on data refresh and on a new
 * session, and a production row with a QR token opens that product's card.
 */
#include "features/scanner/lot_detail_sections.h"

#include "core/api/api_client.h"
#include "core/auth/auth_storage.h"
#include "core/router/window_lookup.h"
#include "core/state/data_refresh.h"
#include "core/state/state_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/formato.h"
#include "features/expiry/riga_etichetta.h"
#include "features/fornitori/fornitori_screen.h"
#include "features/scanner/lot_detail_screen.h"
#include "widgets/etichetta_troncata.h"
#include "widgets/app_icons.h"
#include "widgets/app_snack.h"
#include "widgets/dialogo.h"
#include "widgets/foto_remota.h"
#include "widgets/lista_dipinta.h"
#include "widgets/occupato.h"
#include "widgets/photo_field.h"
#include "widgets/stile.h"
#include "widgets/visore_foto.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace haccp {

namespace {

// Returns a string trimmed, or a number as text with up to 15 significant digits (12 gives "12",
// 0.5 gives "0.5"). Missing, null, boolean, array and object values all give an empty string.
QString testo(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

// Zero and false count as present; only missing, null or blank-after-trim text does not.
bool presente(const QJsonValue &v)
{
    return !v.isUndefined() && !v.isNull() && !(v.isString() && v.toString().trimmed().isEmpty());
}

// Gives " · " plus the formatted quantity, or nothing when "quantita" is missing or null. The unit
// comes from "unita" and is empty when that key is absent.
QString parteQuantita(const QJsonObject &o)
{
    const QJsonValue q = o.value(QStringLiteral("quantita"));
    if (q.isUndefined() || q.isNull())
        return {};
    return QStringLiteral(" · ") + Formato::quantita(q, o.value(QStringLiteral("unita")).toString());
}

// The muted colour is fixed into the style sheet when the label is built, so a theme change needs
// the content to be rebuilt.
QLabel *didascalia(const QString &name, const QString &text, QWidget *context)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: %1;").arg(mutedOf(context).name()));
    return label;
}

// Takes a section's previous content out of the page at once; it is deleted later.
void togli(QWidget *&content)
{
    if (!content)
        return;
    content->hide();
    // Detaching the widget at once means the new content is never laid out beside the old one
    // while the deletion waits for the event loop.
    content->setParent(nullptr);
    content->deleteLater();
    // The caller's pointer is passed by reference and cleared here, so a second call does nothing.
    content = nullptr;
}

// Loads now, and again after every change of the data or of the session, while `owner` lives.
template<typename T>
void ricaricaCon(QWidget *owner, StateScope *scope, Loader<T> &loader)
{
    // The lambdas hold a reference to the loader, which is a member of `owner`. Using `owner` as
    // the context object drops these connections when `owner` is destroyed.
    QObject::connect(&scope->dataRefresh(), &StateHolder::changed, owner, [&loader] { loader.reload(); });
    QObject::connect(scope, &StateScope::nuovaSessioneDelLocale, owner, [&loader] { loader.reload(); });
    // The first load starts right away and does not wait for a signal.
    loader.reload();
}

} // namespace

// ---- provenance ----

SezioneProvenienza::SezioneProvenienza(qint64 productId, QWidget *parent) : QWidget(parent), m_id(productId)
{
    setObjectName(QStringLiteral("sezioneProvenienza"));
    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until an answer arrives, so an empty section takes no room.
    hide();
    // Rebuilds only after the first load, because the card's colours are baked into style sheets.
    onThemeChange(this, [this] {
        if (m_caricata)
            render();
    });
}

void SezioneProvenienza::avvia()
{
    // Once a scope has been found, later Show events are ignored. If no scope is found, the next
    // call tries again.
    if (m_scope)
        return;
    m_scope = findAbove<StateScope>(this);
    if (m_scope)
        spawn(carica());
}

QCoro::Task<> SezioneProvenienza::carica()
{
    // Both are guarded pointers because the widget or the scope can be destroyed while the request
    // is pending.
    QPointer<SezioneProvenienza> self(this);
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    // Each load takes a new number, and only the newest load may apply its answer. If loads 1 and
    // 2 are in flight and answer 1 arrives last, 1 != 2 and it is dropped.
    const int richiesta = ++m_richiesta;
    const auto api = scope->haccpApi();
    const std::optional<HaccpApi::Provenienza> dati = co_await api->provenienzaProdotto(m_id);
    if (!self || richiesta != m_richiesta)
        co_return;
    // An empty answer is stored too; `render` then hides the section.
    m_dati = dati;
    m_caricata = true;
    render();
}

void SezioneProvenienza::render()
{
    // The old card goes before anything else, so with no data the section ends up empty as well as
    // hidden.
    togli(m_card);
    if (!m_dati) {
        hide();
        return;
    }
    const QColor accent = accentOf(this);
    const QColor muted = mutedOf(this);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("provenienzaScheda"));
    // The background is the accent colour at 6% opacity.
    card->setStyleSheet(QStringLiteral("QFrame#provenienzaScheda { background: %1; border-radius: 14px; }").arg(rgbaCss(accent, 0.06)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 12, 12);
    column->setSpacing(6);

    const std::optional<QJsonObject> &fornitore = m_dati->fornitore;
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *truck = new QLabel(card);
    setIconPixmap(truck, QStringLiteral("local_shipping"), accent, 22);
    row->addWidget(truck, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    auto *name = new QLabel(card);
    name->setObjectName(QStringLiteral("provenienzaFornitore"));
    name->setWordWrap(true);
    senzaAllargare(name);
    // Without a supplier the name shows a muted placeholder and the button reads "Indica" instead
    // of "Cambia".
    if (fornitore) {
        name->setText(testo(*fornitore, QStringLiteral("nome")));
        name->setStyleSheet(QStringLiteral("font-weight: 700;"));
    } else {
        name->setText(QStringLiteral("Fornitore non indicato"));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name()));
    }
    names->addWidget(name);
    const QString vat = fornitore ? testo(*fornitore, QStringLiteral("partita_iva")) : QString();
    if (!vat.isEmpty()) {
        auto *piva = new QLabel(QStringLiteral("P.IVA ") + vat, card);
        piva->setObjectName(QStringLiteral("provenienzaPartitaIva"));
        piva->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(muted.name()));
        names->addWidget(piva);
    }
    row->addLayout(names, 1);
    auto *change = new QPushButton(fornitore ? QStringLiteral("Cambia") : QStringLiteral("Indica"), card);
    change->setObjectName(QStringLiteral("provenienzaCambia"));
    change->setProperty("variant", QStringLiteral("text"));
    change->setCursor(Qt::PointingHandCursor);
    // The button passes itself along so `cambiaFornitore` can mark that button busy.
    connect(change, &QPushButton::clicked, this, [this, change] { spawn(cambiaFornitore(change)); });
    row->addWidget(change, 0, Qt::AlignTop);
    column->addLayout(row);

    // The delivery-note lines appear only when the answer carries a "provenienza" object.
    if (const std::optional<QJsonObject> &origin = m_dati->provenienza) {
        const QString numero = testo(*origin, QStringLiteral("numero_bolla"));
        // With "numero_bolla" 123 and a "data_bolla", the line reads "Arrivato con la bolla 123
        // del " plus the formatted day. Without a number it reads "Arrivato con un ricevimento".
        QString line = numero.isEmpty() ? QStringLiteral("Arrivato con un ricevimento") : QStringLiteral("Arrivato con la bolla ") + numero;
        const QString data = testo(*origin, QStringLiteral("data_bolla"));
        if (!data.isEmpty())
            line += QStringLiteral(" del ") + Formato::giorno(data);
        auto *note = new QLabel(line, card);
        note->setObjectName(QStringLiteral("provenienzaBolla"));
        note->setWordWrap(true);
        senzaAllargare(note);
        column->addWidget(note);
        const QString original = testo(*origin, QStringLiteral("testo_originale"));
        if (!original.isEmpty()) {
            auto *read = new QLabel(QStringLiteral("Sulla bolla: «") + original + QStringLiteral("»"), card);
            read->setObjectName(QStringLiteral("provenienzaTestoBolla"));
            read->setWordWrap(true);
            senzaAllargare(read);
            read->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(muted.name()));
            column->addWidget(read);
        }
        const QString photo = testo(*origin, QStringLiteral("foto_url"));
        if (!photo.isEmpty()) {
            auto *link = new QPushButton(QStringLiteral("Vedi il documento"), card);
            link->setObjectName(QStringLiteral("provenienzaDocumento"));
            link->setIcon(materialIcon(QStringLiteral("image"), accent, 18));
            link->setCursor(Qt::PointingHandCursor);
            link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; background: transparent; "
                                               "padding: 2px 0; text-align: left; } QPushButton:focus { outline: 1px solid %1; }")
                                    .arg(accent.name()));
            // A photo address is completed against the session's server base; the base is empty
            // when there is no scope.
            const QString base = m_scope ? m_scope->authStorage().serverBase() : QString();
            const QString address = PhotoIconButton::fullUrl(photo, base);
            // The viewer title is "Bolla " followed by the number, which may be empty.
            const QString title = QStringLiteral("Bolla ") + numero;
            connect(link, &QPushButton::clicked, this, [this, address, title] { VisoreFoto::apri(this, address, title, 6.0); });
            column->addWidget(link, 0, Qt::AlignLeft);
        }
    }
    m_card = card;
    m_box->addWidget(card);
    show();
}

QCoro::Task<> SezioneProvenienza::cambiaFornitore(QPointer<QWidget> bottone)
{
    // One change at a time: two sent together could land in either order.
    if (occupato(bottone))
        co_return;
    // The guard is a local of the coroutine, so the button stays marked busy until the flow ends
    // on any return path.
    Occupato busy(bottone);
    QPointer<SezioneProvenienza> self(this);
    const std::optional<Fornitore> scelto = co_await scegliFornitore(this, true);
    // When no supplier is chosen, the flow ends and nothing changes.
    if (!self || !scelto)
        co_return;
    QPointer<StateScope> scope(m_scope);
    if (!scope)
        co_return;
    // A chosen supplier with id 0 is sent as no id, which takes the supplier off the product.
    const bool nessuno = scelto->id == 0;
    const std::optional<qint64> id = nessuno ? std::nullopt : std::optional<qint64>(scelto->id);
    const auto api = scope->haccpApi();
    // The exception is kept rather than rethrown so the data-changed notice can go out even if
    // this widget is gone. The snack, by contrast, needs the widget to still exist.
    std::exception_ptr failure;
    try {
        co_await api->fornitoreDelProdotto(m_id, id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The scope is notified only on success, and only while it still exists.
    if (!failure && scope)
        notifyDataChanged(*scope);
    if (!self)
        co_return;
    if (failure) {
        showAppSnack(this, QStringLiteral("Non riuscito: ") + ApiClient::errMessage(failure), SnackOptions::errore());
        co_return;
    }
    // This section listens to no refresh signal, so it reloads its own data after the change.
    spawn(carica());
    showAppSnack(this, nessuno ? QStringLiteral("Fornitore tolto") : QStringLiteral("Fornitore: ") + scelto->nome);
}

// ---- process labels ----

SezioneLavorazioni::SezioneLavorazioni(qint64 productId, QWidget *parent) : QWidget(parent), m_id(productId)
{
    setObjectName(QStringLiteral("sezioneLavorazioni"));
    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    onThemeChange(this, [this] {
        if (m_labels.hasData())
            render();
    });
    // Every change of the loader's state calls `render`, which skips while a load is running.
    connect(&m_labels, &StateHolder::changed, this, &SezioneLavorazioni::render);
    hide();
}

void SezioneLavorazioni::avvia()
{
    // Binds only until a scope has been found.
    if (!m_scope)
        bind();
}

void SezioneLavorazioni::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    const qint64 id = m_id;
    // The fetch holds a guarded scope and a copy of the id, not `this`. Once the scope is gone it
    // throws, and the resulting error makes `render` hide the section.
    m_labels.setFetch([scope, id]() -> QCoro::Task<QList<QuickLabel>> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->listQuickLabels(id);
    });
    ricaricaCon(this, m_scope, m_labels);
}

void SezioneLavorazioni::render()
{
    if (m_labels.isLoading())
        return; // the rows shown stay until the new answer
    togli(m_content);
    // An error, no data or an empty list all hide the section.
    if (m_labels.hasError() || !m_labels.hasData() || m_labels.data()->isEmpty()) {
        hide();
        return;
    }
    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("lavorazioniScheda"));
    content->setProperty("card", true);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    column->addWidget(didascalia(QStringLiteral("lavorazioniTitolo"), QStringLiteral("Aperto, scongelato, abbattuto"), this));
    for (const QuickLabel &label : *m_labels.data()) {
        auto *row = new RigaEtichetta(label, false, content);
        column->addWidget(row);
    }
    m_content = content;
    m_box->addWidget(content);
    show();
}

// ---- production ----

SezioneProduzione::SezioneProduzione(qint64 productId, QWidget *parent) : QWidget(parent), m_id(productId)
{
    setObjectName(QStringLiteral("sezioneProduzione"));
    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    onThemeChange(this, [this] {
        if (m_data.hasData())
            render();
    });
    connect(&m_data, &StateHolder::changed, this, &SezioneProduzione::render);
    hide();
}

void SezioneProduzione::avvia()
{
    if (!m_scope)
        bind();
}

void SezioneProduzione::bind()
{
    m_scope = findAbove<StateScope>(this);
    if (!m_scope)
        return;
    QPointer<StateScope> scope(m_scope);
    const qint64 id = m_id;
    m_data.setFetch([scope, id]() -> QCoro::Task<QJsonObject> {
        if (!scope)
            throw AppError(QStringLiteral("sessione chiusa"));
        const auto api = scope->haccpApi();
        co_return co_await api->produzioneProdotto(id);
    });
    ricaricaCon(this, m_scope, m_data);
}

// For {"batch_code": "A1", "quantita": 2} this gives "lotto A1" followed by " · " and the
// formatted quantity. With neither a batch nor an expiry, only the quantity part is left.
QString SezioneProduzione::sottotitoloFattoCon(const QJsonObject &e)
{
    QStringList parts;
    const QString batch = testo(e, QStringLiteral("batch_code"));
    if (!batch.isEmpty())
        parts.append(QStringLiteral("lotto ") + batch);
    if (presente(e.value(QStringLiteral("scadenza"))))
        parts.append(QStringLiteral("scade ") + Formato::giorno(e.value(QStringLiteral("scadenza"))));
    return parts.join(QStringLiteral(" · ")) + parteQuantita(e);
}

// Same shape as the "Fatto con" subtitle, but with the production day from "prodotto_il" in place
// of the expiry.
QString SezioneProduzione::sottotitoloUsatoIn(const QJsonObject &e)
{
    QStringList parts;
    const QString batch = testo(e, QStringLiteral("batch_code"));
    if (!batch.isEmpty())
        parts.append(QStringLiteral("lotto ") + batch);
    if (presente(e.value(QStringLiteral("prodotto_il"))))
        parts.append(QStringLiteral("fatto il ") + Formato::giorno(e.value(QStringLiteral("prodotto_il"))));
    return parts.join(QStringLiteral(" · ")) + parteQuantita(e);
}

void SezioneProduzione::render()
{
    if (m_data.isLoading())
        return;
    togli(m_content);
    // Unlike the labels section, data that is present but has both lists empty is caught further
    // down by `any`.
    if (m_data.hasError() || !m_data.hasData()) {
        hide();
        return;
    }
    struct Lista {
        QString key;
        QString name;
        QString caption;
        QString icon;
    };
    // The two lists in display order, each giving its JSON key, widget name, caption and icon.
    const QList<Lista> liste{{QStringLiteral("fatto_con"), QStringLiteral("produzioneFattoCon"), QStringLiteral("Fatto con"), QStringLiteral("input")},
                             {QStringLiteral("usato_in"), QStringLiteral("produzioneUsatoIn"), QStringLiteral("Usato in"),
                              QStringLiteral("soup_kitchen")}};
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    bool any = false;
    for (const Lista &l : liste) {
        QList<RigaLista> righe;
        QStringList tokens;
        // A missing key reads as an empty array, and elements that are not objects are skipped.
        for (const QJsonValue &v : m_data.data()->value(l.key).toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject e = v.toObject();
            RigaLista riga;
            riga.icona = l.icon;
            riga.iconaAccento = true;
            QString title = testo(e, QStringLiteral("product_name"));
            // Only "fatto_con" elements without "product_name" fall back to "nome"; "usato_in"
            // rows keep an empty title.
            if (l.key == QLatin1String("fatto_con") && !e.contains(QStringLiteral("product_name")))
                title = testo(e, QStringLiteral("nome"));
            riga.titolo = title;
            riga.sottotitolo = l.key == QLatin1String("fatto_con") ? sottotitoloFattoCon(e) : sottotitoloUsatoIn(e);
            const QString token = testo(e, QStringLiteral("qr_token"));
            riga.attiva = !token.isEmpty();
            // Tokens stay parallel to the rows, with one entry per row even when it is empty, so
            // an activated index maps straight to its token.
            tokens.append(token);
            righe.append(riga);
        }
        if (righe.isEmpty())
            continue;
        // The extra spacing goes only between two lists, never above the first one.
        if (any)
            column->addSpacing(6);
        any = true;
        column->addWidget(didascalia(l.name + QStringLiteral("Titolo"), l.caption, this));
        auto *lista = new ListaDipinta(ListaDipinta::Forma::Dense, content);
        lista->setObjectName(l.name);
        lista->setRighe(righe);
        // Each handler keeps a copy of its own list's tokens. An index out of range or a row
        // without a token does nothing.
        connect(lista, &ListaDipinta::attivata, this, [this, tokens](int index) {
            if (index >= 0 && index < tokens.size() && !tokens.at(index).isEmpty())
                spawn(openProductCard(this, tokens.at(index)));
        });
        column->addWidget(lista);
    }
    if (!any) {
        // The unused widget never entered the layout, so it is deleted directly.
        delete content;
        hide();
        return;
    }
    m_content = content;
    m_box->addWidget(content);
    show();
}

// ---- the three together ----

SezioniDettaglio::SezioniDettaglio(qint64 productId, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dettaglioSezioni"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The sections are created without a parent; adding them to the layout reparents them to this
    // widget.
    m_provenienza = new SezioneProvenienza(productId);
    m_lavorazioni = new SezioneLavorazioni(productId);
    m_produzione = new SezioneProduzione(productId);
    column->addWidget(m_provenienza);
    column->addWidget(m_lavorazioni);
    column->addWidget(m_produzione);
}

bool SezioniDettaglio::event(QEvent *event)
{
    // The sections stay hidden until they have something: they start loading when this is shown.
    if (event->type() == QEvent::Show) {
        // Each `avvia` does nothing once its section has found a scope, so repeated Show events
        // are harmless.
        m_provenienza->avvia();
        m_lavorazioni->avvia();
        m_produzione->avvia();
    }
    return QWidget::event(event);
}

} // namespace haccp
